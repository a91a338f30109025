#pragma once

#include "services/LiveRecord.h"
#include "ui/features/Music/AssetLinksEditor.h"
#include "ui/features/Music/RecordList.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace zd {
class Credit;
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class CreditArtwork;
class DetailColumn;
class EmptyState;
class ImageLoader;
class ListSelection;
class NotesBox;

// What the credit screens work with besides the store; the defaults are the application's.
struct CreditScreenEnvironment {
    AssetLinksEditor::Environment links;  // its guard and page limits serve the card's lookup too
    ImageLoader* images = nullptr;        // null: the application's loader
};

using CreditListModel = RecordList<Credit>;

// A credit row: the 48-point cover, the track title over "artist · role". The covers of the rows
// in view are asked for as they are painted, and painted again when they arrive.
class CreditRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int coverSide = 48;

    CreditRowDelegate(ImageLoader& loader, QWidget* view);

    // "Example Artist · Producer": the artist and the role, each only when not empty.
    static QString subtitle(const Credit& credit);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ImageLoader& loader_;
    QPointer<QWidget> view_;
};

// The card of one credit, written into as the user types: cover, track title, artist, role, cover
// address, links, the cover lookup from the first link, and notes. It follows the credit by its
// id, so a sync that replaced the record leaves the card writing into the one that lives now.
class CreditDetailView : public QScrollArea {
    Q_OBJECT
public:
    CreditDetailView(std::shared_ptr<Credit> credit, ModelContext& context, std::function<void()> requestDelete,
                     CreditScreenEnvironment environment, QWidget* parent = nullptr);

    const QUuid& creditId() const { return credit_->id(); }
    // The record the card edits now, or null when none with its id is left.
    std::shared_ptr<Credit> credit() const { return credit_->current(); }
    // Fills title, artist and cover address from the first link's page. Present values are
    // written even when empty. The result lands only on the newest lookup of this credit, in the
    // account and store it started in, on the record that carries the credit's id by then.
    QCoro::Task<> loadArtwork();
    // Whether the cover button is enabled: the credit has links and the first has an address.
    static bool canLoadCover(const Credit& credit);

    bool loadingCover() const { return loadingCover_; }
    CreditArtwork* artwork() const { return artwork_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* artistField() const { return artist_; }
    QLineEdit* roleField() const { return role_; }
    QLineEdit* artworkField() const { return artworkURL_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* coverButton() const { return cover_; }
    QProgressBar* coverSpinner() const { return spinner_; }
    AssetLinksEditor* linksEditor() const { return links_; }
    NotesBox* notes() const { return notes_; }

private:
    QWidget* buildHeader(QWidget* parent, ImageLoader& loader);
    QWidget* buildCoverButton(QWidget* parent);
    void write(const std::function<void(Credit&)>& change);
    void setLoadingCover(bool loading);
    void showRecord();

    std::shared_ptr<LiveRecord<Credit>> credit_;
    CreditScreenEnvironment environment_;
    bool loadingCover_ = false;
    CreditArtwork* artwork_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* artist_ = nullptr;
    QLineEdit* role_ = nullptr;
    QLineEdit* artworkURL_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* cover_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    AssetLinksEditor* links_ = nullptr;
    NotesBox* notes_ = nullptr;
};

// The section "Кредиты": the credits, newest first, beside the card of the selected one. The
// selection is held by the credit's id: after a sync that replaced the records the card stays on
// the credit with that id, or shows "Выберите кредит" when none is left.
class CreditsView : public QWidget {
    Q_OBJECT
public:
    using Environment = CreditScreenEnvironment;

    CreditsView(std::shared_ptr<ModelContainer> store, Environment environment = {}, QWidget* parent = nullptr);

    // "Добавить кредит": "Новый трек", selected.
    void addCredit();
    void select(const std::optional<QUuid>& id);
    // The card's "Удалить": the credit and its links go at once, without a question.
    void deleteSelected();

    const std::optional<QUuid>& selected() const { return selected_; }
    CreditListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    EmptyState* emptyList() const { return emptyList_; }
    EmptyState* noSelection() const { return noSelection_; }
    CreditDetailView* detail() const;

private:
    QWidget* buildList();
    void followStore();
    void showDetail(const std::shared_ptr<Credit>& credit);

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    ImageLoader& images_;
    std::optional<QUuid> selected_;

    CreditListModel* model_ = nullptr;
    QPushButton* add_ = nullptr;
    QStackedWidget* left_ = nullptr;
    EmptyState* emptyList_ = nullptr;
    QListView* list_ = nullptr;
    ListSelection* selection_ = nullptr;
    DetailColumn* right_ = nullptr;
    EmptyState* noSelection_ = nullptr;
};

} // namespace zd::ui
