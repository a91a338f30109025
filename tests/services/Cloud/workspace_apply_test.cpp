/*
 * Applies decoded workspace documents to a temporary store and checks what is replaced, kept,
 * normalised or rolled back. Most tests reopen the store before looking, so they see what reached
 * the file and not objects left in memory. Where a whole workspace should match, it is captured
 * again and its encoded bytes are compared with the fixture, which catches a change in any member
 * the document carries. Beats and their links are not part of the document, so they serve to show
 * that applying one leaves the rest of the library alone.
 */
#include "workspace_fixture.h"

#include "services/Cloud/CloudWorkspace.h"
#include "store/StoreError.h"

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zd;
using zd::test::TemporaryStore;
using zd::test::workspaceFixture;

namespace {

using Json = nlohmann::json;

// Works on top-level members only. A key that is not there leaves the content as it was, so a
// misspelt key would quietly test the full document.
QByteArray withoutMember(const QByteArray& document, const char* key)
{
    Json json = Json::parse(document.toStdString());
    json.erase(key);
    return QByteArray::fromStdString(json.dump());
}

// Adds the top-level member or overwrites the one already there.
QByteArray withMember(const QByteArray& document, const char* key, const Json& value)
{
    Json json = Json::parse(document.toStdString());
    json[key] = value;
    return QByteArray::fromStdString(json.dump());
}

// A credit with two links, and a beat with a link of its own, saved.
struct LibraryWithLinks {
    // The pointers are kept so that a test can ask the very objects it inserted, through
    // isDeleted(), what applying a document did to them.
    std::shared_ptr<Credit> credit;
    std::shared_ptr<AssetLink> creditLink;
    std::shared_ptr<AssetLink> secondCreditLink;
    std::shared_ptr<Beat> beat;
    std::shared_ptr<AssetLink> beatLink;

    explicit LibraryWithLinks(ModelContext& context)
    {
        credit = Credit::create(QStringLiteral("Локальный трек"));
        creditLink = AssetLink::create(QStringLiteral("YouTube"), QStringLiteral("https://video.example/1"));
        creditLink->setCredit(credit);
        secondCreditLink = AssetLink::create(QStringLiteral("Apple"), QStringLiteral("https://music.example/1"));
        secondCreditLink->setCredit(credit);
        beat = Beat::create(QStringLiteral("Бит"), 140, QStringLiteral("A min"), QStringLiteral("Drill"), std::nullopt);
        beatLink = AssetLink::create(QStringLiteral("Черновик"), QStringLiteral("https://drive.example/beat"));
        beatLink->setBeat(beat);
        // Only the credit and the beat are inserted. The three links reach the store through the
        // owner set on each, and the tests count on finding them there.
        context.insert(credit);
        context.insert(beat);
        context.save();
    }
};

} // namespace

// A missing "credits" member and an empty list mean different things: missing leaves credits and
// their links untouched, while contacts and tasks are still replaced by the document's.
TEST(WorkspaceApply, DocumentWithoutCreditsKeepsTheStoresCredits)
{
    TemporaryStore store;
    LibraryWithLinks library(store.context());
    const QByteArray withoutCredits = withoutMember(workspaceFixture, "credits");

    CloudWorkspace::decode(withoutCredits).apply(store.context());

    // Nothing calls save() between apply and reopen, so apply itself has to write its result to
    // the file.
    ModelContext& context = store.reopen();
    ASSERT_EQ(context.fetch<Credit>().size(), 1u);
    EXPECT_EQ(context.fetch<Credit>().front()->links().size(), 2u);
    // Two links of the credit and one of the beat, all from before the document was applied.
    EXPECT_EQ(context.fetch<AssetLink>().size(), 3u);
    EXPECT_EQ(context.fetch<Contact>().size(), 2u);
    EXPECT_EQ(context.fetch<ProducerTask>().size(), 2u);
}

// A list that is present but empty is an instruction to delete. The links of a deleted credit go
// with it; a link owned by a beat has to survive with its owner intact.
TEST(WorkspaceApply, EmptyCreditListRemovesCreditsAndTheirLinksOnly)
{
    TemporaryStore store;
    LibraryWithLinks library(store.context());

    CloudWorkspace::decode(withMember(workspaceFixture, "credits", Json::array())).apply(store.context());

    EXPECT_TRUE(library.credit->isDeleted());
    EXPECT_TRUE(library.creditLink->isDeleted());
    ModelContext& context = store.reopen();
    EXPECT_TRUE(context.fetch<Credit>().empty());
    const auto links = context.fetch<AssetLink>();
    // Three links before, less the credit's two. The count is asserted because the lines below
    // read the first element.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front()->url(), QStringLiteral("https://drive.example/beat"));
    ASSERT_TRUE(links.front()->beat());
    EXPECT_EQ(links.front()->beat()->title(), QStringLiteral("Бит"));
}

TEST(WorkspaceApply, DocumentCreditsReplaceTheStoresCredits)
{
    TemporaryStore store;
    LibraryWithLinks library(store.context());

    CloudWorkspace::decode(workspaceFixture).apply(store.context());

    ModelContext& context = store.reopen();
    // The local credit is gone, and both credits in the store are the fixture's: one with two
    // links, one with none.
    EXPECT_EQ(context.fetch<Credit>().size(), 2u);
    EXPECT_EQ(context.fetch<AssetLink>().size(), 3u);   // the document's two and the beat's one
    const CloudWorkspace captured = CloudWorkspace::capture(context);
    // Equal bytes also show that the beat and its link, still in the store, stay out of the
    // captured document.
    EXPECT_EQ(captured.encoded(), workspaceFixture);
}

TEST(WorkspaceApply, ReplacesEveryContactAndTaskAndComment)
{
    TemporaryStore store;
    ModelContext& context = store.context();
    auto old = Contact::create(QStringLiteral("Старый"), ContactKind::Producer, QString(), QString(), LeadStatus::Vip);
    // Never inserted by itself: the comment hangs on the old contact and must be deleted along
    // with it.
    auto oldComment = LeadComment::create(QStringLiteral("старый комментарий"), old);
    context.insert(old);
    context.insert(ProducerTask::create(QStringLiteral("Старая задача"), Timestamp::now()));
    context.save();

    CloudWorkspace::decode(workspaceFixture).apply(context);

    EXPECT_TRUE(old->isDeleted());
    EXPECT_TRUE(oldComment->isDeleted());
    EXPECT_EQ(CloudWorkspace::capture(store.reopen()).encoded(), workspaceFixture);
    // Asks store.context() anew, because reopen() above destroyed the container that the local
    // reference came from. The two comments are the fixture's, both on its first contact; the old
    // one is gone.
    EXPECT_EQ(store.context().fetch<LeadComment>().size(), 2u);
}

// What a document from elsewhere may look like, and what the store makes of it.
TEST(WorkspaceApply, NormalisesDocumentsFromElsewhere)
{
    // Breaks the canonical form in several ways at once: ids out of order, in lower case, in
    // braces, repeated or not UUIDs at all; comments in reverse order; no "credits" or
    // "schemaVersion"; and a task without its optional members.
    const QByteArray document = R"({"contacts":[
        {"id":"ffffffff-0000-4000-8000-000000000002","name":"Б","realName":"","email":"","instagram":"","country":"",
         "city":"","genre":"","notes":"","tags":"","kindRaw":"Группа","typeRaw":"","statusRaw":"","contactChannelsJSON":"",
         "leadScore":0,"createdAt":0,"comments":[
            {"id":"не uuid","text":"второй","createdAt":2},
            {"id":"00000000-0000-4000-8000-000000000001","text":"первый","createdAt":1}]},
        {"id":"{AAAAAAAA-0000-4000-8000-000000000001}","name":"В скобках","realName":"","email":"","instagram":"",
         "country":"","city":"","genre":"","notes":"","tags":"","kindRaw":"","typeRaw":"","statusRaw":"",
         "contactChannelsJSON":"","leadScore":0,"createdAt":0,"comments":[]},
        {"id":"11111111-0000-4000-8000-000000000000","name":"А","realName":"","email":"","instagram":"","country":"",
         "city":"","genre":"","notes":"","tags":"","kindRaw":"","typeRaw":"","statusRaw":"","contactChannelsJSON":"",
         "leadScore":0,"createdAt":0,"comments":[]},
        {"id":"11111111-0000-4000-8000-000000000000","name":"А-дубль","realName":"","email":"","instagram":"",
         "country":"","city":"","genre":"","notes":"","tags":"","kindRaw":"","typeRaw":"","statusRaw":"",
         "contactChannelsJSON":"","leadScore":0,"createdAt":0,"comments":[]}],
        "tasks":[{"id":"22222222-0000-4000-8000-000000000000","title":"Без необязательных","dueDate":5,
                  "isCompleted":false,"isRecurring":false}]})";
    TemporaryStore store;
    CloudWorkspace::decode(document).apply(store.context());
    const CloudWorkspace captured = CloudWorkspace::capture(store.reopen());

    // None of the four leads is dropped or merged, whatever its id looks like.
    ASSERT_EQ(captured.contacts.size(), 4u);
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    EXPECT_TRUE(std::is_sorted(captured.contacts.begin(), captured.contacts.end(), byId));
    // Finds a lead by name, since ids may be rewritten and sorting moves positions. It gives the
    // end iterator when there is no such lead.
    const auto named = [&](const QString& name) {
        return std::find_if(captured.contacts.begin(), captured.contacts.end(), [&](const CloudLead& lead) { return lead.name == name; });
    };
    // Two leads with one id become two contacts with that id, in the order they were stored.
    ASSERT_NE(named(QStringLiteral("А")), captured.contacts.end());
    EXPECT_EQ(named(QStringLiteral("А"))->id, QStringLiteral("11111111-0000-4000-8000-000000000000"));
    EXPECT_EQ(named(QStringLiteral("А-дубль"))->id, QStringLiteral("11111111-0000-4000-8000-000000000000"));
    // Both iterators point into one vector, so this compares positions. The ids are equal and
    // cannot decide the order.
    EXPECT_LT(named(QStringLiteral("А")), named(QStringLiteral("А-дубль")));
    const auto lowerCaseLead = named(QStringLiteral("Б"));
    ASSERT_NE(lowerCaseLead, captured.contacts.end());
    // The document has this id in lower case; capture gives it in upper case, the same UUID
    // otherwise.
    EXPECT_EQ(lowerCaseLead->id, QStringLiteral("FFFFFFFF-0000-4000-8000-000000000002"));
    EXPECT_EQ(lowerCaseLead->kindRaw, QStringLiteral("Группа"));
    // A braced id is no UUID in the wire's sense and gets a new one.
    const auto braced = named(QStringLiteral("В скобках"));
    ASSERT_NE(braced, captured.contacts.end());
    EXPECT_NE(braced->id, QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
    // The new id is not predictable, so the test asks only that it parses as a UUID and is not the
    // braced one with its braces removed.
    EXPECT_TRUE(wire::parseUuid(braced->id).has_value());

    // The comments stay with the lead they were nested in; the one without a UUID got a new id.
    ASSERT_EQ(lowerCaseLead->comments.size(), 2u);
    for (const CloudComment& comment : lowerCaseLead->comments) {
        EXPECT_TRUE(wire::parseUuid(comment.id).has_value());
        EXPECT_NE(comment.id, QStringLiteral("не uuid"));
    }
    // The document lists "второй" before "первый". One of the two ids is newly made, so which
    // comment comes first is unknown and only the ordering by id can be checked.
    EXPECT_TRUE(std::is_sorted(lowerCaseLead->comments.begin(), lowerCaseLead->comments.end(), byId));

    ASSERT_EQ(captured.tasks.size(), 1u);
    // Values that stand in for absent members: empty notes and contact, priority 1 and no reminder
    // as -1. An empty and a null QString compare equal, so either passes.
    EXPECT_EQ(captured.tasks[0].notes, QString());
    EXPECT_EQ(captured.tasks[0].contactID, QString());
    EXPECT_EQ(captured.tasks[0].priority, 1);
    EXPECT_EQ(captured.tasks[0].reminderMinutes, -1);
    // The comparison holds only for a list that is present and empty. Capture writes a credits
    // list even though the document applied had none.
    EXPECT_EQ(captured.credits, std::vector<CloudCredit> {});
    EXPECT_EQ(captured.schemaVersion, 2);
}

// A failed apply must not leave half a workspace in the context for autosave to store later.
TEST(WorkspaceApply, FailedApplyRollsBackToTheSavedStore)
{
    struct Case {
        const char* refusingType;   // inserts into this type's table fail
    };
    // One run refuses a lead's own table, the other the table of a credit's links, so the failure
    // strikes in different parts of the document.
    for (const Case& c : { Case { "Contact" }, Case { "AssetLink" } }) {
        SCOPED_TRACE(c.refusingType);
        TemporaryStore store;
        ModelContext& context = store.context();
        CloudWorkspace::decode(workspaceFixture).apply(context);
        auto beat = Beat::create(QStringLiteral("Бит"), 90, QString(), QString(), std::nullopt);
        context.insert(beat);
        context.save();
        // Left unsaved on purpose: the pending edit must outlive a rollback that throws away the
        // document's changes.
        beat->setTitle(QStringLiteral("Переименован, не сохранён"));

        const EntityInfo& refusing = *librarySchema().find(c.refusingType);
        // A temporary trigger belongs to the connection that made it, so it must be created
        // through the container's own database, and it is gone after reopen(). RAISE(ABORT) undoes
        // just the failing statement and leaves the transaction open, so undoing earlier writes is
        // up to apply.
        store.container().database().exec(
            QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(ModelContainer::tableName(refusing))
                .toStdString());

        // One lead and one credit with one link, so whichever table refuses inserts, the document
        // has a row for it.
        CloudWorkspace incoming;
        CloudLead lead;
        lead.id = QStringLiteral("33333333-0000-4000-8000-000000000000");
        lead.name = QStringLiteral("Новый");
        incoming.contacts.push_back(lead);
        incoming.credits = std::vector<CloudCredit>(1);
        incoming.credits->front().links.resize(1);
        EXPECT_THROW(incoming.apply(context), StoreError);

        // The renamed beat is no longer pending either, though it is found in the file below. It
        // must therefore have been stored apart from the document's changes, before they were
        // undone.
        EXPECT_FALSE(context.hasChanges());
        EXPECT_EQ(CloudWorkspace::capture(context).encoded(), workspaceFixture);
        // Does what a later autosave would do. Any remnant of the failed document still in the
        // context would now reach the file and show in the capture after reopening.
        context.save();
        ModelContext& reopened = store.reopen();
        EXPECT_EQ(CloudWorkspace::capture(reopened).encoded(), workspaceFixture);
        // The edit the user had pending when the document arrived is kept.
        ASSERT_EQ(reopened.fetch<Beat>().size(), 1u);
        EXPECT_EQ(reopened.fetch<Beat>().front()->title(), QStringLiteral("Переименован, не сохранён"));
    }
}
