#pragma once

#include "ui/features/Music/BeatDetailView.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace zd {
class Beat;
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class BeatListModel;
class BusyButton;
class DetailColumn;
class EmptyState;
class ListSelection;

// The section "База битов": the list of beats beside the detail of the selected one. Creates
// empty beats, imports audio files as beats with four default offers (the files are copied into
// the library folder), and deletes beat records, never their files. The selection is held by id
// and dropped as soon as that beat is deleted, from here, from its detail or by anything else.
class BeatLibraryView : public QWidget {
    Q_OBJECT
public:
    using Environment = BeatDetailView::Environment;

    static inline const QString deleteTitle = QStringLiteral("Удалить бит из VELMORA CRM?");
    static inline const QString deleteMessage = QStringLiteral("Исходный аудиофайл и trackouts останутся на диске.");
    static inline const QString deleteConfirm = QStringLiteral("Удалить только запись");

    // Keeps the store open for as long as the screen shows it.
    BeatLibraryView(std::shared_ptr<ModelContainer> store, Environment environment = {}, QWidget* parent = nullptr);

    // The four offers every imported beat starts with: MP3 29, WAV 59, Trackout 149 with stems,
    // Exclusive 1500 exclusive.
    static void addDefaultLicenses(Beat& beat);
    // Copies the files into the library in the background and then makes a beat of each; a file
    // that is not audio or cannot be copied is named in the status line with its reason. Saves
    // once at the end. The import goes on when the screen goes, and lands nothing when the
    // account moved on meanwhile (its copies are removed then).
    QCoro::Task<> importFiles(QStringList paths);
    // Whether an import is copying files: "Импорт" is disabled and shows that it runs.
    bool importing() const;
    // "Новый бит": an empty beat, selected.
    void addBeat();
    // "Импорт": asks for audio files and imports them.
    QCoro::Task<> chooseAudio();
    // "Удалить бит" of a row's menu: asks before the record goes.
    void askToDelete(const std::shared_ptr<Beat>& beat);
    // The context menu of the row at a point of the list, not yet shown; null off the rows.
    QMenu* rowMenu(const QPoint& position);

    const std::optional<QUuid>& selected() const { return selected_; }
    void select(const std::optional<QUuid>& id);
    const std::shared_ptr<Beat>& pendingDelete() const { return deletion_.record(); }

    BeatListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* newBeatButton() const { return newBeat_; }
    QPushButton* importButton() const { return import_; }
    // Names the picked files the last import refused because they are not audio.
    QLabel* importStatus() const { return importStatus_; }
    EmptyState* emptyLibrary() const { return emptyLibrary_; }
    // What the right column shows: the detail, or the "Выберите бит" notice.
    BeatDetailView* detail() const;
    EmptyState* noSelection() const { return noSelection_; }
    QMessageBox* deleteConfirmation() const { return deletion_.question(); }

private:
    QWidget* buildToolbar();
    QWidget* buildList();
    void showLists();
    void showDetail(const std::shared_ptr<Beat>& beat);
    void showRowMenu(const QPoint& position);

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    std::optional<QUuid> selected_;
    PendingDeletion<Beat> deletion_;

    BeatListModel* model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* newBeat_ = nullptr;
    QPushButton* import_ = nullptr;
    BusyButton* importBusy_ = nullptr;
    QLabel* importStatus_ = nullptr;
    QStackedWidget* left_ = nullptr;
    EmptyState* emptyLibrary_ = nullptr;
    QListView* list_ = nullptr;
    ListSelection* selection_ = nullptr;
    DetailColumn* right_ = nullptr;
    EmptyState* noSelection_ = nullptr;
};

} // namespace zd::ui
