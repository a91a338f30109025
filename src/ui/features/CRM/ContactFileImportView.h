#pragma once

#include "models/Models.h"
#include "platform/FileWorkStop.h"
#include "services/Leads/LeadFileImportService.h"
#include "ui/design/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {
class ModelContainer;
}

namespace zd::ui {

// The sheet that imports contacts of one kind from a delimited text file: a genre and a Type for
// every contact of the file, one file picked through the file chooser, and the result line. A
// processed file turns the button into "Готово и выйти": one sheet imports one file.
class ContactFileImportView : public QDialog {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 570;
    static constexpr int fixedHeight = 420;

    // `generation`: the account's (null: none changes); a file read under another one adds nothing.
    ContactFileImportView(std::shared_ptr<ModelContainer> container, ContactKind kind, Generation generation = {},
                          QWidget* parent = nullptr);
    ~ContactFileImportView() override;

    QLineEdit* genreField() const { return genre_; }
    QComboBox* typePicker() const { return typePicker_; }
    // The Type every contact of the next file gets.
    const QString& selectedType() const { return selectedType_; }
    QLabel* resultLine() const { return result_; }
    QString resultMessage() const;
    // "Выбрать файл", or "Готово и выйти" once a file was processed.
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Reads the file in the background ("Выбрать файл" disabled and running meanwhile), then
    // makes contacts of its rows, stored in batches (LeadFileLanding), and shows the result (or
    // the failure). A sheet cancelled or gone meanwhile, or another account, adds nothing.
    QCoro::Task<> readFile(QString path);
    // Whether a file is being read.
    bool reading() const;

private:
    QCoro::Task<> chooseFile();
    void showResult(const QString& message, bool processed);
    void rebuildTypes();

    std::shared_ptr<ModelContainer> container_;
    ContactKind kind_;
    Generation generation_;
    QString selectedType_;
    bool processed_ = false;
    bool choosing_ = false;
    bool cancelled_ = false;
    FileWork::StopRequest cancelRequest_; // heard by the file's reading on its own thread
    QLineEdit* genre_;
    QComboBox* typePicker_;
    QLabel* result_;
    QPushButton* cancel_;
    QPushButton* primary_;
    BusyButton* readingBusy_;
};

} // namespace zd::ui
