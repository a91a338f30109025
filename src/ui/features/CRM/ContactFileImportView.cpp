/*
 * Builds the contact import dialog and carries an import from the click to the result line. The
 * main button starts chooseFile, which awaits the file chooser and hands the first path to
 * readFile; that one snapshots the form and the account generation, awaits LeadFileLanding and
 * gives the outcome to showResult. processed_ then decides whether the next click picks another
 * file or accepts the dialog. Both coroutines may resume after the sheet is destroyed, so they
 * test a QPointer before using members again. Cancelling and destruction both signal
 * cancelRequest_, while cancelled_ and the generation keep a late result off the screen.
 */
#include "ui/features/CRM/ContactFileImportView.h"

#include "base/Error.h"
#include "platform/Settings.h"
#include "platform/UserFileWork.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactImport.h"
#include "services/Leads/LeadFileLanding.h"
#include "store/ModelContext.h"
#include "store/ModelContainer.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Shared by the constructor and showResult, so a failed import puts back the very label the button
// started with.
const QString kChooseFile = QStringLiteral("Выбрать файл");
const QString kDone = QStringLiteral("Готово и выйти");

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// Works on a copy of the label's palette and changes the text role alone, so its other colours
// stay as they were.
void paintText(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// A null generation is replaced here, which lets readFile call generation_ without testing it.
// readingBusy_ wraps primary_, so primary_ must stay declared before it in the class.
ContactFileImportView::ContactFileImportView(std::shared_ptr<ModelContainer> container, ContactKind kind, Generation generation,
                                             QWidget* parent)
    : QDialog(parent)
    , container_(std::move(container))
    , kind_(kind)
    , generation_(generation ? std::move(generation) : unchangingGeneration())
    , genre_(new QLineEdit(this))
    , typePicker_(new QComboBox(this))
    , result_(wrappedLabel(QString(), DS::font(13, QFont::Medium), InterfaceTheme::shared().accent(), this))
    , cancel_(new QPushButton(QStringLiteral("Отмена"), this))
    , primary_(new QPushButton(kChooseFile, this))
    , readingBusy_(new BusyButton(primary_))
{
    setObjectName(QStringLiteral("contactImport"));
    const QString section = kind == ContactKind::Producer ? QStringLiteral("Продюсеры") : QStringLiteral("Артисты");
    setWindowTitle(QStringLiteral("Импорт: ") + section);
    setFixedSize(fixedWidth, fixedHeight);

    const QStringList types = CRMPreferences::storedTypes();
    // Must be set before rebuildTypes runs below, which looks this value up to pick the current
    // entry.
    selectedType_ = types.isEmpty() ? CRMPreferences::noType : types.first();

    auto* header = new QHBoxLayout();
    header->setSpacing(14);
    auto* symbol = new SymbolImage(kind == ContactKind::Producer ? QStringLiteral("waveform") : QStringLiteral("music.mic"), 34, this);
    symbol->setObjectName(QStringLiteral("importSymbol"));
    symbol->setColor(InterfaceTheme::shared().accent());
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    // Takes its text from windowTitle(), so the window title has to be set first.
    QLabel* title = wrappedLabel(windowTitle(), DS::font(17, QFont::Bold), DS::ink(), this);
    title->setObjectName(QStringLiteral("importTitle"));
    texts->addWidget(title);
    texts->addWidget(wrappedLabel(QStringLiteral("Все контакты из файла будут добавлены именно в этот раздел."), DS::font(13),
                                DS::secondaryText(), this));
    header->addWidget(symbol, 0, Qt::AlignTop);
    header->addLayout(texts, 1);

    genre_->setObjectName(QStringLiteral("importGenre"));
    genre_->setPlaceholderText(QStringLiteral("Общий жанр для всех лидов"));
    genre_->setAccessibleName(QStringLiteral("Общий жанр для всех лидов"));
    typePicker_->setObjectName(QStringLiteral("importType"));
    typePicker_->setAccessibleName(QStringLiteral("Общий Type для всех лидов"));
    auto* typeRow = new QHBoxLayout();
    typeRow->addWidget(new QLabel(QStringLiteral("Общий Type для всех лидов"), this));
    typeRow->addWidget(typePicker_, 1);
    rebuildTypes();

    auto* format = new QGroupBox(QStringLiteral("Формат файла"), this);
    auto* formatColumn = new QVBoxLayout(format);
    formatColumn->addWidget(wrappedLabel(QStringLiteral("CSV или TSV. Нужна хотя бы одна колонка: email или instagram. "
                                                      "Дополнительно поддерживаются name/имя/ник и tags/теги."),
                                       DS::font(12), DS::ink(), format));

    result_->setObjectName(QStringLiteral("importResult"));
    // Stays hidden until showResult has a message for it.
    result_->hide();
    cancel_->setObjectName(QStringLiteral("cancelImport"));
    primary_->setObjectName(QStringLiteral("importPrimary"));
    PrimaryButtonStyle::apply(primary_);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(primary_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addLayout(header);
    column->addWidget(genre_);
    column->addLayout(typeRow);
    column->addWidget(wrappedLabel(QStringLiteral("Например: Trap, R&B, Drill или Rage. Жанр можно оставить пустым."),
                                 DS::captionFont(), DS::secondaryText(), this));
    column->addWidget(format);
    column->addWidget(result_);
    // The spare height gathers here, keeping the buttons at the bottom of the fixed-size sheet
    // whether or not the result line shows.
    column->addStretch(1);
    column->addLayout(buttons);

    // activated fires only for a choice made by the user, so refilling the picker in code never
    // overwrites selectedType_.
    connect(typePicker_, &QComboBox::activated, this, [this](int index) { selectedType_ = typePicker_->itemText(index); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Hooked to rejected rather than to the button, so Escape and closing the window cancel the
    // import too. cancelled_ is never cleared: a rejected sheet shows no result afterwards.
    connect(this, &QDialog::rejected, this, [this] {
        cancelled_ = true;
        // At once, whatever the file's drive does: the reading is left to itself.
        FileWork::cancel(cancelRequest_);
    });
    // processed_ is read at the moment of the click, so one connection serves both roles of the
    // button.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (processed_)
            accept();
        else
            chooseFile();
    });
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(CRMPreferences::customTypes.name))
            rebuildTypes();
    });
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, [this, symbol] {
        symbol->setColor(InterfaceTheme::shared().accent());
        paintText(result_, InterfaceTheme::shared().accent());
    });
}

// Destroying the dialog does not emit rejected, so the stop has to be requested here as well.
ContactFileImportView::~ContactFileImportView()
{
    // A sheet gone adds nothing: the reading of its file need not go on.
    FileWork::cancel(cancelRequest_);
}

void ContactFileImportView::rebuildTypes()
{
    // Only the user's Types are offered; with none, the contacts keep "Не определено".
    const QSignalBlocker quiet(typePicker_);
    typePicker_->clear();
    typePicker_->addItems(CRMPreferences::storedTypes());
    // findText gives -1 when selectedType_ is not in the list, which leaves the picker with no
    // current entry; selectedType_ itself is untouched. With "Trap" and "Drill" stored and "Drill"
    // selected, the index is 1; "drill" would not match.
    typePicker_->setCurrentIndex(typePicker_->findText(selectedType_, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString ContactFileImportView::resultMessage() const
{
    return result_->text();
}

QCoro::Task<> ContactFileImportView::chooseFile()
{
    // Keeps a second chooser from opening while the first is still awaited.
    if (choosing_)
        co_return;
    choosing_ = true;
    QPointer<ContactFileImportView> self(this);
    FileRequest request;
    request.title = QStringLiteral("Выбрать файл");
    request.kind = FileKind::Table;
    request.nameFilters = {QStringLiteral("Таблицы и текст (*.csv *.tsv *.tab *.txt)"), QStringLiteral("Все файлы (*)")};
    const QStringList chosen = co_await FileChooser::shared().openFiles(this, request);
    if (!self)
        co_return;
    // Cleared before the reading begins; from there on the busy button is what holds off a second
    // import.
    choosing_ = false;
    // An empty list means nothing was picked, and the sheet stays as it was.
    if (chosen.isEmpty())
        co_return;
    QCoro::Task<> importing = self->readFile(chosen.first());
    co_await importing;
}

bool ContactFileImportView::reading() const
{
    // The busy state of the button is the only record of a running import, so readFile must set
    // and clear it around the whole operation.
    return readingBusy_->busy();
}

namespace {

// What an import of the sheet says once its contacts are stored. One that failed before its end
// was taken back, as one that stopped was, so nothing of the file stays behind and a retry finds
// no duplicates of it; a failure says why.
QString outcomeText(const LeadFileLanding::Landed& landed)
{
    const RecordBatches::Outcome& batches = landed.batches;
    // The empty text makes readFile leave the result line alone.
    if (batches.stopped)
        return {};
    if (!batches.failure)
        return ContactImport::Result { static_cast<int>(batches.records.size()), landed.duplicates }.message();
    // An exception_ptr can't be inspected directly; rethrowing it is how its description is
    // reached. The check above guarantees it is not null here.
    try {
        std::rethrow_exception(batches.failure);
    } catch (const std::exception& error) {
        return QStringLiteral("Ошибка: ") + describe(error);
    }
}

} // namespace

// The path is taken by value because the coroutine outlives the call: a reference could dangle
// after the first suspension.
QCoro::Task<> ContactFileImportView::readFile(QString path)
{
    if (reading())
        co_return;
    const QPointer<ContactFileImportView> self(this);
    // The store and the generation are copied into the coroutine's frame, so they remain usable
    // even when the sheet is destroyed during the wait.
    const std::shared_ptr<ModelContainer> store = container_;
    const Generation generation = generation_;
    const QUuid startedIn = generation();
    // Genre and Type are fixed at this point; editing the fields during the reading does not
    // affect this file.
    const ContactImport::Common common { kind_, genre_->text(), selectedType_ };
    readingBusy_->setBusy(true);
    QString message;
    bool processed = false;
    try {
        // "Отмена", or another account, while the file is read or stored takes the import back:
        // the reading stops at once on its thread, the storing before its next batch.
        QCoro::Task<std::optional<LeadFileLanding::Landed>> landing = LeadFileLanding::land(
            path, store, ContactImport::landingSteps(common),
            [self, generation, startedIn] { return self && !self->cancelled_ && generation() == startedIn; }, cancelRequest_);
        // No value means there is no outcome to report: message stays empty and the button is
        // merely freed.
        if (std::optional<LeadFileLanding::Landed> landed = co_await landing) {
            message = outcomeText(*landed);
            // Only a landing that ran to its end counts, so after a failure the button still
            // offers to choose a file.
            processed = !landed->batches.failure && !landed->batches.stopped;
            // Has to follow outcomeText, which counts these records for its message.
            RecordBatches::release(std::move(landed->batches.records));
        }
    } catch (const std::exception& error) {
        message = QStringLiteral("Ошибка: ") + describe(error);
    }
    if (!self)
        co_return;
    // Done even when the result is then withheld, since the button would otherwise stay busy.
    self->readingBusy_->setBusy(false);
    if (!self->cancelled_ && generation() == startedIn && !message.isEmpty())
        self->showResult(message, processed);
}

void ContactFileImportView::showResult(const QString& message, bool processed)
{
    // The flag and the button's label change together, because the click handler goes by the flag.
    // After a failure the error shows and the label remains "Выбрать файл"; after a success it
    // reads "Готово и выйти" and the next click accepts the dialog.
    processed_ = processed;
    result_->setText(message);
    result_->setVisible(!message.isEmpty());
    primary_->setText(processed ? kDone : kChooseFile);
}

} // namespace zd::ui
