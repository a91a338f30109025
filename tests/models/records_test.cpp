/*
 * Checks how the record classes behave in memory: how stored raw text reads as enums, how sale
 * totals and revenue come out, what a fresh record holds, and how linked records keep both sides
 * in step. The parameterised suites feed one small struct per case to a shared test body, while
 * the plain tests build records through `create` and read them back through getters. Each test
 * makes its own records and opens no store, so no test depends on another having run.
 */
#include "models/LeadGeneratorModels.h"
#include "models/Models.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The raw text is a UTF-8 literal, so the test must convert it with fromUtf8; a Latin-1 conversion
// would split each Cyrillic letter into two characters and nothing would match.
struct KindCase {
    const char* raw;
    ContactKind expected;
};

class ContactKindReading : public ::testing::TestWithParam<KindCase> { };

TEST_P(ContactKindReading, OnlyTheExactProducerTextReadsAsProducer)
{
    // The contact starts as Artist, so the Producer case can pass only if the raw text was stored
    // and read back.
    auto contact = Contact::create(QStringLiteral("A"), ContactKind::Artist, {}, {}, LeadStatus::New);
    contact->setKindRaw(QString::fromUtf8(GetParam().raw));
    EXPECT_EQ(contact->kind(), GetParam().expected) << GetParam().raw;
}

// Matching neither trims nor folds case: a lower-case first letter, a trailing space or the
// English word all read as Artist, the fallback for unmatched text.
INSTANTIATE_TEST_SUITE_P(Records, ContactKindReading,
    ::testing::Values(KindCase { "Продюсер", ContactKind::Producer }, KindCase { "продюсер", ContactKind::Artist },
                      KindCase { "Продюсер ", ContactKind::Artist }, KindCase { "", ContactKind::Artist },
                      KindCase { "Артист", ContactKind::Artist }, KindCase { "Producer", ContactKind::Artist }));

struct StatusCase {
    const char* raw;
    LeadStatus expected;
};

class LeadStatusReading : public ::testing::TestWithParam<StatusCase> { };

TEST_P(LeadStatusReading, MatchesRawValuesExactlyElseNew)
{
    auto contact = Contact::create(QStringLiteral("A"), ContactKind::Artist, {}, {}, LeadStatus::New);
    contact->setStatusRaw(QString::fromUtf8(GetParam().raw));
    EXPECT_EQ(contact->leadStatus(), GetParam().expected) << GetParam().raw;
}

// One capital decides the result: "Follow up" is a status, while "Follow Up" falls back to New.
// The fallback is silent, so changing a raw value would turn contacts stored with the old text
// into New.
INSTANTIATE_TEST_SUITE_P(Records, LeadStatusReading,
    ::testing::Values(StatusCase { "Follow up", LeadStatus::FollowUp }, StatusCase { "Follow Up", LeadStatus::New },
                      StatusCase { "Deposit", LeadStatus::Deposit }, StatusCase { "deposit", LeadStatus::New },
                      StatusCase { "new", LeadStatus::New }, StatusCase { "High potential", LeadStatus::HighPotential },
                      StatusCase { "High Potential", LeadStatus::New }, StatusCase { "", LeadStatus::New }));

TEST(Records, DiscoveredTypeFallsBackToUnknown)
{
    // One lead serves all the cases, so the lower-case text coming right after a successful
    // Beatmaker also shows that a failed match gives Unknown and does not keep the previous type.
    auto lead = GeneratedLead::create(QStringLiteral("x"), LeadProvider::File, QStringLiteral("id"));
    const std::vector<std::pair<const char*, DiscoveredLeadType>> cases {
        { "", DiscoveredLeadType::Unknown }, { "Битмейкер", DiscoveredLeadType::Beatmaker },
        { "битмейкер", DiscoveredLeadType::Unknown }, { "Лейбл", DiscoveredLeadType::Label } };
    for (const auto& [raw, expected] : cases) {
        lead->setTypeRaw(QString::fromUtf8(raw));
        EXPECT_EQ(lead->type(), expected) << raw;
    }
}

TEST(Records, EnumCaseListsKeepDeclarationOrder)
{
    const auto statuses = allCases<LeadStatus>();
    // Fatal on purpose: front() and back() below are undefined on an empty list. Adding or
    // removing a status means updating this count.
    ASSERT_EQ(statuses.size(), 11u);
    EXPECT_EQ(statuses.front(), LeadStatus::New);
    EXPECT_EQ(statuses.back(), LeadStatus::Deposit);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(allCases<ContactKind>(), (std::vector { ContactKind::Artist, ContactKind::Producer }));
    EXPECT_EQ(rawValue(SaleStatus::Completed), QStringLiteral("Завершено"));
    EXPECT_EQ(rawValue(BeatStatus::Exclusive), QStringLiteral("Продан эксклюзивно"));
    // Here a failed match gives an empty optional; the record getters tested above answer with a
    // default value instead.
    EXPECT_FALSE(fromRawValue<BeatStatus>(QStringLiteral("готов")).has_value());
}

// Amounts are held as text so that Decimal parses them exactly; a double could not hold 99.99 or
// 0.1.
struct TotalCase {
    const char* subtotal;
    const char* discount;
    const char* taxRate;
    const char* total;
};

class SaleTotal : public ::testing::TestWithParam<TotalCase> { };

// The discount comes off first, the result is held at zero or above, and then the tax percentage
// is applied: (100 - 20) * 1.20 = 96. The floor applies before tax and not to the total, so a
// discount of 150 gives 0 while a tax rate of -150 gives 100 * -0.5 = -50.
TEST_P(SaleTotal, IsExactDecimalArithmetic)
{
    const auto& c = GetParam();
    auto sale = Sale::create({}, {}, QStringLiteral("WAV"), Decimal(c.subtotal), Decimal(c.discount), Decimal(c.taxRate));
    // Comparing text also fixes the formatting: 96 must print without trailing zeros, and 118.9881
    // must keep all four decimals.
    EXPECT_EQ(decimalToText(sale->total()), QString::fromLatin1(c.total))
        << c.subtotal << " " << c.discount << " " << c.taxRate;
}

INSTANTIATE_TEST_SUITE_P(Records, SaleTotal,
    ::testing::Values(TotalCase { "100", "20", "20", "96" }, TotalCase { "100", "150", "20", "0" },
                      TotalCase { "100", "100", "20", "0" }, TotalCase { "100", "0", "-150", "-50" },
                      TotalCase { "99.99", "0", "19", "118.9881" }, TotalCase { "-50", "0", "10", "0" },
                      TotalCase { "100", "-10", "0", "110" }, TotalCase { "100", "0", "-100", "0" },
                      TotalCase { "0.1", "0", "0.1", "0.1001" }));

TEST(Records, RevenueCountsOnlyPaidAndCompleted)
{
    // Discount and tax are zero, so each sale's total equals its amount and the sums below can be
    // read straight off the arguments.
    auto make = [](const char* status, int amount) {
        auto sale = Sale::create({}, {}, QStringLiteral("WAV"), Decimal(amount), Decimal(0), Decimal(0));
        sale->setStatusRaw(QString::fromUtf8(status));
        return sale;
    };
    EXPECT_EQ(SalesCalculator::revenue({}), Decimal(0));
    // 100 + 50 = 150: the partly paid 80 is left out, and the refunded 30 is ignored, not
    // subtracted.
    EXPECT_EQ(SalesCalculator::revenue({ make("Оплачено", 100), make("Завершено", 50), make("Частично оплачено", 80),
                                         make("Возврат", 30) }),
              Decimal(150));
    // Status text is matched exactly here too, so wrong case, a trailing space, English or empty
    // text adds nothing.
    EXPECT_EQ(SalesCalculator::revenue({ make("оплачено", 100), make("Оплачено ", 100), make("Paid", 100), make("", 100) }),
              Decimal(0));
}

TEST(Records, InitialisersSetOnlyTheirArgumentsOverTheDefaults)
{
    auto contact = Contact::create(QStringLiteral("N"), ContactKind::Producer, QStringLiteral("e@x"), QStringLiteral("trap"),
                                   LeadStatus::Vip);
    EXPECT_EQ(contact->kindRaw(), QStringLiteral("Продюсер"));
    EXPECT_EQ(contact->statusRaw(), QStringLiteral("VIP"));
    EXPECT_EQ(contact->typeRaw(), QStringLiteral("Не определено"));
    EXPECT_EQ(contact->leadScore(), 50);
    // The default is an empty JSON array here, but an empty object for a lead's contact sources
    // below; code reading either must expect that shape.
    EXPECT_EQ(contact->contactChannelsJSON(), QStringLiteral("[]"));
    EXPECT_FALSE(contact->lastContact().has_value());

    auto sale = Sale::create(QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("WAV"), Decimal(100), Decimal(0), Decimal(0));
    EXPECT_EQ(sale->statusRaw(), QStringLiteral("Оплачено"));
    EXPECT_EQ(sale->currency(), QStringLiteral("EUR"));
    EXPECT_EQ(sale->source(), QStringLiteral("VELMORA CRM"));

    auto license = BeatLicense::create(QStringLiteral("Exclusive"), Decimal(1500), nullptr, true);
    EXPECT_TRUE(license->isActive());
    EXPECT_EQ(license->streamLimit(), 250000);
    EXPECT_TRUE(license->includesMP3() && license->includesWAV() && !license->includesStems());
    EXPECT_EQ(license->beat(), nullptr);

    auto tpl = LicenseTemplate::create(QStringLiteral("Basic"), Decimal(29), 1000);
    EXPECT_TRUE(tpl->includesMP3() && !tpl->includesWAV() && !tpl->isExclusive());

    auto lead = GeneratedLead::create(QStringLiteral("L"), LeadProvider::File, QStringLiteral("x"));
    EXPECT_EQ(lead->providerRaw(), QStringLiteral("Файл"));
    EXPECT_EQ(lead->activityRaw(), QStringLiteral("Недостаточно данных"));
    EXPECT_EQ(lead->contactSourcesJSON(), QStringLiteral("{}"));
    EXPECT_FALSE(lead->followers().has_value() || lead->crmContactID().has_value());

    auto session = LeadSearchSession::create(LeadProvider::YouTube, QStringLiteral("Радар артистов"), QStringLiteral("q"), {});
    EXPECT_EQ(session->stateRaw(), QStringLiteral("Выполняется"));
    // QString treats null and empty as equal, so either would pass.
    EXPECT_EQ(LeadBlacklistEntry::create(LeadProvider::YouTube, QStringLiteral("c"), QStringLiteral("n"))->reason(), QString());

    auto task = ProducerTask::create(QStringLiteral("t"), Timestamp { 5 });
    EXPECT_EQ(task->priority(), 1);
    EXPECT_EQ(task->reminderMinutes(), -1);

    auto kit = DrumKit::create(QStringLiteral("Kit"));
    EXPECT_EQ(kit->copyrightYear(), QDate::currentDate().year());
    EXPECT_EQ(kit->version(), QStringLiteral("1.0"));
    EXPECT_EQ(Credit::create(QStringLiteral("T"))->role(), QStringLiteral("Producer"));
    EXPECT_EQ(MusicProject::create(QStringLiteral("P"), std::nullopt)->status(), QStringLiteral("В работе"));
}

TEST(Records, NewRecordsGetTheirOwnIds)
{
    auto a = Contact::create({}, ContactKind::Artist, {}, {}, LeadStatus::New);
    auto b = Contact::create({}, ContactKind::Artist, {}, {}, LeadStatus::New);
    // Both contacts were created with identical arguments, so the difference must come from the
    // generated id. The null check is still needed, since the inequality would also hold if just
    // one id were null.
    EXPECT_NE(a->id(), b->id());
    EXPECT_FALSE(a->id().isNull());
}

TEST(Records, InverseLinksStayInStepWithoutAStore)
{
    auto beat = Beat::create(QStringLiteral("B"), 120, QStringLiteral("C min"), {}, std::nullopt);
    // Passing the beat to `create` is enough to put the trackout in the beat's list; no separate
    // append is made.
    auto trackout = Trackout::create(QStringLiteral("kick.wav"), QStringLiteral("/x/kick.wav"), beat);
    EXPECT_EQ(beat->trackouts().size(), 1u);
    EXPECT_EQ(trackout->category(), QStringLiteral("Other"));

    auto credit = Credit::create(QStringLiteral("Song"));
    auto link = AssetLink::create(QStringLiteral("Spotify"), QStringLiteral("https://x"));
    link->setCredit(credit);
    ASSERT_EQ(credit->links().size(), 1u);
    EXPECT_EQ(credit->links().front(), link);
    credit->appendLink(link); // a list holds a record at most once
    EXPECT_EQ(credit->links().size(), 1u);

    auto kit = DrumKit::create(QStringLiteral("K"));
    auto sample = DrumSample::create(QStringLiteral("s"), QStringLiteral("/s.wav"), nullptr);
    EXPECT_EQ(sample->kit(), nullptr);
    // The link works from the list side as well: appending sets the sample's kit, which was null
    // until now.
    kit->appendSample(sample);
    EXPECT_EQ(sample->kit(), kit);
    // A link can belong to a kit and a credit at once, and clearing the credit removes it from
    // that list alone.
    link->setDrumKit(kit);
    link->setCredit(nullptr);
    EXPECT_TRUE(credit->links().empty());
    EXPECT_EQ(kit->links().size(), 1u);
}

} // namespace
