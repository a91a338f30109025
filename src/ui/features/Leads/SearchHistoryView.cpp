#include "ui/features/Leads/SearchHistoryView.h"

#include "models/LeadGeneratorModels.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/EmptyState.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"
#include "ui/features/Leads/RecordTableModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    template <class T>
    std::vector<std::shared_ptr<Record>> newestFirst(ModelContext& context)
    {
        std::vector<std::shared_ptr<Record>> records;
        for (auto& record : context.fetch<T>({ {}, { { T::f_createdAt, false } }, {} }))
            records.push_back(std::move(record));
        return records;
    }

    template <class T>
    std::function<QString(const Record&)> field(QString (*read)(const T&))
    {
        return [read](const Record& record) { return read(static_cast<const T&>(record)); };
    }

    QTableView* makeTable(QAbstractItemModel* model, QWidget* parent)
    {
        auto* table = new QTableView(parent);
        table->setModel(model);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setShowGrid(false);
        table->setAlternatingRowColors(true);
        table->setWordWrap(false);
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(32);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        return table;
    }

    void saveOrLeave(ModelContext& context)
    {
        try {
            context.save();
        } catch (const std::exception&) {
            // The deletions stay in the context; the store's next save writes them and reports
            // its own failure.
        }
    }

} // namespace

SearchHistoryView::SearchHistoryView(std::shared_ptr<ModelContainer> store, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
{
    setObjectName(QStringLiteral("searchHistoryView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    auto* toolbar = new QHBoxLayout();
    toolbar->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Очистить историю"), this);
    clear_->setObjectName(QStringLiteral("clearHistory"));
    clear_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #d70015; }"));
    toolbar->addWidget(clear_);
    column->addLayout(toolbar);

    using S = LeadSearchSession;
    model_ = new RecordTableModel(
        {
            { QStringLiteral("Источник"), field<S>([](const S& s) { return s.providerRaw(); }), {} },
            { QStringLiteral("Режим"), field<S>([](const S& s) { return s.mode(); }), {} },
            { QStringLiteral("Запрос"), field<S>([](const S& s) { return s.query().isEmpty() ? s.sourceURL() : s.query(); }), {} },
            { QStringLiteral("Дата"),
              [locale](const Record& r) {
                  return locale.toString(static_cast<const S&>(r).createdAt().toDateTime().toLocalTime(), QLocale::ShortFormat);
              },
              {} },
            { QStringLiteral("Обработано"), field<S>([](const S& s) { return QString::number(s.processed()); }), {} },
            { QStringLiteral("Новых"), field<S>([](const S& s) { return QString::number(s.newLeads()); }), {} },
            { QStringLiteral("Дубли"), field<S>([](const S& s) { return QString::number(s.duplicates()); }), {} },
            { QStringLiteral("Статус"), field<S>([](const S& s) { return s.stateRaw(); }), {} },
            { QString(), {}, QStringLiteral("Удалить запись из истории") },
        },
        this);

    body_ = new QStackedWidget(this);
    empty_ = new EmptyState(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("История пуста"), QString(), {}, body_);
    body_->addWidget(empty_);
    table_ = makeTable(model_, body_);
    table_->setObjectName(QStringLiteral("historyTable"));
    actions_ = new LeadActionDelegate(-1, DeleteColumn, this);
    table_->setItemDelegate(actions_);
    table_->horizontalHeader()->setSectionResizeMode(DeleteColumn, QHeaderView::Fixed);
    table_->horizontalHeader()->resizeSection(DeleteColumn, 34);
    body_->addWidget(table_);
    column->addWidget(body_, 1);

    connect(actions_, &LeadActionDelegate::deleteClicked, this, &SearchHistoryView::deleteRow);
    connect(clear_, &QPushButton::clicked, this, &SearchHistoryView::clearHistory);
    connect(&context_, &ModelContext::changed, this, &SearchHistoryView::refresh);
    refresh();
}

bool SearchHistoryView::showsEmptyState() const
{
    return body_->currentWidget() == empty_;
}

void SearchHistoryView::refresh()
{
    model_->setRecords(newestFirst<LeadSearchSession>(context_));
    body_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : table_);
    clear_->setEnabled(model_->rowCount() > 0);
}

void SearchHistoryView::deleteRow(int row)
{
    const auto record = model_->recordAt(row);
    if (!record || record->isDeleted())
        return;
    context_.remove(record);
    saveOrLeave(context_);
}

void SearchHistoryView::clearHistory()
{
    for (const auto& session : context_.fetch<LeadSearchSession>())
        context_.remove(session);
    saveOrLeave(context_);
}

LeadBlacklistView::LeadBlacklistView(std::shared_ptr<ModelContainer> store, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
{
    setObjectName(QStringLiteral("leadBlacklistView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    using B = LeadBlacklistEntry;
    model_ = new RecordTableModel(
        {
            { QStringLiteral("Имя"), field<B>([](const B& b) { return b.name(); }), {} },
            { QStringLiteral("Источник"), field<B>([](const B& b) { return b.providerRaw(); }), {} },
            { QStringLiteral("Причина"), field<B>([](const B& b) { return b.reason(); }), {} },
            { QStringLiteral("Дата"),
              [locale](const Record& r) {
                  return locale.toString(static_cast<const B&>(r).createdAt().toDateTime().toLocalTime().date(),
                                         QStringLiteral("d MMM yyyy"));
              },
              {} },
        },
        this);
    body_ = new QStackedWidget(this);
    empty_ = new EmptyState(QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("Чёрный список пуст"), QString(),
                            {}, body_);
    body_->addWidget(empty_);
    table_ = makeTable(model_, body_);
    table_->setObjectName(QStringLiteral("blacklistTable"));
    body_->addWidget(table_);
    column->addWidget(body_, 1);
    connect(&context_, &ModelContext::changed, this, &LeadBlacklistView::refresh);
    refresh();
}

bool LeadBlacklistView::showsEmptyState() const
{
    return body_->currentWidget() == empty_;
}

void LeadBlacklistView::refresh()
{
    model_->setRecords(newestFirst<LeadBlacklistEntry>(context_));
    body_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : table_);
}

} // namespace zd::ui
