#pragma once

#include "ui/design/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLineEdit;

class QPushButton;
class QStackedWidget;
class QTableView;

namespace zd {
class ModelContainer;
class ModelContext;
class GeneratedLead;
struct ImportedLeadRow;
}

namespace zd::ui {

class EmptyState;
class GeneratedLeadsModel;
class LeadActionDelegate;

// "Все лиды": every stored lead that is not blacklisted, highest score first, with a search by
// name or e-mail, the hand-over of a lead to the CRM, the deletion of one lead or of all, and the
// import of a lead file. Follows the store: leads added or deleted elsewhere appear or go at once.
class GeneratedLeadsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString alertTitle = QStringLiteral("Импорт лидов");

    // `generation`: the account's (null: none changes); a file read under another one adds nothing.
    explicit GeneratedLeadsView(std::shared_ptr<ModelContainer> store, Generation generation = {}, QWidget* parent = nullptr);
    ~GeneratedLeadsView() override;

    void addToCRM(GeneratedLead& lead);
    void deleteLead(const std::shared_ptr<GeneratedLead>& lead);
    void clearResults();
    // Reads the file at a path in the background and then imports its rows, stored in batches
    // (LeadFileLanding); a file the reader rejects shows the error. "Импорт CSV/TSV" is disabled
    // meanwhile. The rows land while the account is the one the reading started in, also when the
    // tab went meanwhile.
    QCoro::Task<> importFile(QString path);
    // Whether a lead file is being read.
    bool importing() const;

    // The import alert's message while it is shown; empty otherwise.
    QString importMessage() const { return importMessage_; }
    QMessageBox* importAlert() const { return alert_; }

    QLineEdit* searchField() const { return search_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* clearButton() const { return clear_; }
    QTableView* table() const { return table_; }
    GeneratedLeadsModel* model() const { return model_; }
    EmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

private:
    QCoro::Task<> chooseFile();
    void showImportMessage(const QString& message);
    void refresh();

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Generation generation_;
    QString importMessage_;

    QLineEdit* search_ = nullptr;
    QPushButton* import_ = nullptr;
    BusyButton* importBusy_ = nullptr;
    QPushButton* clear_ = nullptr;
    QStackedWidget* body_ = nullptr;
    EmptyState* empty_ = nullptr;
    QTableView* table_ = nullptr;
    GeneratedLeadsModel* model_ = nullptr;
    LeadActionDelegate* actions_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace zd::ui
