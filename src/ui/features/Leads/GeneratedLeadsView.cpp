/*
 * Shows the stored leads as a table with a search field, or an empty page in its place, and turns
 * clicks into changes of the store's main context. A change of that context, made here or
 * elsewhere, comes back through its changed signal: the model reloads, and refresh() then sets the
 * page, the clear button and the accent. An import is a coroutine that leads from the file dialog
 * through the landing of the rows to one alert. It keeps its own hold on the store and the
 * generation and touches the view after a wait only once it has checked that the view still
 * exists.
 */
#include "ui/features/Leads/GeneratedLeadsView.h"

#include "base/Error.h"
#include "models/LeadGeneratorModels.h"
#include "services/Leads/GeneratedLeads.h"
#include "platform/FileWork.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Leads/LeadFileLanding.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"
#include "ui/features/Leads/LeadScreenParts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

const QString importErrorPrefix = QStringLiteral("Ошибка импорта: ");

} // namespace

// context_ is a reference obtained through store_, so store_ must stay declared, and thus
// initialised, before it. A null generation is replaced here, which lets importFile() call
// generation_ without a check.
GeneratedLeadsView::GeneratedLeadsView(std::shared_ptr<ModelContainer> store, Generation generation, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , generation_(generation ? std::move(generation) : unchangingGeneration())
{
    setObjectName(QStringLiteral("generatedLeadsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);

    auto* toolbar = new QHBoxLayout();
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("leadSearch"));
    search_->setPlaceholderText(QStringLiteral("Имя или email"));
    search_->setClearButtonEnabled(true);
    toolbar->addWidget(search_, 1);
    import_ = new QPushButton(Symbols::tintedIcon(QStringLiteral("square.and.arrow.down"), DS::ink(), 14),
                              QStringLiteral("Импорт CSV/TSV"), this);
    import_->setObjectName(QStringLiteral("importLeads"));
    importBusy_ = new BusyButton(import_);
    toolbar->addWidget(import_);
    clear_ = new QPushButton(QStringLiteral("Очистить результаты"), this);
    clear_->setObjectName(QStringLiteral("clearLeads"));
    // The red applies to the enabled state only, so the button keeps the usual disabled look while
    // there is nothing to clear.
    clear_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #d70015; }"));
    toolbar->addWidget(clear_);
    column->addLayout(toolbar);

    body_ = new QStackedWidget(this);
    empty_ = new EmptyState(QStringLiteral("person.2.badge.magnifyingglass"), QStringLiteral("Лидов пока нет"),
                            QStringLiteral("Запустите поиск во вкладке YouTube."), {}, body_);
    empty_->setObjectName(QStringLiteral("leadsEmptyState"));
    body_->addWidget(empty_);

    model_ = new GeneratedLeadsModel(context_, this);
    actions_ = new LeadActionDelegate(GeneratedLeadsModel::CRMColumn, GeneratedLeadsModel::DeleteColumn, this);
    table_ = LeadScreenParts::plainTable(model_, 34, body_);
    table_->setObjectName(QStringLiteral("leadsTable"));
    // A Qt item view does not take ownership of its delegate; the delegate lives as long as this
    // view because it was created with it as parent.
    table_->setItemDelegate(actions_);
    QHeaderView* header = table_->horizontalHeader();
    // The mode for all columns has to be set first: this call without a column would override the
    // Fixed mode given to the delete column below.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(34);
    header->resizeSection(GeneratedLeadsModel::NameColumn, 220);
    header->resizeSection(GeneratedLeadsModel::EmailColumn, 200);
    header->resizeSection(GeneratedLeadsModel::CRMColumn, 110);
    header->setSectionResizeMode(GeneratedLeadsModel::DeleteColumn, QHeaderView::Fixed);
    header->resizeSection(GeneratedLeadsModel::DeleteColumn, 34);
    body_->addWidget(table_);
    column->addWidget(body_, 1);

    // The page is chosen again after each search, because a text that matches no lead leaves the
    // table without rows.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setSearch(text);
        refresh();
    });
    // The returned task is dropped here; a QCoro coroutine runs on to its end without its task
    // object.
    connect(import_, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(clear_, &QPushButton::clicked, this, &GeneratedLeadsView::clearResults);
    // The contact id is checked at the click itself, so a lead that was already handed over does
    // not go to the CRM a second time.
    connect(actions_, &LeadActionDelegate::addClicked, this, [this](int row) {
        if (const auto lead = model_->leadAt(row); lead && !lead->crmContactID())
            addToCRM(*lead);
    });
    connect(actions_, &LeadActionDelegate::deleteClicked, this, [this](int row) {
        if (const auto lead = model_->leadAt(row))
            deleteLead(lead);
    });
    // When the reload ends at once, refresh() already sees the new rows. During one spread over
    // several turns it still sees the old ones, and the model reset connected below brings the
    // final state.
    connect(&context_, &ModelContext::changed, this, [this] {
        model_->reload();
        refresh();
    });
    // A reload of many leads ends turns later.
    connect(model_, &QAbstractItemModel::modelReset, this, &GeneratedLeadsView::refresh);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &GeneratedLeadsView::refresh);
    refresh();
}

GeneratedLeadsView::~GeneratedLeadsView() = default;

bool GeneratedLeadsView::showsEmptyState() const
{
    return body_->currentWidget() == empty_;
}

void GeneratedLeadsView::refresh()
{
    // The two lines ask different questions: the page depends on the rows left by the search, the
    // clear button on all stored leads. With three stored leads and a search that matches none,
    // the empty page shows while the button stays enabled.
    body_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : table_);
    clear_->setEnabled(!model_->leads().empty());
    actions_->setAccent(InterfaceTheme::color(InterfaceTheme::shared().name()));
    // setAccent() only stores the colour, so the drawn buttons take it up with this repaint.
    table_->viewport()->update();
}

void GeneratedLeadsView::addToCRM(GeneratedLead& lead)
{
    GeneratedLeads::addToCRM(context_, lead);
    table_->viewport()->update();
}

void GeneratedLeadsView::deleteLead(const std::shared_ptr<GeneratedLead>& lead)
{
    // The model keeps its old rows until a long reload ends, so a click can reach a lead that was
    // already removed.
    if (lead->isDeleted())
        return;
    context_.remove(lead);
    GeneratedLeads::saveOrKeep(context_);
}

void GeneratedLeadsView::clearResults()
{
    // Walks the context's leads and not the table's rows, so leads hidden by the search and
    // blacklisted ones go too. The save follows once, after the last removal.
    for (const auto& lead : context_.fetch<GeneratedLead>())
        context_.remove(lead);
    GeneratedLeads::saveOrKeep(context_);
}

bool GeneratedLeadsView::importing() const
{
    return importBusy_->busy();
}

namespace {

// What a lead file's import says when it has stored its leads, or why they did not all reach the
// disk: then the rest of the file's leads wait in the context for its next save, and what did not
// reach the disk is not reported as added.
QString outcomeText(ModelContext& context, const LeadFileLanding::Landed& landed)
{
    const RecordBatches::Outcome& batches = landed.batches;
    if (!batches.failure)
        return GeneratedLeads::ImportResult { static_cast<int>(batches.records.size()), landed.duplicates }.message();
    // Records before index `inserted` are left alone and the rest go into the context. With 10
    // records and inserted = 4, those at 4 to 9 are inserted here.
    for (std::size_t i = batches.inserted; i < batches.records.size(); ++i)
        context.insert(batches.records[i]);
    try {
        std::rethrow_exception(batches.failure);
    } catch (const std::exception& error) {
        return importErrorPrefix + describe(error);
    }
}

} // namespace

QCoro::Task<> GeneratedLeadsView::importFile(QString path)
{
    // The busy state set below, before the first wait, is also the lock: a second call during an
    // import returns here without an alert.
    if (importing())
        co_return;
    // The tab may be left (and this view deleted) while the file is read: the store and the
    // account's generation stay with the import.
    const QPointer<GeneratedLeadsView> self(this);
    const std::shared_ptr<ModelContainer> store = store_;
    const Generation generation = generation_;
    // Taken before the reading starts; the condition given to land() compares the generation of
    // each later moment with this one.
    const QUuid startedIn = generation();
    importBusy_->setBusy(true);
    QString message;
    try {
        QCoro::Task<std::optional<LeadFileLanding::Landed>> landing = LeadFileLanding::land(
            path, store, GeneratedLeads::landingSteps(), [generation, startedIn] { return generation() == startedIn; });
        // An empty result or a stopped landing leaves the message empty, and the import then ends
        // without an alert.
        if (std::optional<LeadFileLanding::Landed> landed = co_await landing) {
            if (!landed->batches.stopped)
                message = outcomeText(store->mainContext(), *landed);
            // Must come after outcomeText(), which still reads the records; this line moves them
            // away.
            RecordBatches::release(std::move(landed->batches.records));
        }
    } catch (const std::exception& error) {
        message = importErrorPrefix + describe(error);
    }
    // From here on members are reached through the checked pointer. If the view is gone, the leads
    // that landed stay and only the message is dropped.
    if (!self)
        co_return;
    self->importBusy_->setBusy(false);
    if (!message.isEmpty())
        self->showImportMessage(message);
}

QCoro::Task<> GeneratedLeadsView::chooseFile()
{
    const QPointer<GeneratedLeadsView> self(this);
    FileRequest request;
    request.title = QStringLiteral("Импорт CSV/TSV");
    request.kind = FileKind::Table;
    request.nameFilters = { QStringLiteral("CSV, TSV и текст (*.csv *.tsv *.txt)") };
    const QStringList paths = co_await FileChooser::shared().openFiles(this, request);
    // The view may have been deleted while the dialog was open, so the pointer is checked before
    // anything else is used. Of several paths only the first is imported.
    if (!self || paths.isEmpty())
        co_return;
    QCoro::Task<> importing = self->importFile(paths.front());
    co_await importing;
}

void GeneratedLeadsView::showImportMessage(const QString& message)
{
    // An alert still open gives way without clearing the message that replaces it.
    if (alert_) {
        alert_->disconnect(this);
        alert_->close();
    }
    importMessage_ = message;
    alert_ = new QMessageBox(this);
    alert_->setObjectName(QStringLiteral("importAlert"));
    // The box deletes itself on closing, and alert_, a QPointer, then becomes null by itself.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setWindowTitle(alertTitle);
    alert_->setText(message);
    // Error texts are shown literally; with Qt's automatic format, text that looks like markup
    // would be rendered as rich text.
    alert_->setTextFormat(Qt::PlainText);
    alert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    connect(alert_, &QMessageBox::finished, this, [this] { importMessage_.clear(); });
    // open() returns at once, unlike exec(), so the import coroutine finishes while the alert is
    // still on screen.
    alert_->open();
}

} // namespace zd::ui
