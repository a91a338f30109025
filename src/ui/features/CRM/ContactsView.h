#pragma once

#include "models/Models.h"
#include "ui/design/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace zd {
class ModelContainer;
}

namespace zd::ui {

class ContactCardGrid;
class ContactEditor;
class ContactFileImportView;
class ContactListModel;
class ContactTable;
class EmptyState;

// The CRM's list of one kind of contact (artists or producers) on the account's store: header
// with the count and the cards-or-table picker, toolbar (select all, clear, delete the selection,
// status and Type filters, import, add), the search field, and the cards or the table. Deleting
// asks first and snapshots the store; adding opens the new contact in its editor.
class ContactsView : public QWidget {
    Q_OBJECT
public:
    // `generation`: the account's (null: none changes), for the file import's sheet.
    ContactsView(std::shared_ptr<ModelContainer> container, ContactKind kind, Generation generation = {},
                 QWidget* parent = nullptr);
    ~ContactsView() override;

    ContactKind kind() const { return kind_; }
    ContactListModel& model() const { return *model_; }

    // The controls, for tests that drive the screen as a user does.
    QLabel* titleLabel() const { return title_; }
    QLabel* countLabel() const { return count_; }
    QToolButton* cardsButton() const { return cardsButton_; }
    QToolButton* tableButton() const { return tableButton_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* clearSelectionButton() const { return clearSelection_; }
    QPushButton* deleteSelectedButton() const { return deleteSelected_; }
    QToolButton* statusMenuButton() const { return statusMenu_; }
    QToolButton* typeMenuButton() const { return typeMenu_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* addButton() const { return add_; }
    QWidget* filtersRow() const { return filtersRow_; }
    QPushButton* resetFiltersButton() const { return resetFilters_; }
    ContactCardGrid* cards() const { return cards_; }
    // Built when the table layout is first shown, or here: a table bound to the list lays out every
    // row again at each change of it, a million for a million contacts, even while the cards show.
    ContactTable* table();
    // What the content area shows now: an EmptyState, the cards or the table.
    QWidget* shownContent() const;
    ContactEditor* editor() const;
    ContactFileImportView* importSheet() const;
    QMessageBox* deletionQuestion() const;
    QMessageBox* deletionFailure() const;
    const QSet<QUuid>& pendingDeletion() const { return pendingDeletion_; }

    // Creates an empty contact of this kind in the store and opens it in the editor.
    void addContact();
    // Opens the editor for the contact with this id, if it still exists; `row`, the shown row
    // clicked, spares a walk over the list for it.
    void openContact(const QUuid& id, int row = -1);
    // Asks to delete those of the ids that the list shows (found over turns at a million);
    // nothing for none, nor while a deletion is under way.
    void requestDeletion(const QSet<QUuid>& ids);
    // Whether a confirmed deletion is under way (its snapshot, the contacts found).
    bool deleting() const { return deleting_; }

private:
    QWidget* buildHeader();
    QWidget* buildToolbar();
    QWidget* buildFiltersRow();
    QToolButton* menuButton(const QString& symbol, const QString& name);
    void rebuildStatusMenu();
    void rebuildTypeMenu();
    void followSettings(const QString& key);
    void refreshFromModel();
    void refreshSelectionButtons();
    void showLayout();
    void showCardMenu(const QUuid& id, const QPoint& globalPosition);
    void askDeletion(QSet<QUuid> ids);
    QCoro::Task<> deleteSelected();
    void showDeletionFailure(const QString& description);
    void openImport();
    void openEditor(const std::shared_ptr<Contact>& contact);

    std::shared_ptr<ModelContainer> container_;
    Generation generation_;
    ContactKind kind_;
    ContactListModel* model_;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QButtonGroup* layoutGroup_ = nullptr;
    QToolButton* cardsButton_ = nullptr;
    QToolButton* tableButton_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* clearSelection_ = nullptr;
    QPushButton* deleteSelected_ = nullptr;
    QToolButton* statusMenu_ = nullptr;
    QToolButton* typeMenu_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* filtersRow_ = nullptr;
    QPushButton* resetFilters_ = nullptr;
    QStackedWidget* content_ = nullptr;
    EmptyState* noMatches_ = nullptr;
    EmptyState* firstContact_ = nullptr;
    ContactCardGrid* cards_ = nullptr;
    ContactTable* table_ = nullptr;
    QPointer<ContactEditor> editor_;
    QPointer<ContactFileImportView> importSheet_;
    QPointer<QMessageBox> question_;
    QPointer<QMessageBox> failure_;
    QSet<QUuid> pendingDeletion_;
    bool deleting_ = false;
};

} // namespace zd::ui
