#pragma once

#include "ui/design/BackgroundWork.h"
#include "ui/design/CardGrid.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;

class QPushButton;
class QStackedWidget;

namespace zd {
class DrumKit;
class ModelContainer;
class ModelContext;
struct DrumKitImport;
}

namespace zd::ui {

class DrumKitListModel;
class DrumKitWorkspaceView;
class EmptyState;
class LibraryHero;

// The sheet that holds one kit's workspace, with "Готово" above it.
class DrumKitSheet : public QDialog {
    Q_OBJECT
public:
    DrumKitSheet(std::shared_ptr<DrumKit> kit, ModelContext& context, std::function<void()> requestDelete,
                 Generation generation, QWidget* parent);

    DrumKitWorkspaceView* workspace() const { return workspace_; }
    QPushButton* doneButton() const { return done_; }

private:
    DrumKitWorkspaceView* workspace_;
    QPushButton* done_;
};

// The section "Драм-киты": the grid of kits, the import of a ZIP archive as a new kit, the kit's
// workspace in a sheet, and the removal of a kit's record (its files stay on disk).
class DrumKitsView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The signed-in account's generation: an import that ends under another account creates nothing.
        Generation generation;
    };

    static inline const QString deleteTitle = QStringLiteral("Удалить драм-кит?");
    static inline const QString deleteMessage = QStringLiteral("ZIP и распакованные файлы останутся в папке VELMORA CRM Library.");
    static inline const QString deleteConfirm = QStringLiteral("Удалить только запись");

    DrumKitsView(std::shared_ptr<ModelContainer> store, Environment environment = {}, QWidget* parent = nullptr);

    // "Импорт ZIP": asks for one ZIP archive and imports it.
    QCoro::Task<> chooseArchive();
    // Imports the archive as a new kit with the producer's credits, saves and opens it. Runs to
    // its end even when this screen goes meanwhile.
    QCoro::Task<> importArchive(QString archive);
    void openKit(const std::shared_ptr<DrumKit>& kit);
    void closeKit();
    void askToDelete(const std::shared_ptr<DrumKit>& kit);

    // Whether an import runs (the overlay is shown).
    bool busy() const { return runningImports_ > 0; }
    const std::optional<QUuid>& selected() const { return selected_; }
    const std::shared_ptr<DrumKit>& pendingDelete() const { return deletion_.record(); }

    LibraryHero* hero() const { return hero_; }
    QPushButton* importButton() const { return import_; }
    EmptyState* emptyState() const { return empty_; }
    CardGrid* grid() const { return grid_; }
    DrumKitListModel* model() const { return model_; }
    QFrame* overlay() const { return overlay_; }
    DrumKitSheet* sheet() const { return sheet_; }
    QMessageBox* errorAlert() const { return error_; }
    QMessageBox* deleteConfirmation() const { return deletion_.question(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static std::shared_ptr<DrumKit> createKit(ModelContext& context, const QString& archive, const QUuid& kitID, const DrumKitImport& imported);
    void showLists();
    void placeOverlay();
    void importEnded();
    void showError(const QString& text);
    void showCardMenu(const QPoint& position);

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    std::optional<QUuid> selected_;
    PendingDeletion<DrumKit> deletion_;
    int runningImports_ = 0;

    LibraryHero* hero_ = nullptr;
    QPushButton* import_ = nullptr;
    QStackedWidget* content_ = nullptr;
    EmptyState* empty_ = nullptr;
    CardGrid* grid_ = nullptr;
    DrumKitListModel* model_ = nullptr;
    QFrame* overlay_ = nullptr;
    QPointer<DrumKitSheet> sheet_;
    QPointer<QMessageBox> error_;
};

} // namespace zd::ui
