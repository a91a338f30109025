/*
 * Checks the JSON form of a workspace: what CloudWorkspace encodes, what its decoder accepts or
 * refuses, and how the same document travels inside server replies and through a store. Many of
 * the tests change one member of workspaceFixture through fixtureWith and look at what decoding
 * makes of it. The store tests go through decode, apply and capture, then read again from a
 * reopened store. Results are mostly compared as bytes, because SyncState's digest is taken over
 * the encoded bytes and one workspace must not have two encodings.
 */
#include "workspace_fixture.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/SyncState.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zd;
using zd::test::TemporaryStore;
using zd::test::workspaceFixture;

namespace {

using Json = nlohmann::json;

// Compact dump without white space. Json keeps object keys sorted, so this is also the layout that
// encoded() has to produce.
QByteArray bytes(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// The fixture with one member replaced (or removed, when `value` is discarded).
QByteArray fixtureWith(const char* pointer, const Json& value)
{
    // Parsed anew on each call, so a change made for one case never reaches the next.
    Json document = Json::parse(workspaceFixture.toStdString());
    // Digits in the pointer index an array: "/contacts/0/leadScore" is leadScore of the first
    // contact. Assigning through a pointer to a key that is not there, such as "/user", adds it.
    const Json::json_pointer at(pointer);
    // Erasing goes through the parent with the last part as a key, which works only for members of
    // an object; asking to remove an array element this way would throw.
    if (value.is_discarded())
        document[at.parent_pointer()].erase(at.back());
    else
        document[at] = value;
    return bytes(document);
}

// Null cannot mark a removal, since null is itself a value under test. In the traces this one
// prints as "<discarded>".
const Json removed = Json(Json::value_t::discarded);

QDateTime utc(double milliseconds)
{
    return Timestamp { milliseconds }.toDateTime().toUTC();
}

} // namespace

TEST(WorkspaceFormat, EmptyStoreEncodesToEmptyListsAndSchemaVersion)
{
    TemporaryStore store;
    // Empty lists are written as [] instead of being left out, and the keys come in alphabetical
    // order.
    EXPECT_EQ(CloudWorkspace::capture(store.context()).encoded(),
              QByteArray(R"({"contacts":[],"credits":[],"schemaVersion":2,"tasks":[]})"));
}

TEST(WorkspaceFormat, FixtureSurvivesApplyAndCaptureByteForByte)
{
    TemporaryStore store;
    CloudWorkspace::decode(workspaceFixture).apply(store.context());
    EXPECT_EQ(CloudWorkspace::capture(store.context()).encoded(), workspaceFixture);

    // And from the file, as the next start of the application reads it.
    ModelContext& reopened = store.reopen();
    // The test calls no save of its own between apply and this point, so the records have to be in
    // the file already.
    EXPECT_EQ(CloudWorkspace::capture(reopened).encoded(), workspaceFixture);

    const auto contacts = reopened.fetch<Contact>({ [](const Contact& c) { return uuidText(c.id()) == zd::test::fixtureContactId; }, {}, {} });
    // ASSERT, not EXPECT: front() on an empty result would be undefined.
    ASSERT_EQ(contacts.size(), 1u);
    const auto& contact = contacts.front();
    // The stored text is Russian and kind() maps it to the enum; the raw text must come through
    // unchanged beside it.
    EXPECT_EQ(contact->kindRaw(), QStringLiteral("Исполнитель"));
    EXPECT_EQ(contact->kind(), ContactKind::Artist);
    EXPECT_EQ(contact->comments().size(), 2u);
    // Half a millisecond must survive the store. A double holds this value exactly, so plain
    // equality is right here.
    EXPECT_EQ(contact->createdAt().msSince1970, 1699999999999.5);
    // 1700000000000 ms after 1970 is 22:13:20 UTC on 14 November 2023.
    EXPECT_EQ(utc(contact->lastContact()->msSince1970), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
}

TEST(WorkspaceFormat, EncodingIsCanonicalWhateverTheInputLayout)
{
    // Same document with members in another order and white space: same bytes.
    const Json parsed = Json::parse(workspaceFixture.toStdString());
    const QByteArray pretty = QByteArray::fromStdString(parsed.dump(2));
    EXPECT_EQ(CloudWorkspace::decode(pretty).encoded(), workspaceFixture);
    // The fixture is itself canonical. The tests that compare an encoding directly with it depend
    // on this.
    EXPECT_EQ(CloudWorkspace::decode(workspaceFixture).encoded(), workspaceFixture);
}

TEST(WorkspaceFormat, TheBytesWrittenRecordByRecordAreTheDocumentsOwn)
{
    // The encoding appends one record at a time instead of building the whole document; it must
    // still give the document's own bytes, with the optional members present or absent.
    const CloudWorkspace full = CloudWorkspace::decode(workspaceFixture);
    CloudWorkspace noCredits = full;
    // An absent list leaves the "credits" key out altogether.
    noCredits.credits.reset();
    CloudWorkspace noSchema = full;
    noSchema.schemaVersion.reset();
    CloudWorkspace emptyLists;
    // Present but empty, so "credits":[] is written. This is the only difference from the default
    // CloudWorkspace() in the loop below.
    emptyLists.credits.emplace();
    for (const CloudWorkspace& workspace : { full, noCredits, noSchema, emptyLists, CloudWorkspace() }) {
        const QByteArray whole = QByteArray::fromStdString(workspace.toJson().dump());
        EXPECT_EQ(workspace.encoded(), whole);
        // The pairs make an object whose keys are sorted, so "data" comes before "version" in the
        // expected body.
        const Json reply = { { "version", 41 }, { "data", workspace.toJson() } };
        const QByteArray body = QByteArray::fromStdString(reply.dump());
        // One body is wrapped around bytes already encoded, the next is built from the workspace
        // itself. Both must agree, and without a user neither writes a "user" key.
        EXPECT_EQ(WorkspaceReply::body(41, workspace.encoded()), body);
        EXPECT_EQ((WorkspaceReply { 41, workspace, std::nullopt }.body()), body);
        // The size is worked out from the length alone, without building the body. For version 41
        // the wrapping {"data":…,"version":41} adds 22 bytes to the encoded workspace.
        EXPECT_EQ(WorkspaceReply::bodySize(41, workspace.encoded().size()), body.size());
    }
}

TEST(WorkspaceFormat, RefusesDocumentsWithMissingOrMistypedRequiredMembers)
{
    struct Case {
        const char* pointer;
        Json value;
    };
    // leadScore must be a whole number that fits: 87.5 has a fraction, and 9223372036854775808.0
    // is 2^63, one more than the largest signed 64-bit integer. Optional members such as
    // lastContact may be absent or null, but a value of the wrong type is still refused.
    const Case cases[] = {
        { "/contacts/0/leadScore", removed },
        { "/contacts/0/leadScore", "87" },
        { "/contacts/0/leadScore", nullptr },
        { "/contacts/0/leadScore", 87.5 },
        { "/contacts/0/leadScore", 9223372036854775808.0 },
        { "/contacts/1/name", nullptr },
        { "/contacts/1/contactChannelsJSON", Json::array() },
        { "/contacts/0/createdAt", "1699999999999.5" },
        { "/contacts/0/comments", removed },
        { "/contacts/0/comments/1/text", removed },
        { "/contacts/0/comments/0/createdAt", true },
        { "/contacts/0/lastContact", "вчера" },
        { "/contacts/0/comments/0/editedAt", Json::object() },
        { "/tasks/0/isCompleted", 1 },
        { "/tasks/1/title", removed },
        { "/tasks/0/priority", 2.5 },
        { "/tasks/0/notes", 0 },
        { "/credits/0/links", removed },
        { "/credits/0/links/1/url", removed },
        { "/credits/0/links/0/createdAt", "x" },
        { "/credits/1/artworkURL", nullptr },
        { "/credits/0/releaseDate", false },
        { "/credits", Json::object() },
        { "/schemaVersion", "2" },
        { "/contacts", removed },
        { "/tasks", Json::object() },
        { "/contacts/1", "не запись" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value.dump());
        EXPECT_THROW(CloudWorkspace::decode(fixtureWith(c.pointer, c.value)), DecodingError);
    }
    // Text that is not JSON must give the same DecodingError as a wrong member: nothing at all, an
    // unclosed object, or a whole document followed by one more character. An array and null are
    // valid JSON but no workspace.
    for (const char* text : { "", "{", "[]", "null", "{\"contacts\":[],\"tasks\":[]}x" }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(CloudWorkspace::decode(QByteArray(text)), DecodingError);
    }
}

TEST(WorkspaceFormat, RefusalNamesTheMember)
{
    try {
        CloudWorkspace::decode(fixtureWith("/contacts/1/leadScore", removed));
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "accepted";
    } catch (const DecodingError& error) {
        // The message writes the place as a path with brackets, not as the JSON pointer
        // "/contacts/1/leadScore" used to make the change.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("contacts[1].leadScore"))) << error.what();
    }
}

TEST(WorkspaceFormat, RefusedDocumentLeavesTheStoreUntouched)
{
    TemporaryStore store;
    CloudWorkspace::decode(workspaceFixture).apply(store.context());
    // decode runs to its end before apply is called, so a document it refuses never reaches the
    // context.
    const auto applyIncoming = [&](const QByteArray& document) { CloudWorkspace::decode(document).apply(store.context()); };

    EXPECT_THROW(applyIncoming(fixtureWith("/contacts/0/email", removed)), DecodingError);
    // Nothing may be left pending either, or a later save would write part of a refused document.
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_EQ(CloudWorkspace::capture(store.reopen()).encoded(), workspaceFixture);
}

TEST(WorkspaceFormat, NullReadsAsAbsentAndUnknownMembersAreIgnored)
{
    struct Case {
        const char* pointer;
        Json value;
        const char* expectedPointer;   // where the encoded document differs from the fixture; null: nowhere
        Json expected;
    };
    // A null optional member is not written back as null: its key disappears from the encoding. An
    // unknown member disappears too, which leaves the fixture's own bytes.
    const Case cases[] = {
        { "/contacts/0/lastContact", nullptr, "/contacts/0/lastContact", removed },
        { "/contacts/0/comments/0/editedAt", nullptr, "/contacts/0/comments/0/editedAt", removed },
        { "/credits/0/releaseDate", nullptr, "/credits/0/releaseDate", removed },
        { "/tasks/0/reminderMinutes", nullptr, "/tasks/0/reminderMinutes", removed },
        { "/credits", nullptr, "/credits", removed },
        { "/schemaVersion", nullptr, "/schemaVersion", removed },
        { "/contacts/0/favouriteColour", "синий", nullptr, removed },
        { "/user", Json::object(), nullptr, removed },
        // JSON does not tell 3.0 from 3.
        { "/tasks/0/priority", 3.0, "/tasks/0/priority", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value.dump());
        const QByteArray document = fixtureWith(c.pointer, c.value);
        QByteArray encoded;
        ASSERT_NO_THROW(encoded = CloudWorkspace::decode(document).encoded());
        // For the priority row the text 3.0 goes in and 3 must come out, so both spellings give
        // the same bytes.
        EXPECT_EQ(encoded, c.expectedPointer ? fixtureWith(c.expectedPointer, c.expected) : workspaceFixture);
    }
}

TEST(WorkspaceFormat, TimestampsPassThroughWithoutRounding)
{
    // Zero, times before 1970, fractions without an exact binary form, and both ends of the range
    // of a double.
    const double cases[] = {
        0.0,
        1700000000000.0,
        1700000000123.4567,
        -1.5,
        0.1,
        1.0 / 3.0,
        9007199254740994.0,          // beyond 2^53, where whole numbers are written as floats
        1e300,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
    };
    for (double ms : cases) {
        SCOPED_TRACE(ms);
        CloudWorkspace workspace;
        // The same value goes through the comment's and the contact's times, required and optional
        // ones alike.
        CloudComment comment { QStringLiteral("1B4E28BA-2FA1-41D2-883F-0016D3CCA427"), QStringLiteral("x"), ms, ms };
        CloudLead lead;
        lead.createdAt = ms;
        lead.lastContact = ms;
        lead.comments.push_back(comment);
        workspace.contacts.push_back(lead);
        const QByteArray encoded = workspace.encoded();
        const CloudWorkspace decoded = CloudWorkspace::decode(encoded);
        // Equality of the decoded values catches a number written with too few digits, which would
        // read back as a neighbouring double.
        EXPECT_EQ(decoded, workspace);
        EXPECT_EQ(decoded.encoded(), encoded);
    }
}

TEST(WorkspaceFormat, EqualTimesGiveEqualBytesAndNonNumbersCannotBeWritten)
{
    CloudTask task;
    task.dueDate = 0.0;
    CloudWorkspace a;
    a.tasks.push_back(task);
    CloudWorkspace b = a;
    // -0.0 equals 0.0 in a comparison but keeps its sign, and a plain JSON dump would write it as
    // -0.0. The bytes, and with them the digest, would then differ for equal times.
    b.tasks[0].dueDate = -0.0;
    EXPECT_EQ(a.encoded(), b.encoded());
    // The comma shows that the number ends there: 0, not 0.0.
    EXPECT_TRUE(a.encoded().contains("\"dueDate\":0,"));

    // JSON has no infinity or NaN, and the library's dump writes null for them. In an optional
    // member that null would read back as absent, so encoding has to fail instead of losing the
    // time silently.
    for (double bad : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() }) {
        b.tasks[0].dueDate = bad;
        EXPECT_THROW(b.encoded(), EncodingError);
    }
}

TEST(WorkspaceFormat, RepliesDecodeThroughTheAccountRequest)
{
    // A null user counts as no user, as null does for the workspace's optional members.
    const QByteArray reply = "{\"version\":7,\"data\":" + workspaceFixture + ",\"user\":null}";
    const auto decoded = CloudAccount::decode<WorkspaceReply>(reply);
    EXPECT_EQ(decoded.version, 7);
    EXPECT_EQ(decoded.data.encoded(), workspaceFixture);
    EXPECT_FALSE(decoded.user.has_value());
    EXPECT_EQ(CloudAccount::decode<VersionReply>(R"({"version":8})").version, 8);

    // The version must be present and a whole number; 8.5 is not rounded.
    for (const char* bad : { R"({"version":"8"})", R"({"version":8.5})", "{}", "null" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CloudAccount::decode<VersionReply>(bad), DecodingError);
    }
    // In turn: no version, no data, null data, a workspace without tasks, and a user that is not
    // an object.
    for (const char* bad : { R"({"data":{"contacts":[],"tasks":[]}})", R"({"version":1})", R"({"version":1,"data":null})",
                             R"({"version":1,"data":{"contacts":[]}})",
                             R"({"version":1,"data":{"contacts":[],"tasks":[]},"user":5})" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CloudAccount::decode<WorkspaceReply>(bad), DecodingError);
    }
}

// A copy's name is proof of a line only as the server writes it: its number, "-" and 32 lower-case
// hex digits. Whatever else stands there (a gateway's empty text, null, another type, another
// shape, another copy's number) reads as no name wherever a name enters: the server's copy, the
// answer to an upload, and the agreement the store kept.
TEST(WorkspaceFormat, OnlyTheServersShapeOfANameNamesACopy)
{
    // The leading 7 has to match the version sent beside it, which is 7 in every case below. The
    // row with 6 has the right shape and still names nothing.
    const std::string name = "7-0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        Json member;   // discarded: absent
        bool names;
    };
    const std::vector<Case> cases {
        { "the server's name", name, true },
        { "absent", removed, false },
        { "null", nullptr, false },
        { "empty", "", false },
        { "a number", 7, false },
        { "a flag", true, false },
        { "an object", Json::object({ { "revision", name } }), false },
        { "another shape", "revision", false },
        { "another copy's number", "6-0123456789abcdef0123456789abcdef", false },
        { "the number with a leading zero", "07-0123456789abcdef0123456789abcdef", false },
        { "upper-case digits", "7-0123456789ABCDEF0123456789ABCDEF", false },
        { "a digit short", "7-0123456789abcdef0123456789abcde", false },
        { "a digit more", "7-0123456789abcdef0123456789abcdef0", false },
        { "not hex", "7-0123456789abcdef0123456789abcdeg", false },
        { "white space around", " " + name, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A name that does not count gives no value instead of an error, unlike a mistyped
        // version, so the rest of the reply stays usable.
        const std::optional<QString> expected = c.names ? std::optional(QString::fromStdString(name)) : std::nullopt;

        Json copy = { { "version", 7 }, { "data", Json::parse(workspaceFixture.toStdString()) } };
        Json uploaded = { { "version", 7 } };
        if (!c.member.is_discarded()) {
            copy["revision"] = c.member;
            uploaded["revision"] = c.member;
        }
        EXPECT_EQ(CloudAccount::decode<WorkspaceReply>(bytes(copy)).revision, expected) << "the server's copy";
        EXPECT_EQ(CloudAccount::decode<VersionReply>(bytes(uploaded)).revision, expected) << "the answer to an upload";

        if (!c.member.is_discarded() && !c.member.is_string())
            continue;   // a store value is text
        TemporaryStore store;
        // An absent name is staged as an empty string. The digest and the account are only filler
        // here; the name and the version are what is read back.
        const SyncState agreed { 7, SyncState::digestOf("{}"), QStringLiteral("account"),
                                 c.member.is_string() ? QString::fromStdString(c.member.get<std::string>()) : QString() };
        // Staging puts the agreement into the context and the save below writes it, so it can
        // share one transaction with the records it describes.
        agreed.stage(store.context());
        store.context().save();
        const std::optional<SyncState> read = SyncState::read(store.reopen());
        ASSERT_TRUE(read) << "the agreement stands, named or not";
        EXPECT_EQ(read->version, 7);
        // The store's agreement holds a plain string, empty when there is no name, while the
        // replies hold an optional.
        EXPECT_EQ(read->revision, expected.value_or(QString())) << "the store's agreement";
    }
}
