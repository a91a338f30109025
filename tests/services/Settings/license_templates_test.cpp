/*
 * Seeds license templates into a store opened in a temporary folder and checks what is stored,
 * then checks the caption of a stream limit in two locales. The fixture opens a store for each
 * test, and rows() flattens the fetched templates into plain values, so that one comparison covers
 * names, prices, limits and order. The caption cases need no store.
 */
#include "services/Settings/LicenseTemplateSet.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/AccountProbe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

struct Row {
    QString name;
    QString price;
    qint64 streams;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(ModelContext& context)
{
    std::vector<Row> out;
    for (const auto& offer : context.fetch<LicenseTemplate>())
        out.push_back({ offer->name(), decimalToText(offer->price()), offer->streamLimit() });
    return out;
}

class LicenseTemplateSetTest : public ::testing::Test {
protected:
    // Declared before the container, so destroyed after it: the fixture lets go of the store
    // before its folder is removed.
    QTemporaryDir folder;
    std::shared_ptr<ModelContainer> container = test::openAccountStore(folder.path());
    ModelContext& context = container->mainContext();
};

} // namespace

TEST_F(LicenseTemplateSetTest, SeedsTheFiveOffersOnlyIntoAnEmptyStore)
{
    EXPECT_EQ(LicenseTemplateSet::seed(context), 5);
    // Vectors compare element by element, so the order of the offers is checked too, here and
    // after the second seeding. The last two limits are the largest value a qint64 holds.
    const std::vector<Row> standard {
        { "MP3 Lease", "29", 50000 },
        { "WAV Lease", "59", 250000 },
        { "Trackout", "149", 1000000 },
        { "Unlimited", "299", 9223372036854775807LL },
        { "Exclusive", "1500", 9223372036854775807LL },
    };
    EXPECT_EQ(rows(context), standard);
    // All five carry the same flags, whatever their names: WAV Lease and Exclusive are expected
    // with MP3 alone and not exclusive.
    for (const auto& offer : context.fetch<LicenseTemplate>())
        EXPECT_TRUE(offer->includesMP3() && !offer->includesWAV() && !offer->includesStems() && !offer->isExclusive());

    // One template of any name blocks the set; with none left it comes back whole.
    for (const auto& offer : context.fetch<LicenseTemplate>())
        if (offer->name() != QLatin1String("Trackout"))
            context.remove(offer);
    EXPECT_EQ(LicenseTemplateSet::seed(context), 0);
    EXPECT_EQ(context.count<LicenseTemplate>(), 1);
    context.remove(context.fetch<LicenseTemplate>().front());
    EXPECT_EQ(LicenseTemplateSet::seed(context), 5);
    EXPECT_EQ(rows(context), standard);
}

TEST(LicenseStreamCaption, GroupsTheWholeLimitInTheLocale)
{
    const struct {
        qint64 limit;
        QLocale locale;
        QString caption;
    } cases[] = {
        { 50000, QLocale("ru_RU"), QStringLiteral("До 50\u00a0000 streams") },
        { 50000, QLocale("en_US"), QStringLiteral("До 50,000 streams") },
        { 9223372036854775807LL, QLocale("en_US"), QStringLiteral("До 9,223,372,036,854,775,807 streams") },
        { 9223372036854775807LL, QLocale("ru_RU"),
          QStringLiteral("До 9\u00a0223\u00a0372\u00a0036\u00a0854\u00a0775\u00a0807 streams") },
    };
    for (const auto& c : cases) {
        // The cases are const, so the option is set on a copy. With it, the locale alone would
        // write 50000 ungrouped, while the en_US caption must still read 50,000.
        QLocale plain = c.locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);  // the caption groups whatever the locale's options
        EXPECT_EQ(LicenseTemplateSet::streamCaption(c.limit, plain), c.caption) << c.caption.toStdString();
    }
}
