/*
 * Tests that the result of a credit lookup goes to the right credit or nowhere. A test takes a
 * ticket from begin, changes something while the lookup would be running, and hands the ticket to
 * finish, which returns the credit to write to or null. The fixture signs one account in on a
 * store in a temporary folder and builds the guard on that account.
 */
#include "support/AccountProbe.h"

#include "services/Cloud/CreditLookupGuard.h"
#include "store/ModelContext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;

namespace {

class CreditLookupGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = test::openAccountStore(dir.path());
        CloudAccountTestProbe::signIn(account, store);
        credit = Credit::create(QStringLiteral("Night Drive"));
        context().insert(credit);
        // The save matters to the table test below: its rollback between cases goes back to this
        // state, and an insert never saved would be undone too.
        context().save();
    }
    ModelContext& context() { return store->mainContext(); }

    // Declared first and so destroyed last: the folder goes only after the guard, the credit, the
    // store and the account.
    QTemporaryDir dir;
    CloudAccount account { CloudAccount::Environment {} };
    std::shared_ptr<ModelContainer> store;
    std::shared_ptr<Credit> credit;
    CreditLookupGuard guard { account };
};

} // namespace

TEST_F(CreditLookupGuardTest, OnlyTheNewestLookupOfACreditWrites)
{
    const auto first = guard.begin(*credit);
    const auto second = guard.begin(*credit);
    // Null although it finishes first: the second begin has already overtaken this ticket.
    EXPECT_EQ(guard.finish(first), nullptr);
    EXPECT_EQ(guard.finish(second), credit);

    // Answers in the other order: the older one, arriving last, is still dropped.
    const auto older = guard.begin(*credit);
    const auto newer = guard.begin(*credit);
    EXPECT_EQ(guard.finish(newer), credit);
    EXPECT_EQ(guard.finish(older), nullptr);

    // Another credit's lookups do not overtake this one's.
    auto other = Credit::create(QStringLiteral("Other"));
    context().insert(other);
    const auto mine = guard.begin(*credit);
    const auto theirs = guard.begin(*other);
    EXPECT_EQ(guard.finish(theirs), other);
    EXPECT_EQ(guard.finish(mine), credit);
}

TEST_F(CreditLookupGuardTest, DropsResultsWhenTheCreditOrTheAccountMovedOn)
{
    const struct {
        const char* name;
        std::function<void()> meanwhile;
    } cases[] = {
        { "credit deleted", [this] { context().remove(credit); } },
        { "new generation", [this] { CloudAccountTestProbe::renewGeneration(account); } },
        { "signed out", [this] { CloudAccountTestProbe::signOut(account); } },
        { "another store opened",
          [this] { CloudAccountTestProbe::signIn(account, test::openAccountStore(dir.path(), QStringLiteral("Other.store"))); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the account back on the first store after a sign-out or a switch; the rollback then
        // restores the credit that the first case removed.
        CloudAccountTestProbe::signIn(account, store);
        context().rollback();
        ASSERT_FALSE(credit->isDeleted());
        const auto ticket = guard.begin(*credit);
        c.meanwhile();
        EXPECT_EQ(guard.finish(ticket), nullptr);
    }
}

// A sync takes the server's copy by deleting the credits and inserting them again: the result
// goes to the record that now carries the credit's id.
TEST_F(CreditLookupGuardTest, FindsTheCreditAgainByItsIdAfterASyncReplacedIt)
{
    const auto ticket = guard.begin(*credit);
    context().remove(credit);
    auto replaced = Credit::create(QStringLiteral("Night Drive"));
    // The id ties the new object to the ticket, and the result is this object, not the removed
    // one.
    replaced->setId(credit->id());
    context().insert(replaced);
    EXPECT_EQ(guard.finish(ticket), replaced);
}
