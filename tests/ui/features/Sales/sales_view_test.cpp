/*
 * Drives the sales screen and its sale editor over a store opened in a temporary directory. Tests
 * put sales into the store's main context or type into the editor's fields, then read the results
 * back from the cards, the table model and the sale itself. The editor writes to the same sale
 * object the ledger shows, so a change made in one is expected in the other. The view catches up
 * with the store through the event loop, which is why processEvents stands between a change and
 * the checks of cards or rows.
 */
#include "support/AccountProbe.h"
#include "support/KeyTyping.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"

#include "models/Models.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/LocaleDecimal.h"
#include "ui/design/MetricCard.h"
#include "ui/features/Sales/SaleEditor.h"
#include "ui/features/Sales/SaleTableModel.h"
#include "ui/features/Sales/SalesView.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

// Each test gets its own home, directory and store, so the ledger starts empty and no sale carries
// over from one test to another.
class SalesViewTest : public ::testing::Test {
protected:
    // The locale is fixed to Russian by default instead of being taken from the machine, and the
    // view is shown at once because the tests send mouse events and ask for visibility.
    std::unique_ptr<SalesView> open(const QLocale& locale = QLocale(QStringLiteral("ru_RU")))
    {
        auto view = std::make_unique<SalesView>(store, SalesView::Environment { locale });
        view->resize(1100, 720);
        view->show();
        return view;
    }
    // Discount and tax are zero, so the sale's total equals the subtotal given here. The status is
    // passed as raw text, which lets a test store one the program does not know.
    std::shared_ptr<Sale> addSale(const QString& beat, const Decimal& subtotal, const QString& status, double daysAgo = 0)
    {
        auto sale = Sale::create(QStringLiteral("Клиент"), beat, QStringLiteral("WAV"), subtotal, Decimal(0), Decimal(0));
        sale->setStatusRaw(status);
        // Days are turned into milliseconds: daysAgo = 2 moves the date back by 172,800,000 ms.
        // Tests give different ages when they depend on the order of the rows.
        sale->setDate(Timestamp { Timestamp::now().msSince1970 - daysAgo * 86'400'000 });
        store->mainContext().insert(sale);
        return sale;
    }
    std::vector<std::shared_ptr<Sale>> sales() { return store->mainContext().fetch<Sale>(); }
    // Joins revenue, count and average into one string, so a failed comparison shows the three
    // values together.
    static QString cards(const SalesView& view)
    {
        return view.revenueCard()->value() + " | " + view.countCard()->value() + " | " + view.averageCard()->value();
    }

    test::TemporaryHome home;
    QTemporaryDir dir;
    // The initializer uses dir, so dir must be declared above it. Members are destroyed in reverse
    // order, so this reference to the store is dropped before its directory is removed.
    std::shared_ptr<ModelContainer> store = test::openAccountStore(dir.path());
};

TEST_F(SalesViewTest, CardsSumTheLedgerAndOnlyAnEmptyLedgerShowsTheLiteralZero)
{
    const auto view = open();
    // Without sales the average is the plain text €0, while revenue goes through money(). The
    // cases below, which have sales but no income, expect money() for the average too.
    EXPECT_EQ(cards(*view), money(Decimal(0)) + " | 0 | €0");
    EXPECT_TRUE(view->emptyLedger()->isVisible());
    EXPECT_FALSE(view->table()->isVisible());
    EXPECT_EQ(view->emptyLedger()->title(), QStringLiteral("Продаж пока нет"));
    EXPECT_EQ(view->emptyLedger()->message(), QStringLiteral("Добавьте первую продажу — аналитика пересчитается автоматически."));
    ASSERT_NE(view->emptyLedger()->actionButton(), nullptr);

    // Revenue takes in the paid and completed sales, but the average divides by the count of all
    // sales in the ledger. One paid sale of 100 and a new order of 50 give 100 / 2 = 50; a
    // completed 30 beside a refund and a cancellation gives 30 / 3 = 10. An unknown status counts
    // as a sale and earns nothing.
    const struct {
        const char* name;
        std::vector<std::pair<int, const char*>> sales;
        QString expected;
    } cases[] = {
        { "one paid of 100 and one new order of 50", { { 100, "Оплачено" }, { 50, "Новый заказ" } },
          money(Decimal(100)) + " | 2 | " + money(Decimal(50)) },
        { "only unpaid sales", { { 100, "Ожидает оплаты" }, { 50, "Неизвестный" } },
          money(Decimal(0)) + " | 2 | " + money(Decimal(0)) },
        { "refunded and cancelled count but earn nothing", { { 100, "Возврат" }, { 60, "Отменено" }, { 30, "Завершено" } },
          money(Decimal(30)) + " | 3 | " + money(Decimal(10)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sales() returns its own vector, so removing from the context does not disturb this loop.
        // The view stays open from case to case and has to replace the former rows.
        for (const auto& sale : sales())
            store->mainContext().remove(sale);
        for (const auto& [amount, status] : c.sales)
            addSale(QStringLiteral("Бит"), Decimal(amount), QString::fromUtf8(status));
        QCoreApplication::processEvents();
        EXPECT_EQ(cards(*view), c.expected);
        EXPECT_TRUE(view->table()->isVisible());
        EXPECT_EQ(view->model()->rowCount(), int(c.sales.size()));
    }
}

TEST_F(SalesViewTest, AddingOpensTheNewSaleAndTheNewestComesFirst)
{
    const auto view = open();
    QTest::mouseClick(view->emptyLedger()->actionButton(), Qt::LeftButton);
    ASSERT_NE(view->editorSheet(), nullptr);
    const auto first = view->editorSheet()->sale();
    EXPECT_EQ(first->statusRaw(), QStringLiteral("Оплачено"));
    EXPECT_EQ(first->licenseName(), QStringLiteral("WAV"));
    EXPECT_EQ(view->editorSheet()->statusPicker()->currentText(), QStringLiteral("Оплачено"));
    // The first sheet is finished before the second sale is added, because editorSheet() is read
    // again for the new one.
    QTest::mouseClick(view->editorSheet()->doneButton(), Qt::LeftButton);
    // Dates are held in milliseconds, and the newest-first order needs two that differ. The short
    // wait keeps both sales from being made within the same millisecond.
    QTest::qWait(5);
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    const auto second = view->editorSheet()->sale();
    view->editorSheet()->close();
    QCoreApplication::processEvents();

    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->saleAt(0), second);
    EXPECT_EQ(view->model()->saleAt(1), first);
    EXPECT_EQ(view->countCard()->value(), QStringLiteral("2"));
    // Both new sales start as paid, yet they bring no revenue because their amounts are still
    // zero.
    EXPECT_EQ(view->revenueCard()->value(), money(Decimal(0)));
}

TEST_F(SalesViewTest, TheRowMenuDeletesAndADoubleClickOpens)
{
    // One sale is two days old and the other one day old, so the newer takes row 0 and the older
    // row 1. The indexes below depend on this.
    const auto older = addSale(QStringLiteral("Старый"), Decimal(10), QStringLiteral("Оплачено"), 2);
    const auto newer = addSale(QStringLiteral("Новый"), Decimal(20), QStringLiteral("Оплачено"), 1);
    const auto view = open();
    QTableView* table = view->table();
    EXPECT_EQ(view->model()->data(view->model()->index(0, SaleTableModel::BeatColumn)).toString(), QStringLiteral("Новый"));
    EXPECT_EQ(view->model()->data(view->model()->index(0, SaleTableModel::TotalColumn)).toString(), money(Decimal(20)));
    EXPECT_EQ(view->model()->data(view->model()->index(0, SaleTableModel::StatusColumn)).toString(), QStringLiteral("Оплачено"));

    const QRect second = table->visualRect(view->model()->index(1, SaleTableModel::CustomerColumn));
    // A view opens a row only on the second press of a pair, as the mouse sends it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_NE(view->editorSheet(), nullptr);
    EXPECT_EQ(view->editorSheet()->sale(), older);
    view->editorSheet()->close();

    // The menu is asked for by a point in the table's viewport, here the middle of row 0, and
    // belongs to the caller, who deletes it after use.
    QMenu* menu = view->rowMenu(table->visualRect(view->model()->index(0, 0)).center());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Удалить"));
    menu->actions().front()->trigger();
    delete menu;
    QCoreApplication::processEvents();
    // The test's own pointer keeps the sale object alive after the deletion, so its deleted state
    // can still be read.
    EXPECT_TRUE(newer->isDeleted());
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->countCard()->value(), QStringLiteral("1"));
    // One row is left at the top, so a point three pixels above the viewport's lower edge lies
    // below it and gives no menu.
    EXPECT_EQ(view->rowMenu(QPoint(5, table->viewport()->height() - 3)), nullptr);

    // Deleting the last sale must bring the empty state back in a view that has already shown
    // rows.
    view->deleteSales({ older });
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->emptyLedger()->isVisible());
}

// Amounts go from the text straight into a decimal in the locale's notation; a text that does not
// read keeps the stored value.
TEST_F(SalesViewTest, AmountFieldsReadTheLocalesNotationAndRefuseTheRest)
{
    // Russian grouping is accepted with a plain space or a no-break space. The refused texts
    // include words that number parsers often take for values, an exponent, trailing letters and a
    // 39-digit number.
    const struct {
        const char* locale;
        QString typed;
        std::optional<const char*> stored;  // none: the former value stays
    } cases[] = {
        { "ru_RU", QStringLiteral("1 234,5"), "1234.5" },
        { "ru_RU", QStringLiteral("1\u00a0234,5"), "1234.5" },
        { "ru_RU", QStringLiteral("0,1"), "0.1" },
        { "en_US", QStringLiteral("1,234.5"), "1234.5" },
        { "en_US", QStringLiteral("0.1"), "0.1" },
        { "ru_RU", QStringLiteral("nan"), std::nullopt },
        { "ru_RU", QStringLiteral("inf"), std::nullopt },
        { "en_US", QStringLiteral("1e5"), std::nullopt },
        { "ru_RU", QStringLiteral("12abc"), std::nullopt },
        { "ru_RU", QStringLiteral("123456789012345678901234567890123456789"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.locale) + " " + c.typed).toStdString());
        // The former values are 7 for the subtotal and 0 for discount and tax rate, which is why a
        // refused text has two different expectations below.
        const auto sale = addSale(QStringLiteral("Бит"), Decimal(7), QStringLiteral("Оплачено"));
        SaleEditor editor(sale, QLocale(QString::fromLatin1(c.locale)));
        editor.show();
        // Pasted whole, so that the field reads the text as one.
        QGuiApplication::clipboard()->setText(c.typed);
        // The same text goes into three fields, since each has to follow the same reading rules.
        // Selecting first makes the paste replace the old text instead of adding to it.
        for (DecimalField* field : { editor.subtotalField(), editor.discountField(), editor.taxRateField() }) {
            field->setFocus();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        }
        const Decimal expected = c.stored ? Decimal(*c.stored) : Decimal(7);
        EXPECT_EQ(sale->subtotal(), expected);
        EXPECT_EQ(sale->taxRate(), c.stored ? expected : Decimal(0));
        EXPECT_EQ(sale->discount(), c.stored ? expected : Decimal(0));
    }
}

// Cents survive whichever decimal sign the producer types, as long as the amount can mean only one
// thing; an amount that could mean two keeps the former value, and the editor says so under the field.
TEST_F(SalesViewTest, CentsSurviveEitherDecimalSignAndAnUnclearAmountIsSaidUnderTheField)
{
    // Three digits after a single sign are what makes an amount unclear: 1.500 may be one and a
    // half or fifteen hundred, and is refused in both locales. 29,99 has two digits after the
    // comma, so the comma can only be a decimal sign. 1,500 is accepted in the C locale as a
    // grouped 1500, while 29,999 is refused in Russian although the comma is the decimal sign
    // there.
    const struct {
        QLocale locale;
        QString typed;
        const char* stored;
        bool said;
    } cases[] = {
        { QLocale::c(), QStringLiteral("29,99"), "29.99", false },
        { QLocale::c(), QStringLiteral("29.99"), "29.99", false },
        { QLocale::c(), QStringLiteral("1,500"), "1500", false },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("59.99"), "59.99", false },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("59,99"), "59.99", false },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("1.500"), "59.9", true },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("29,999"), "59.9", true },
        { QLocale::c(), QStringLiteral("1.500"), "59.9", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.locale.name() + " " + c.typed).toStdString());
        // None of the typed texts reads as 59.9, so finding it afterwards proves that the former
        // value was kept.
        const auto sale = addSale(QStringLiteral("Бит"), Decimal("59.9"), QStringLiteral("Оплачено"));
        SaleEditor editor(sale, c.locale);
        editor.show();
        DecimalField* field = editor.subtotalField();
        field->setFocus();
        field->selectAll();
        // Typing key by key passes through shorter texts: 1.500 is 1.5 for a moment. The value
        // expected after a refusal is the one from before the typing, not one picked up on the
        // way.
        test::typeCharacters(field, c.typed);
        // Sent by hand to end the editing without moving the focus. After it the field must show
        // the stored value in the locale's notation, so a refused text gives way to 59.9 or 59,9.
        Q_EMIT field->editingFinished();
        EXPECT_EQ(sale->subtotal(), Decimal(c.stored));
        EXPECT_EQ(editor.totalLabel()->text(), money(Decimal(c.stored)));
        EXPECT_EQ(field->text(), LocaleDecimal::write(Decimal(c.stored), c.locale));
        auto* note = field->parentWidget()->findChild<DecimalFieldNote*>();
        ASSERT_NE(note, nullptr);
        // A widget counts as visible only while its ancestors are shown, so this check relies on
        // the editor.show() above.
        EXPECT_EQ(note->isVisible(), c.said);
        if (c.said) {
            // The note has to quote the refused text itself, because the field no longer shows it
            // by now.
            EXPECT_EQ(note->text(), QStringLiteral("Не удалось прочитать «%1», осталось %2")
                                        .arg(c.typed, LocaleDecimal::write(Decimal("59.9"), c.locale)));
        }
    }
}

// Follows one sale from the editor's fields to its total label, then to the ledger's row and
// cards.
TEST_F(SalesViewTest, TheTotalAndTheLedgerFollowTheEditor)
{
    const auto sale = addSale(QStringLiteral("Ночной бит"), Decimal(100), QStringLiteral("Оплачено"));
    const auto view = open();
    SaleEditor* editor = view->openSale(sale);
    EXPECT_EQ(editor->totalLabel()->text(), money(Decimal(100)));
    editor->discountField()->selectAll();
    test::typeCharacters(editor->discountField(), QStringLiteral("20"));
    editor->taxRateField()->selectAll();
    test::typeCharacters(editor->taxRateField(), QStringLiteral("10"));
    // The discount comes off before the tax is added: 100 - 20 = 80, and 10 percent on top gives
    // 88. Taxing first would give 90. The label is checked before events run, so it must follow
    // the typing directly.
    EXPECT_EQ(editor->totalLabel()->text(), money(Decimal(88)));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model()->data(view->model()->index(0, SaleTableModel::TotalColumn)).toString(), money(Decimal(88)));
    EXPECT_EQ(view->revenueCard()->value(), money(Decimal(88)));

    const int refunded = editor->statusPicker()->findText(QStringLiteral("Возврат"));
    editor->statusPicker()->setCurrentIndex(refunded);
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it to stand for one.
    Q_EMIT editor->statusPicker()->activated(refunded);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->revenueCard()->value(), money(Decimal(0)));
    EXPECT_EQ(view->countCard()->value(), QStringLiteral("1"));

    // Nothing is selected here, so the typed name is added after the existing one.
    test::typeCharacters(editor->customerField(), QStringLiteral("Мира"));
    EXPECT_EQ(sale->customerName(), QStringLiteral("КлиентМира"));

    // A status that is none of the seven shows no entry.
    sale->setStatusRaw(QStringLiteral("Бартер"));
    SaleEditor other(sale, QLocale(QStringLiteral("ru_RU")));
    EXPECT_EQ(other.statusPicker()->currentIndex(), -1);
    EXPECT_EQ(other.size(), QSize(SaleEditor::sheetWidth, SaleEditor::sheetHeight));
}

// Fills the ledger with varied sales and takes pictures of both screens. The checks ask only that
// saveScreenshot returns a non-empty result; they do not compare how the screens look.
TEST_F(SalesViewTest, ScreenshotsOfTheLedgerAndTheSaleEditor)
{
    addSale(QStringLiteral("Midnight Drive"), Decimal(149), QStringLiteral("Оплачено"), 3)->setCustomerName(QStringLiteral("Мира Звонкая"));
    addSale(QStringLiteral("Cold Start"), Decimal(59), QStringLiteral("Ожидает оплаты"), 1)->setCustomerName(QStringLiteral("Lil Dune"));
    const auto big = addSale(QStringLiteral("Sunset Trap"), Decimal(1500), QStringLiteral("Завершено"), 0);
    big->setCustomerName(QStringLiteral("Артём"));
    big->setLicenseName(QStringLiteral("Exclusive"));
    big->setTaxRate(Decimal(20));
    const auto view = open();
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("sales-ledger"), QSize(1100, 720)).isEmpty());
    SaleEditor editor(big, QLocale(QStringLiteral("ru_RU")));
    EXPECT_FALSE(test::saveScreenshot(editor, QStringLiteral("sale-editor"), editor.size()).isEmpty());

    // An amount that could mean two, said under its field, in both notations.
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        SaleEditor unclear(big, locale);
        unclear.show();
        unclear.subtotalField()->setFocus();
        unclear.subtotalField()->selectAll();
        test::typeCharacters(unclear.subtotalField(), QStringLiteral("1.500"));
        // The locale is part of the name, so the second picture does not replace the first.
        const QString name = QStringLiteral("sale-editor-unclear-amount-") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(test::saveScreenshot(unclear, name, unclear.size()).isEmpty());
    }
}

} // namespace
