#pragma once

#include "ui/design/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;

class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeView;

namespace zd {
class DrumKit;
class DrumSample;
class ModelContext;
struct DrumKitSnapshot;
struct DrumFileSnapshot;
}

namespace zd::ui {

class AssetLinksEditor;
class CoverLarge;
class DecimalField;
class DrumSampleTreeModel;
class StatusBadge;

// The form of one sample's tags, every field written into the record as the user types.
class SampleMetadataEditor : public QDialog {
    Q_OBJECT
public:
    SampleMetadataEditor(std::shared_ptr<DrumSample> sample, QWidget* parent = nullptr);

    const std::shared_ptr<DrumSample>& sample() const { return sample_; }
    // The text field of a label ("Title", "Artist", ..., "BPM"), or nullptr.
    QLineEdit* field(const QString& label) const;
    QPlainTextEdit* comments() const { return comments_; }
    QLabel* pathValue() const { return path_; }
    QPushButton* doneButton() const { return done_; }

private:
    std::shared_ptr<DrumSample> sample_;
    QLabel* path_ = nullptr;
    QPlainTextEdit* comments_ = nullptr;
    QPushButton* done_ = nullptr;
};

// The working page of one drum kit: name, samples, cover, copyright, links, notes, and the
// release build. Every control edits the records in place; the page never saves the store.
class DrumKitWorkspaceView : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList tabs { QStringLiteral("Файлы"), QStringLiteral("Оформление"), QStringLiteral("Copyright"),
                                           QStringLiteral("Ссылки"), QStringLiteral("Описание") };
    static inline const QStringList statuses { QStringLiteral("Черновик"), QStringLiteral("Готов"),
                                               QStringLiteral("На продаже"), QStringLiteral("Архив") };

    // `generation`: the account's (null: none changes); a cover copied under another one lands nothing.
    DrumKitWorkspaceView(std::shared_ptr<DrumKit> kit, ModelContext& context, std::function<void()> requestDelete,
                         Generation generation = {}, QWidget* parent = nullptr);

    const std::shared_ptr<DrumKit>& kit() const { return kit_; }

    // "Выбрать обложку": asks for an image and copies it into the working folder.
    QCoro::Task<> chooseCover();
    // Copies the picked image to "cover-source.<ext>" in the working folder in the background and
    // then points the kit at it; "Выбрать обложку" is disabled meanwhile. The cover lands only in
    // the kit it was chosen for, found again by id, and only while the account is the same: else
    // the copy is dropped and the working folder keeps the cover it had.
    QCoro::Task<> importCover(QString image);
    // Whether a picked cover is being copied.
    bool copyingCover() const;
    // "Собрать ZIP": asks where to write the release and builds it.
    QCoro::Task<> build();
    // The record fields a build hands to the archive service, read now.
    static DrumKitSnapshot snapshot(const DrumKit& kit);
    static std::vector<DrumFileSnapshot> fileSnapshots(const DrumKit& kit);

    void showTab(const QString& title);
    QString currentTab() const;
    void editSample(const std::shared_ptr<DrumSample>& sample);

    bool building() const { return building_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* countLabel() const { return count_; }
    QLabel* versionLabel() const { return version_; }
    StatusBadge* statusBadge() const { return badge_; }
    QPushButton* buildButton() const { return build_; }
    QPushButton* deleteButton() const { return delete_; }
    QTabBar* tabBar() const { return tabBar_; }
    QTreeView* tree() const { return tree_; }
    DrumSampleTreeModel* treeModel() const { return treeModel_; }
    CoverLarge* headerCover() const { return headerCover_; }
    CoverLarge* artworkCover() const { return artworkCover_; }
    QPushButton* chooseCoverButton() const { return chooseCover_; }
    QComboBox* statusPicker() const { return status_; }
    AssetLinksEditor* linksEditor() const { return links_; }
    QLabel* copyrightPreview() const { return preview_; }
    // A field of the artwork or copyright tab by its label, or nullptr.
    QLineEdit* field(const QString& label) const;
    QPlainTextEdit* notesEditor() const { return notes_; }
    QMessageBox* messageBox() const { return message_; }
    SampleMetadataEditor* sampleEditor() const { return sampleEditor_; }

private:
    QWidget* buildHeader();
    QWidget* buildFiles();
    QWidget* buildArtwork();
    QWidget* buildCopyright();
    QWidget* buildLinks();
    QWidget* buildDescription();
    QLineEdit* addTextField(QWidget* parent, const QString& label, const QString& value, std::function<void(const QString&)> write);
    void refresh();
    void showStatus();
    void rebuildTree();
    void showMessage(const QString& text);
    void setBuilding(bool building);

    std::shared_ptr<DrumKit> kit_;
    ModelContext& context_;
    std::function<void()> requestDelete_;
    Generation generation_;
    bool building_ = false;

    CoverLarge* headerCover_ = nullptr;
    QLineEdit* name_ = nullptr;
    StatusBadge* badge_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* build_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QTreeView* tree_ = nullptr;
    DrumSampleTreeModel* treeModel_ = nullptr;
    CoverLarge* artworkCover_ = nullptr;
    QPushButton* chooseCover_ = nullptr;
    BusyButton* coverBusy_ = nullptr;
    DecimalField* price_ = nullptr;
    QComboBox* status_ = nullptr;
    // The last status seen outside the four, offered after them for the page's life.
    QString keptStatus_;
    AssetLinksEditor* links_ = nullptr;
    QLabel* preview_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QHash<QString, QLineEdit*> fields_;
    QPointer<QMessageBox> message_;
    QPointer<SampleMetadataEditor> sampleEditor_;
};

} // namespace zd::ui
