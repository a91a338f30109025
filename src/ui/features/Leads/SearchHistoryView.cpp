/*
 * Shows stored searches and blacklist entries as tables that follow the model context. The shared
 * base builds a stack of an empty state and a table; the derived views supply the columns and
 * records(), and finish their constructors with follow(), which connects to the change signal and
 * loads the first rows. Deleting goes the other way: the history view removes records from the
 * context and saves, without touching the table's rows itself.
 */
#include "ui/features/Leads/SearchHistoryView.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/GeneratedLeads.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/EmptyState.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"
#include "ui/features/Leads/LeadScreenParts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    // Fetches records of type T by creation time, newest first, and widens the pointers to Record,
    // the type the table model takes.
    template <class T>
    std::vector<std::shared_ptr<Record>> newestFirst(ModelContext& context)
    {
        std::vector<std::shared_ptr<Record>> records;
        for (auto& record : context.fetch<T>({ {}, { { T::f_createdAt, false } }, {} }))
            records.push_back(std::move(record));
        return records;
    }

    // Adapts a reader of T to the model's Record signature. The cast is unchecked, so such a
    // column may only be used in a table filled with T records. T has to be named at the call,
    // because it cannot be deduced from a lambda.
    template <class T>
    std::function<QString(const Record&)> field(QString (*read)(const T&))
    {
        return [read](const Record& record) { return read(static_cast<const T&>(record)); };
    }

} // namespace

// The context is taken from store_, not from the parameter, which has been moved from by then;
// store_ must therefore be initialised first. Holding the container also keeps it alive for the
// context reference.
RecordTableView::RecordTableView(std::shared_ptr<ModelContainer> store, std::vector<RecordTableModel::Column> columns,
                                 const QString& emptyIcon, const QString& emptyTitle, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(12);
    model_ = new RecordTableModel(std::move(columns), this);
    body_ = new QStackedWidget(this);
    empty_ = new EmptyState(emptyIcon, emptyTitle, QString(), {}, body_);
    body_->addWidget(empty_);
    table_ = LeadScreenParts::plainTable(model_, 32, body_);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    body_->addWidget(table_);
    column_->addWidget(body_, 1);
}

// Kept out of the base constructor, because refresh() calls records(), which the derived class
// supplies and which cannot be reached until the base part is finished.
void RecordTableView::follow()
{
    connect(&context_, &ModelContext::changed, this, &RecordTableView::refresh);
    refresh();
}

bool RecordTableView::showsEmptyState() const
{
    return body_->currentWidget() == empty_;
}

void RecordTableView::refresh()
{
    model_->setRecords(records());
    // The cast gives both branches of the conditional a common type, QWidget*.
    body_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : table_);
}

SearchHistoryView::SearchHistoryView(std::shared_ptr<ModelContainer> store, const QLocale& locale, QWidget* parent)
    : RecordTableView(
          std::move(store),
          [&locale] {
              using S = LeadSearchSession;
              // The query column falls back to the source URL when the query is empty. The last
              // column, at index 8, has no title or text, just a tooltip; DeleteColumn has to name
              // that position for its button and width.
              return std::vector<RecordTableModel::Column> {
                  { QStringLiteral("Источник"), field<S>([](const S& s) { return s.providerRaw(); }), {} },
                  { QStringLiteral("Режим"), field<S>([](const S& s) { return s.mode(); }), {} },
                  { QStringLiteral("Запрос"), field<S>([](const S& s) { return s.query().isEmpty() ? s.sourceURL() : s.query(); }), {} },
                  { QStringLiteral("Дата"),
                    [locale](const Record& r) {
                        // The inner lambda holds its own copy of the locale, since it runs long
                        // after the constructor's reference may have gone. The outer lambda can
                        // capture by reference because it is called on the spot.
                        return locale.toString(static_cast<const S&>(r).createdAt().toDateTime().toLocalTime(),
                                               QLocale::ShortFormat);
                    },
                    {} },
                  { QStringLiteral("Обработано"), field<S>([](const S& s) { return QString::number(s.processed()); }), {} },
                  { QStringLiteral("Новых"), field<S>([](const S& s) { return QString::number(s.newLeads()); }), {} },
                  { QStringLiteral("Дубли"), field<S>([](const S& s) { return QString::number(s.duplicates()); }), {} },
                  { QStringLiteral("Статус"), field<S>([](const S& s) { return s.stateRaw(); }), {} },
                  { QString(), {}, QStringLiteral("Удалить запись из истории") },
              };
          }(),
          QStringLiteral("clock.arrow.circlepath"), QStringLiteral("История пуста"), parent)
{
    setObjectName(QStringLiteral("searchHistoryView"));
    auto* toolbar = new QHBoxLayout();
    toolbar->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Очистить историю"), this);
    clear_->setObjectName(QStringLiteral("clearHistory"));
    clear_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #d70015; }"));
    toolbar->addWidget(clear_);
    // Index 0 places the toolbar above the stack, which the base constructor has already added.
    column_->insertLayout(0, toolbar);

    table()->setObjectName(QStringLiteral("historyTable"));
    // Given a parent because setItemDelegate() does not take ownership of the delegate.
    actions_ = new LeadActionDelegate(-1, DeleteColumn, this);
    table()->setItemDelegate(actions_);
    // The base set the sections to Stretch, and a stretched section ignores resizeSection(), so
    // this one is made Fixed before it gets its 34 pixels.
    table()->horizontalHeader()->setSectionResizeMode(DeleteColumn, QHeaderView::Fixed);
    table()->horizontalHeader()->resizeSection(DeleteColumn, 34);

    connect(actions_, &LeadActionDelegate::deleteClicked, this, &SearchHistoryView::deleteRow);
    connect(clear_, &QPushButton::clicked, this, &SearchHistoryView::clearHistory);
    // Comes last, as the first refresh also sets the state of clear_, which has to exist by then.
    follow();
}

std::vector<std::shared_ptr<Record>> SearchHistoryView::records()
{
    return newestFirst<LeadSearchSession>(context_);
}

void SearchHistoryView::refresh()
{
    RecordTableView::refresh();
    clear_->setEnabled(model()->rowCount() > 0);
}

void SearchHistoryView::deleteRow(int row)
{
    const auto record = model()->recordAt(row);
    // Covers a row outside the list and a record already removed but still listed, so a repeated
    // click does not remove it twice.
    if (!record || record->isDeleted())
        return;
    context_.remove(record);
    GeneratedLeads::saveOrKeep(context_);
}

void SearchHistoryView::clearHistory()
{
    // Fetches from the context instead of using the table's rows, so sessions added since the last
    // refresh are removed too. One save follows the whole loop.
    for (const auto& session : context_.fetch<LeadSearchSession>())
        context_.remove(session);
    GeneratedLeads::saveOrKeep(context_);
}

LeadBlacklistView::LeadBlacklistView(std::shared_ptr<ModelContainer> store, const QLocale& locale, QWidget* parent)
    : RecordTableView(
          std::move(store),
          [&locale] {
              using B = LeadBlacklistEntry;
              return std::vector<RecordTableModel::Column> {
                  { QStringLiteral("Имя"), field<B>([](const B& b) { return b.name(); }), {} },
                  { QStringLiteral("Источник"), field<B>([](const B& b) { return b.providerRaw(); }), {} },
                  { QStringLiteral("Причина"), field<B>([](const B& b) { return b.reason(); }), {} },
                  { QStringLiteral("Дата"),
                    [locale](const Record& r) {
                        // Converts to local time before dropping the time of day, so the date
                        // shown is the user's own calendar day.
                        return locale.toString(static_cast<const B&>(r).createdAt().toDateTime().toLocalTime().date(),
                                               QStringLiteral("d MMM yyyy"));
                    },
                    {} },
              };
          }(),
          QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("Чёрный список пуст"), parent)
{
    setObjectName(QStringLiteral("leadBlacklistView"));
    table()->setObjectName(QStringLiteral("blacklistTable"));
    // No extra widgets depend on the row count here, so the base refresh() is enough.
    follow();
}

std::vector<std::shared_ptr<Record>> LeadBlacklistView::records()
{
    return newestFirst<LeadBlacklistEntry>(context_);
}

} // namespace zd::ui
