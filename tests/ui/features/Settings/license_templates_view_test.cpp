/*
 * Drives the licence template settings view through its own widgets and checks both what it shows
 * and what reaches the store. The tests press buttons, open cell editors and send keys, then
 * compare the model's cells and records with the templates fetched from the fixture's store
 * context. Seeding gives five rows in a fixed order, and the row numbers used in the tests rely on
 * it. Closing an editor and returning to the empty state may take turns of the event loop, so the
 * tests wait for them.
 */
#include "settings_screen_support.h"

#include "support/Screenshot.h"
#include "ui/design/EmptyState.h"
#include "ui/design/LocaleDecimal.h"
#include "ui/features/Settings/LicenseTemplatesView.h"

#include <QPushButton>
#include <QTableView>

using namespace zd;
using namespace zd::test;
using ui::LicenseTemplateModel;
using ui::LicenseTemplatesView;

namespace {

class LicenseTemplatesViewTest : public StoreScreenTest {
protected:
    // The caller owns the view, which therefore dies with the test body, before the fixture's
    // container. Exposure is checked with EXPECT because ASSERT returns without a value and cannot
    // be used in a function that returns one.
    std::unique_ptr<LicenseTemplatesView> showView()
    {
        auto view = std::make_unique<LicenseTemplatesView>(container);
        view->resize(900, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Reads the records through the store context instead of the view's model, so a comparison
    // with the expected list checks the names, number and order of what the store holds.
    QStringList names() { 
        QStringList out;
        for (const auto& offer : context().fetch<LicenseTemplate>())
            out << offer->name();
        return out;
    }

    static QString cell(const LicenseTemplatesView& view, int row, int column)
    {
        return view.model()->index(row, column).data().toString();
    }

    // The order matters as well as the names: it is the row order the tests index into, with
    // Unlimited at row 3 and Exclusive at row 4.
    const QStringList standard { "MP3 Lease", "WAV Lease", "Trackout", "Unlimited", "Exclusive" };
};

} // namespace

TEST_F(LicenseTemplatesViewTest, BothButtonsMakeExactlyTheFiveAndNoneOnceOneExists)
{
    auto view = showView();
    ASSERT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyState()->title(), "Нет шаблонов лицензий");
    click(view->emptyState()->actionButton());
    EXPECT_EQ(names(), standard);
    EXPECT_TRUE(view->table()->isVisibleTo(view.get()));
    click(button(view.get(), "seedStandard"));
    EXPECT_EQ(names(), standard);

    for (const auto& offer : context().fetch<LicenseTemplate>())
        context().remove(offer);
    ASSERT_TRUE(waitUntil([&] { return view->emptyState()->isVisibleTo(view.get()); }));
    click(button(view.get(), "seedStandard"));
    EXPECT_EQ(names(), standard);
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("licence-templates")).isEmpty());
}

TEST_F(LicenseTemplatesViewTest, CaptionsAndPricesFollowTheLocale)
{
    auto view = showView();
    view->seed();
    // The group separator is what changes between the cases: a no-break space for Russian and a
    // comma for American English, so 1500 reads as 1 500 or 1,500. The captions' words and the
    // euro sign stay the same.
    const struct {
        QLocale locale;
        QString mp3;
        QString unlimited;
        QString exclusivePrice;
    } cases[] = {
        { QLocale("ru_RU"), "До 50\u00a0000 streams", "До 9\u00a0223\u00a0372\u00a0036\u00a0854\u00a0775\u00a0807 streams", "1\u00a0500" },
        { QLocale("en_US"), "До 50,000 streams", "До 9,223,372,036,854,775,807 streams", "1,500" },
    };
    for (const auto& c : cases) {
        view->setNumberLocale(c.locale);
        EXPECT_EQ(cell(*view, 0, LicenseTemplateModel::StreamsColumn), c.mp3);
        EXPECT_EQ(cell(*view, 3, LicenseTemplateModel::StreamsColumn), c.unlimited);
        EXPECT_EQ(cell(*view, 4, LicenseTemplateModel::PriceColumn), c.exclusivePrice);
        EXPECT_EQ(cell(*view, 4, LicenseTemplateModel::CurrencyColumn), "€");
    }
}

TEST_F(LicenseTemplatesViewTest, TypedPricesAndNamesReachTheRecordsAndNanIsRefused)
{
    auto view = showView();
    view->setNumberLocale(QLocale("ru_RU"));
    view->seed();
    QTableView* table = view->table();
    const auto exclusive = view->model()->templateAt(4);

    // The entries build on one another. The first stores 1999.5, the next three must leave it
    // there, and 49 shows that the field still takes a price after refusals. Read as an exponent,
    // 1e3 would have stored 1000.
    for (const auto& [typed, expected] : std::vector<std::pair<QString, QString>> {
             { "1 999,5", "1999.5" }, { "nan", "1999.5" }, { "inf", "1999.5" }, { "1e3", "1999.5" }, { "49", "49" } }) {
        table->setCurrentIndex(view->model()->index(4, LicenseTemplateModel::PriceColumn));
        table->edit(table->currentIndex());
        auto* editor = table->findChild<QLineEdit*>("priceField");
        ASSERT_NE(editor, nullptr);
        type(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits and closes the editor on its next turn.
        ASSERT_TRUE(waitUntil([&] { return !table->indexWidget(table->currentIndex()); }));
        EXPECT_EQ(decimalToText(exclusive->price()), expected) << typed.toStdString();
    }

    table->setCurrentIndex(view->model()->index(0, LicenseTemplateModel::NameColumn));
    table->edit(table->currentIndex());
    auto* nameEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(nameEditor, nullptr);
    EXPECT_EQ(nameEditor->placeholderText(), "Название");
    type(nameEditor, "Basic");
    QTest::keyClick(nameEditor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !table->indexWidget(table->currentIndex()); }));
    EXPECT_EQ(view->model()->templateAt(0)->name(), "Basic");
}

// A name reaches the record with every keystroke: closing the window while typing keeps it, and the
// record's echo does not move the cursor.
TEST_F(LicenseTemplatesViewTest, ANameIsWrittenAsItIsTypedAndSurvivesClosingTheWindow)
{
    auto view = showView();
    view->seed();
    QTableView* table = view->table();
    const auto first = view->model()->templateAt(0);
    table->setCurrentIndex(view->model()->index(0, LicenseTemplateModel::NameColumn));
    table->edit(table->currentIndex());
    auto* nameEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(nameEditor, nullptr);
    type(nameEditor, "Basic");
    EXPECT_EQ(first->name(), "Basic");
    // With the cursor at the start, each of the four characters goes to the record and comes back
    // as an echo. If the echo put the cursor at the end, P would give PBasic and the remaining
    // characters would follow it, ending as PBasicro with a trailing space.
    QTest::keyClick(nameEditor, Qt::Key_Home);
    typeCharacters(nameEditor, "Pro ");
    EXPECT_EQ(nameEditor->text(), "Pro Basic");
    EXPECT_EQ(first->name(), "Pro Basic");

    // The window goes with the editor still open; the store written afterwards holds the name.
    view.reset();
    context().save();
    // A second container on the same file reads what was written to disk; the first context could
    // answer from objects it still holds.
    ModelContainer reopened(librarySchema(), storeDir.filePath(QStringLiteral("Library.store")));
    QStringList stored;
    for (const auto& offer : reopened.mainContext().fetch<LicenseTemplate>())
        stored << offer->name();
    EXPECT_TRUE(stored.contains("Pro Basic")) << stored.join(u'|').toStdString();
}

// A price typed with either decimal sign is taken; one that could mean two amounts keeps the stored
// price, and the line under the table says so.
TEST_F(LicenseTemplatesViewTest, APriceWithEitherDecimalSignIsTakenAndAnUnclearOneIsSaid)
{
    auto view = showView();
    view->seed();
    QTableView* table = view->table();
    const auto mp3 = view->model()->templateAt(0);
    // One record runs through all cases, so the order counts: 29.99, then 59.99, which the last
    // two must keep. The text 1.500 could be one and a half or fifteen hundred, and the note
    // writes the kept price with the locale's own decimal sign.
    const struct {
        QLocale locale;
        QString typed;
        const char* stored;
        QString said;
    } cases[] = {
        { QLocale::c(), "29,99", "29.99", {} },
        { QLocale("ru_RU"), "59.99", "59.99", {} },
        { QLocale("ru_RU"), "1.500", "59.99", "Не удалось прочитать «1.500», осталось 59,99" },
        { QLocale::c(), "1.500", "59.99", "Не удалось прочитать «1.500», осталось 59.99" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.locale.name() + " " + c.typed).toStdString());
        view->setNumberLocale(c.locale);
        table->setCurrentIndex(view->model()->index(0, LicenseTemplateModel::PriceColumn));
        table->edit(table->currentIndex());
        auto* editor = table->findChild<ui::DecimalField*>("priceField");
        ASSERT_NE(editor, nullptr);
        type(editor, c.typed);
        if (!c.said.isEmpty()) {
            const QString name = QStringLiteral("licence-templates-unclear-price-") + (c.locale == QLocale::c() ? "C" : "ru_RU");
            EXPECT_FALSE(saveScreenshot(*view, name).isEmpty());
        }
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !table->indexWidget(table->currentIndex()); }));
        EXPECT_EQ(decimalToText(mp3->price()), c.stored);
        EXPECT_EQ(view->priceNote()->isVisibleTo(view.get()), !c.said.isEmpty());
        EXPECT_EQ(view->priceNote()->text(), c.said);
    }
}

TEST_F(LicenseTemplatesViewTest, DeletingTwoSelectedRowsRemovesExactlyThose)
{
    auto view = showView();
    view->seed();
    QTableView* table = view->table();
    // Select adds to the selection instead of replacing it, and Rows widens each index to its
    // whole row. The gap between rows 1 and 3 matters: deleting row 1 first moves Exclusive up
    // into row 3, so stale row numbers would remove it in place of Unlimited.
    table->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(view->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(names(), QStringList({ "MP3 Lease", "Trackout", "Exclusive" }));
    EXPECT_EQ(view->model()->rowCount(), 3);
}
