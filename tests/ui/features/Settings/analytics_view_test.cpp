/*
 * Checks the analytics screen, which groups the store's sales by beat title and shows income for
 * each beat and in total. Sales go into the fixture's store, and the tests read the view's model,
 * revenue card and hint. Amounts are formatted in a fixed English locale, so the expected strings
 * can be written out.
 */
#include "settings_screen_support.h"

#include "support/Screenshot.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/MetricCard.h"
#include "ui/features/Settings/AnalyticsView.h"

#include <QListView>

using namespace zd;
using namespace zd::test;
using ui::AnalyticsView;
using ui::BeatRevenueModel;

namespace {

class AnalyticsViewTest : public StoreScreenTest {
protected:
    void addSale(const QString& title, int subtotal, const QString& status = QStringLiteral("Оплачено"))
    {
        auto sale = Sale::create(QStringLiteral("Клиент"), title, QStringLiteral("MP3 Lease"), Decimal(subtotal), Decimal(0), Decimal(0));
        sale->setStatusRaw(status);
        sale->setCurrency(QStringLiteral("USD"));  // shown in euros all the same
        context().insert(sale);
    }

    // Reads the rows through the model's roles, in model order, so a comparison covers order,
    // title and amount together.
    QStringList rows(const AnalyticsView& view) const
    {
        QStringList out;
        const BeatRevenueModel* model = view.model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row).data(BeatRevenueModel::TitleRole).toString() + " = "
                    + model->index(row).data(BeatRevenueModel::AmountRole).toString();
        return out;
    }

    const QLocale english { QLocale("en_US") };
};

} // namespace

TEST_F(AnalyticsViewTest, WithoutSalesTheCardShowsZeroAndTheHint)
{
    AnalyticsView view(container);
    view.setMoneyLocale(english);
    view.show();
    EXPECT_EQ(view.revenueCard()->value(), ui::money(Decimal(0), english));
    EXPECT_EQ(view.revenueCard()->title(), "Доход");
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_TRUE(view.hint()->isVisibleTo(&view));
    EXPECT_EQ(view.hint()->text(), "Добавьте продажи, чтобы увидеть статистику.");
}

TEST_F(AnalyticsViewTest, RowsFollowTheStoreInCodePointOrder)
{
    // Two sales of one beat merge into a row of 29 + 59 = 88. The unpaid beat keeps its row at
    // zero.
    addSale("Night Drive", 29);
    addSale("Night Drive", 59);
    addSale("Cold Sun", 40, QStringLiteral("Ожидает оплаты"));
    AnalyticsView view(container);
    view.setMoneyLocale(english);
    view.resize(900, 700);
    view.show();
    EXPECT_EQ(rows(view), QStringList({ "Cold Sun = €0.00", "Night Drive = €88.00" }));
    EXPECT_EQ(view.revenueCard()->value(), "€88.00");
    EXPECT_FALSE(view.hint()->isVisibleTo(&view));

    // A new sale shows once the store announces it; an empty title is the top row.
    addSale("", 10);
    ASSERT_TRUE(waitUntil([&] { return view.model()->rowCount() == 3; }));
    // The order follows the stored title, not the label shown: an empty title sorts first, while
    // its Cyrillic label would come after the Latin titles.
    EXPECT_EQ(rows(view).first(), "Без названия = €10.00");
    EXPECT_EQ(view.revenueCard()->value(), "€98.00");
    EXPECT_FALSE(saveScreenshot(view, QStringLiteral("analytics")).isEmpty());
}
