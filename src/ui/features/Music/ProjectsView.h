#pragma once

#include "ui/design/BackgroundWork.h"
#include "ui/features/Music/AssetLinksEditor.h"
#include "ui/features/Music/RecordList.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace zd {
class ModelContainer;
class ModelContext;
class MusicProject;
}

namespace zd::ui {

class DetailColumn;
class EmptyState;
class ListSelection;
class NotesBox;

// What the project screens work with besides the store; the defaults are the application's.
struct ProjectScreenEnvironment {
    AssetLinksEditor::Environment links;
    // Shows a folder in the file manager; null: the desktop's opener.
    std::function<void(const QString& folder)> openFolder;
    // The account's generation: an import that ends under another one lands nothing. Null: none
    // changes (a screen without an account).
    Generation generation;
};

using ProjectListModel = RecordList<MusicProject>;

// A project row: the archive symbol, the name over the artist, the status capsule.
class ProjectRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The card of one project, edited in place: name, the archive with "Показать в файловом менеджере", artist,
// status, links and notes.
class ProjectDetailView : public QScrollArea {
    Q_OBJECT
public:
    ProjectDetailView(std::shared_ptr<MusicProject> item, ModelContext& context, std::function<void()> requestDelete,
                      ProjectScreenEnvironment environment, QWidget* parent = nullptr);

    const std::shared_ptr<MusicProject>& item() const { return item_; }
    // "Показать в файловом менеджере": the folder holding the archive (the file manager cannot select the file).
    void reveal();

    QLineEdit* nameField() const { return name_; }
    QPushButton* deleteButton() const { return delete_; }
    QLabel* archiveLabel() const { return archive_; }
    QPushButton* revealButton() const { return reveal_; }
    QLineEdit* artistField() const { return artist_; }
    QLineEdit* statusField() const { return status_; }
    AssetLinksEditor* linksEditor() const { return links_; }
    NotesBox* notes() const { return notes_; }

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildArchive(QWidget* parent);
    void showRecord();

    std::shared_ptr<MusicProject> item_;
    ProjectScreenEnvironment environment_;
    QLineEdit* name_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* archive_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QLineEdit* artist_ = nullptr;
    QLineEdit* status_ = nullptr;
    AssetLinksEditor* links_ = nullptr;
    NotesBox* notes_ = nullptr;
};

// The section "Проекты": the list of projects beside the card of the selected one. Creates empty
// projects, imports ZIP archives (each copied unchanged into a folder of its own under
// "Projects"), and deletes project records after a question, never their archives.
class ProjectsView : public QWidget {
    Q_OBJECT
public:
    using Environment = ProjectScreenEnvironment;

    static inline const QString deleteTitle = QStringLiteral("Удалить проект?");
    static inline const QString deleteMessage = QStringLiteral("Исходный ZIP останется на диске.");
    static inline const QString deleteConfirm = QStringLiteral("Удалить только запись");

    ProjectsView(std::shared_ptr<ModelContainer> store, Environment environment = {}, QWidget* parent = nullptr);

    // The folder an imported archive goes to: "Projects/<safe name>-<first 8 of the id>".
    static QString projectFolder(const QString& libraryRoot, const MusicProject& project);

    void addProject();
    QCoro::Task<> chooseArchives();
    // Copies each archive into its project's folder in the background and then makes a project of
    // it; an archive that cannot be copied is named in the status line with its reason. Saves
    // once; the last project made is
    // selected while the screen is there. Lands nothing when the account moved on meanwhile (its
    // copies are removed then).
    QCoro::Task<> importFiles(QStringList paths);
    // Whether an import is copying archives: "Импорт ZIP" is disabled and shows that it runs.
    bool importing() const;
    void select(const std::optional<QUuid>& id);
    void askToDelete(const std::shared_ptr<MusicProject>& project);
    QMenu* rowMenu(const QPoint& position);

    const std::optional<QUuid>& selected() const { return selected_; }
    const std::shared_ptr<MusicProject>& pendingDelete() const { return deletion_.record(); }

    ProjectListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QPushButton* newProjectButton() const { return newProject_; }
    QPushButton* importButton() const { return import_; }
    // The line under the toolbar that names the archives an import could not bring in.
    QLabel* importStatus() const { return importStatus_; }
    EmptyState* emptyList() const { return emptyList_; }
    EmptyState* noSelection() const { return noSelection_; }
    ProjectDetailView* detail() const;
    QMessageBox* deleteConfirmation() const { return deletion_.question(); }

private:
    QWidget* buildToolbar();
    QWidget* buildList();
    void showLists();
    void showDetail(const std::shared_ptr<MusicProject>& project);
    void open(const std::shared_ptr<MusicProject>& project);

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    std::optional<QUuid> selected_;
    PendingDeletion<MusicProject> deletion_;

    ProjectListModel* model_ = nullptr;
    QPushButton* newProject_ = nullptr;
    QPushButton* import_ = nullptr;
    BusyButton* importBusy_ = nullptr;
    QLabel* importStatus_ = nullptr;
    QStackedWidget* left_ = nullptr;
    EmptyState* emptyList_ = nullptr;
    QListView* list_ = nullptr;
    ListSelection* selection_ = nullptr;
    DetailColumn* right_ = nullptr;
    EmptyState* noSelection_ = nullptr;
};

} // namespace zd::ui
