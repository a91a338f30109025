/*
 * Checks how a credit travels as a CloudCredit record: built from a stored credit, inserted into
 * another store and read back equal. Two of the tests reopen the store before reading, so that
 * they see what was saved and not the objects still in memory. Links follow their credit in a
 * known order, and links owned by something else stay out.
 */
#include "workspace_fixture.h"

#include "services/Cloud/CloudCredit.h"
#include "services/Cloud/CloudWorkspace.h"

#include <gtest/gtest.h>

using namespace zd;
using zd::test::TemporaryStore;

namespace {

// Builds a link that belongs to nothing yet, with a fixed id and creation time so that its place
// in the order is known. The id must be a well-formed UUID, as QUuid::fromString gives a null id
// for other text.
std::shared_ptr<AssetLink> link(const char* id, const char* title, double createdAt)
{
    auto made = AssetLink::create(QString::fromUtf8(title), QStringLiteral("https://example.org/") + QString::fromUtf8(title));
    made->setId(QUuid::fromString(QString::fromUtf8(id)));
    made->setCreatedAt(Timestamp { createdAt });
    return made;
}

} // namespace

TEST(CreditRecord, CarriesItsLinksSortedAndComesBackTheSame)
{
    TemporaryStore store;
    ModelContext& context = store.context();
    auto credit = Credit::create(QStringLiteral("Трек"));
    credit->setRole(QString());
    // The fraction .25 is exact in a double, so the comparison at the end can demand equality;
    // rounding to a whole number on the way would lose it.
    credit->setCreatedAt(Timestamp { 1690000000000.25 });
    // Made in the order C, A, B with times 3, 1, 2. Ids and times both sort to A, B, C, while
    // sorting by title would put "вторая" first.
    for (const auto& made : { link("CCCCCCCC-0000-4000-8000-000000000000", "третья", 3),
                              link("AAAAAAAA-0000-4000-8000-000000000000", "первая", 1),
                              link("BBBBBBBB-0000-4000-8000-000000000000", "вторая", 2) })
        made->setCredit(credit);
    context.insert(credit);
    context.save();

    const CloudCredit record(*credit);
    ASSERT_EQ(record.links.size(), 3u);
    EXPECT_EQ(record.links[0].title, QStringLiteral("первая"));
    EXPECT_EQ(record.links[1].title, QStringLiteral("вторая"));
    EXPECT_EQ(record.links[2].title, QStringLiteral("третья"));
    EXPECT_FALSE(record.releaseDate.has_value());
    EXPECT_FALSE(record.toJson().contains("releaseDate"));

    // Inserted from a record whose links come in another order, into another store.
    CloudCredit shuffled = record;
    // Turns A, B, C into C, B, A. The final comparison holds only if a record built from the
    // stored credit puts its links in order again.
    std::swap(shuffled.links[0], shuffled.links[2]);
    TemporaryStore other;
    shuffled.insert(other.context());
    other.context().save();

    const auto credits = other.reopen().fetch<Credit>();
    ASSERT_EQ(credits.size(), 1u);
    EXPECT_EQ(credits.front()->role(), QString());   // not the default "Producer"
    EXPECT_FALSE(credits.front()->releaseDate().has_value());
    EXPECT_EQ(credits.front()->links().size(), 3u);
    EXPECT_EQ(CloudCredit(*credits.front()), record);
}

TEST(CreditRecord, LinksOfOtherItemsNeverTravel)
{
    TemporaryStore store;
    ModelContext& context = store.context();
    auto credit = Credit::create(QStringLiteral("Трек"));
    auto creditLink = AssetLink::create(QStringLiteral("Релиз"), QStringLiteral("https://example.org/release"));
    creditLink->setCredit(credit);
    auto loop = Loop::create(QStringLiteral("Луп"), std::nullopt);
    auto loopLink = AssetLink::create(QStringLiteral("Луп"), QStringLiteral("https://example.org/loop"));
    loopLink->setLoop(loop);
    context.insert(credit);
    context.insert(loop);
    context.save();

    const CloudWorkspace captured = CloudWorkspace::capture(context);
    ASSERT_TRUE(captured.credits);
    ASSERT_EQ(captured.credits->size(), 1u);
    ASSERT_EQ(captured.credits->front().links.size(), 1u);
    EXPECT_EQ(captured.credits->front().links.front().url, QStringLiteral("https://example.org/release"));
    // Searches the whole encoded workspace, so the loop's link cannot slip in through another part
    // of it.
    EXPECT_FALSE(captured.encoded().contains("example.org/loop"));
}

TEST(CreditRecord, IdsThatAreNoUuidGetNewOnes)
{
    CloudCredit record;
    // Text that is no UUID parses to a null id. Kept as it is, it would give every such record the
    // same id, so both the credit and its link need fresh ones.
    record.id = QStringLiteral("credit-1");
    record.trackTitle = QStringLiteral("Трек");
    record.links.push_back({ QStringLiteral("link-1"), QStringLiteral("Ссылка"), QStringLiteral("x"), 0 });
    TemporaryStore store;
    record.insert(store.context());
    store.context().save();

    const auto credits = store.reopen().fetch<Credit>();
    ASSERT_EQ(credits.size(), 1u);
    EXPECT_FALSE(credits.front()->id().isNull());
    ASSERT_EQ(credits.front()->links().size(), 1u);
    EXPECT_FALSE(credits.front()->links().front()->id().isNull());
}
