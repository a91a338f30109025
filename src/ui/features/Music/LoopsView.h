#pragma once

#include "ui/design/CardGrid.h"
#include "ui/features/Music/LoopDetailView.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace zd {
class Loop;
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class BusyButton;
class EmptyState;
class LibraryHero;
class LoopCardDelegate;
class LoopListModel;

// The sheet that holds one loop's editor, with "Готово" above it.
class LoopSheet : public QDialog {
    Q_OBJECT
public:
    LoopSheet(std::shared_ptr<Loop> loop, ModelContext& context, std::function<void()> requestDelete,
              LoopDetailView::Environment environment, QWidget* parent);

    LoopDetailView* editor() const { return editor_; }
    QPushButton* doneButton() const { return done_; }

private:
    LoopDetailView* editor_;
    QPushButton* done_;
};

// The section "Лупы": the grid of loops with a search, empty loops, the import of audio files
// into the library's "Loops" folder, each loop's editor in a sheet, and the removal of a loop's
// record after a question (its audio file stays on disk).
class LoopsView : public QWidget {
    Q_OBJECT
public:
    using Environment = LoopDetailView::Environment;

    static inline const QString deleteTitle = QStringLiteral("Удалить луп?");
    static inline const QString deleteMessage = QStringLiteral("Исходный аудиофайл останется на диске.");
    static inline const QString deleteConfirm = QStringLiteral("Удалить только запись");

    // Keeps the store open for as long as the screen shows it.
    LoopsView(std::shared_ptr<ModelContainer> store, Environment environment = {}, QWidget* parent = nullptr);

    // "Новый луп": an empty loop, its editor open.
    void addLoop();
    // "Импорт": asks for audio files and imports them.
    QCoro::Task<> chooseAudio();
    // Copies the files into "Loops" in the background, reading their lengths, then makes a loop
    // of each; a file that is not audio or cannot be copied is named in the status line with its
    // reason. Saves once; the editor opens on the last
    // loop made while the screen is there. Lands nothing when the account moved on meanwhile.
    QCoro::Task<> importFiles(QStringList paths);
    // Whether an import is copying files: "Импорт" is disabled and shows that it runs.
    bool importing() const;
    void openLoop(const std::shared_ptr<Loop>& loop);
    void closeLoop();
    void askToDelete(const std::shared_ptr<Loop>& loop);
    // The context menu of the card at a point of the grid, not yet shown; null off the cards.
    QMenu* cardMenu(const QPoint& position);
    // A click on the grid: the preview button plays, the rest of a card opens its editor.
    void clickGrid(const QPoint& position);

    const std::optional<QUuid>& selected() const { return selected_; }
    const std::shared_ptr<Loop>& pendingDelete() const { return deletion_.record(); }

    LoopListModel* model() const { return model_; }
    LibraryHero* hero() const { return hero_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* newLoopButton() const { return newLoop_; }
    QPushButton* importButton() const { return import_; }
    // Names the picked files the last import refused because they are not audio.
    QLabel* importStatus() const { return importStatus_; }
    // What the body shows: the invitation, "Ничего не найдено" or the grid.
    QWidget* body() const;
    EmptyState* emptyLibrary() const { return emptyLibrary_; }
    EmptyState* noMatch() const { return noMatch_; }
    CardGrid* grid() const { return grid_; }
    LoopSheet* sheet() const { return sheet_; }
    QMessageBox* deleteConfirmation() const { return deletion_.question(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildToolbar();
    void showBody();

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    AudioPlayerService& player_;
    std::optional<QUuid> selected_;
    PendingDeletion<Loop> deletion_;

    LoopListModel* model_ = nullptr;
    LibraryHero* hero_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* newLoop_ = nullptr;
    QPushButton* import_ = nullptr;
    BusyButton* importBusy_ = nullptr;
    QLabel* importStatus_ = nullptr;
    QStackedWidget* content_ = nullptr;
    EmptyState* emptyLibrary_ = nullptr;
    EmptyState* noMatch_ = nullptr;
    CardGrid* grid_ = nullptr;
    LoopCardDelegate* cards_ = nullptr;
    QPointer<LoopSheet> sheet_;
};

} // namespace zd::ui
