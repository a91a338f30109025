/*
 * Checks the search history table and the lead blacklist table against a store in a temporary
 * home. Each test puts records into the store, saves them, builds a view over the same container
 * and compares its cells, headers and empty state with literal texts. Changes made while a view is
 * open reach it through the store's coalesced signal, so the event loop is turned with settle()
 * between such a change and the checks on it.
 */
#include "leads_support.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Leads/RecordTableModel.h"
#include "ui/features/Leads/SearchHistoryView.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// Reads the display text only. A column without text gives an empty string, which is why the
// delete column appears as "" at the end of the expected rows.
QStringList rowOf(const QAbstractItemModel& model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.index(row, column).data().toString();
    return cells;
}

QStringList headers(const QAbstractItemModel& model)
{
    QStringList titles;
    for (int column = 0; column < model.columnCount(); ++column)
        titles << model.headerData(column, Qt::Horizontal).toString();
    return titles;
}

// An afternoon hour and a one-digit minute: the history must print 13:05, on a 24-hour clock and
// with the minute padded.
const QDateTime lunchtime(QDate(2026, 3, 14), QTime(13, 5));

class SearchHistoryTest : public ::testing::Test {
protected:
    SearchHistoryView& open()
    {
        // The store's autosave is off, so records a test has just inserted are written here,
        // before the view is built over them.
        store.context().save();
        view = std::make_unique<SearchHistoryView>(store.container());
        view->resize(1000, 500);
        view->show();
        return *view;
    }

    // Declared before the view, so it is destroyed after it: the view works on this store's
    // container.
    LeadsStore store;
    std::unique_ptr<SearchHistoryView> view;
};

TEST_F(SearchHistoryTest, RowsShowTheQueryOrTheVideoLinkNewestFirst)
{
    // Inserted first but dated a day before the second search. It is expected in row 1, so the
    // order must come from the date and not from the insertion.
    auto words = store.search(QStringLiteral("drill type beat"));
    words->setCreatedAt(Timestamp::fromDateTime(lunchtime));
    words->setProcessed(120);
    words->setNewLeads(14);
    words->setDuplicates(3);
    words->setStateRaw(QStringLiteral("Завершён"));
    auto comments = store.search(QString(), QStringLiteral("https://youtu.be/kX2pQ9vLmT4"));
    comments->setMode(QStringLiteral("Артисты из комментариев"));
    comments->setCreatedAt(Timestamp::fromDateTime(lunchtime.addDays(1)));
    open();

    EXPECT_EQ(headers(*view->model()), (QStringList { "Источник", "Режим", "Запрос", "Дата", "Обработано", "Новых", "Дубли",
                                                      "Статус", "" }));
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(rowOf(*view->model(), 0).mid(0, 3),
              (QStringList { "YouTube", "Артисты из комментариев", "https://youtu.be/kX2pQ9vLmT4" }));
    EXPECT_EQ(rowOf(*view->model(), 1), (QStringList { "YouTube", "Битмейкеры из поиска", "drill type beat", "14.03.2026 13:05",
                                                       "120", "14", "3", "Завершён", "" }));
    EXPECT_EQ(view->model()->index(0, SearchHistoryView::DeleteColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Удалить запись из истории"));
}

TEST_F(SearchHistoryTest, DeletingARecordOrAllOfThemLeavesTheLeads)
{
    open();
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("История пуста"));
    EXPECT_FALSE(view->clearButton()->isEnabled());

    // The view is already open here, so the button can become enabled only by the view following
    // the store.
    store.search(QStringLiteral("one"));
    store.lead(QStringLiteral("Found by one"));
    store.context().save();
    LeadsStore::settle();
    ASSERT_TRUE(view->clearButton()->isEnabled());
    view->clearButton()->click();
    LeadsStore::settle();
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_TRUE(store.context().fetch<LeadSearchSession>().empty());
    // With autosave off, no pending changes means that the click itself saved the deletion.
    EXPECT_FALSE(store.context().hasChanges());

    store.search(QStringLiteral("two"));
    // Dated a minute ahead so that it surely sorts above "two", though both are made at nearly the
    // same moment. Row 0 is then "three", and "two" must be left after the click.
    store.search(QStringLiteral("three"))->setCreatedAt(Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(60)));
    store.context().save();
    LeadsStore::settle();
    clickCell(view->table(), view->model()->index(0, SearchHistoryView::DeleteColumn));
    LeadsStore::settle();
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, SearchHistoryView::QueryColumn).data().toString(), QStringLiteral("two"));
    // The lead stored beside the search "one" has outlived both the clearing of the whole history
    // and the deletion of a single row.
    EXPECT_EQ(store.context().fetch<GeneratedLead>().size(), 1u);
    EXPECT_FALSE(store.context().hasChanges());
}

TEST(LeadBlacklistTest, EntriesShowTheirDateWithoutTimeAndAnEmptyListSaysSo)
{
    LeadsStore store;
    {
        // This view lives in a scope of its own and is gone before the entry is stored, so it sees
        // the list only while it is empty.
        LeadBlacklistView empty(store.container());
        EXPECT_TRUE(empty.showsEmptyState());
        EXPECT_EQ(empty.emptyState()->title(), QStringLiteral("Чёрный список пуст"));
    }
    // The name contains markup on purpose: the cell must give it back character for character.
    auto entry = LeadBlacklistEntry::create(LeadProvider::YouTube, QStringLiteral("UC1"), QStringLiteral("<b>Kira</b>"));
    entry->setReason(QStringLiteral("Исключён в Радаре артистов"));
    entry->setCreatedAt(Timestamp::fromDateTime(lunchtime));
    store.context().insert(entry);
    store.context().save();
    LeadBlacklistView view(store.container());
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(headers(*view.model()), (QStringList { "Имя", "Источник", "Причина", "Дата" }));
    const QStringList row = rowOf(*view.model(), 0);
    EXPECT_EQ(row.mid(0, 3), (QStringList { "<b>Kira</b>", "YouTube", "Исключён в Радаре артистов" }));
    // Only the day and the year are pinned, the wording of the month between them is left open.
    // The entry is stamped 13:05, so the last check would catch a time shown with the date.
    EXPECT_TRUE(row[3].startsWith(QStringLiteral("14 "))) << row[3].toStdString();
    EXPECT_TRUE(row[3].endsWith(QStringLiteral("2026"))) << row[3].toStdString();
    EXPECT_FALSE(row[3].contains(QStringLiteral("13:05")));
}

} // namespace
