#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "Texts.h"
#include "Workspaces.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace zd::server {

namespace {

// A workspace document can hold a whole CRM; JSON calls elsewhere stay far smaller.
constexpr std::size_t maxWorkspaceBytes = 48 * 1024 * 1024;
// An upload holds its body, and then the copy it stores beside it while SQLite builds the row from
// that copy (a third); the one-pass reading of the body builds nothing larger than one of its
// strings.
constexpr std::size_t uploadHeldPerByte = 3;
// How many of its latest copies' names an account's history keeps (recordLineage).
constexpr long long keptRevisions = 10000;

// What an account without a stored copy sees: empty lists, in the form a fresh capture has.
constexpr const char* emptyWorkspace = R"({"contacts":[],"credits":[],"schemaVersion":2,"tasks":[]})";

// What the server needs of an upload, read in one pass over its text without building the
// document: the version, whether "data" has the shape every client needs to decode it, and how
// many contacts it holds. Like the parser's own document, the last of two members of one name
// counts. Nesting deeper than the limit stops the pass.
class UploadReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<long long> version;
    std::optional<std::string> revision;   // the copy the upload was made over, when the client names it
    bool hasData = false;
    bool dataIsObject = false;
    std::map<std::string, bool, std::less<>> lists;  // "contacts", "tasks", "credits": whether a list
    long long contacts = 0;

    bool null() override { return value(Kind::Scalar); }
    bool boolean(bool) override { return value(Kind::Scalar); }
    bool number_integer(number_integer_t number) override { return value(Kind::Scalar, number); }
    bool number_unsigned(number_unsigned_t number) override
    {
        return value(Kind::Scalar, number <= static_cast<number_unsigned_t>(std::numeric_limits<long long>::max())
                                       ? std::optional<long long>(static_cast<long long>(number))
                                       : std::nullopt);
    }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::Scalar); }
    bool string(string_t& text) override
    {
        const bool read = value(Kind::Scalar);
        if (read && roles_.size() == 1 && key_ == "revision")
            revision = std::move(text);
        return read;
    }
    bool binary(binary_t&) override { return value(Kind::Scalar); }
    bool start_object(std::size_t) override { return open(Kind::Object); }
    bool start_array(std::size_t) override { return open(Kind::Array); }
    bool key(string_t& name) override
    {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { Scalar, Object, Array };
    enum class Role { Body, Data, Contacts, Other };

    // A value begins inside the innermost open container (none: the body itself).
    bool value(Kind kind, std::optional<long long> integer = std::nullopt)
    {
        if (roles_.empty())
            return kind == Kind::Object;
        switch (roles_.back()) {
        case Role::Body:
            if (key_ == "version")
                version = integer && *integer >= 0 ? integer : std::nullopt;
            else if (key_ == "revision")
                revision.reset();
            else if (key_ == "data") {
                hasData = true;
                dataIsObject = kind == Kind::Object;
                lists.clear();
            }
            break;
        case Role::Data:
            if (key_ == "contacts" || key_ == "tasks" || key_ == "credits")
                lists[key_] = kind == Kind::Array;
            if (key_ == "contacts")
                contacts = 0;
            break;
        case Role::Contacts:
            ++contacts;
            break;
        case Role::Other:
            break;
        }
        return true;
    }

    bool open(Kind kind)
    {
        if (!value(kind) || static_cast<int>(roles_.size()) >= maxJsonDepth)
            return false;
        roles_.push_back(roleOf(kind));
        return true;
    }

    Role roleOf(Kind kind) const
    {
        if (roles_.empty())
            return Role::Body;
        if (roles_.back() == Role::Body && key_ == "data" && kind == Kind::Object)
            return Role::Data;
        if (roles_.back() == Role::Data && key_ == "contacts" && kind == Kind::Array)
            return Role::Contacts;
        return Role::Other;
    }

    bool close()
    {
        roles_.pop_back();
        return true;
    }

    std::vector<Role> roles_;
    std::string key_;
};

bool isList(const UploadReader& upload, const char* key, bool required)
{
    const auto found = upload.lists.find(key);
    return found == upload.lists.end() ? !required : found->second;
}

// Where a value that begins at `at` of valid JSON text ends.
std::size_t valueEnd(std::string_view text, std::size_t at)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                if (depth == 0)
                    return i + 1;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return i;
        }
    }
    return text.size();
}

std::size_t skipSpace(std::string_view text, std::size_t at)
{
    const auto found = text.find_first_not_of(" \t\n\r", at);
    return found == std::string_view::npos ? text.size() : found;
}

// The text of the last member `name` of the object that valid JSON text `body` holds, as sent.
std::string_view memberText(std::string_view body, std::string_view name)
{
    std::string_view found;
    std::size_t at = skipSpace(body, 0) + 1;
    for (;;) {
        at = skipSpace(body, at);
        if (at >= body.size() || body[at] != '"')
            return found;
        const std::size_t keyEnd = valueEnd(body, at);
        const std::string_view rawKey = body.substr(at, keyEnd - at);
        // A key written with escapes is the same key: decode it (keys are short).
        const bool matches = rawKey.find('\\') == std::string_view::npos
            ? rawKey.substr(1, rawKey.size() - 2) == name
            : nlohmann::json::parse(rawKey).get_ref<const std::string&>() == name;
        const std::size_t valueStart = skipSpace(body, skipSpace(body, keyEnd) + 1);
        const std::size_t end = valueEnd(body, valueStart);
        if (matches)
            found = body.substr(valueStart, end - valueStart);
        at = skipSpace(body, end) + 1;
    }
}

// The document is kept as received, byte for byte; only the shape every client needs to decode
// it is checked, so one device cannot store a copy that no device can read. The body is read
// once, without building a document: a workspace of tens of thousands of contacts costs little
// more than reading its bytes.
struct Upload {
    long long version = 0;
    std::optional<std::string> revision;
    std::string_view data;
    long long contacts = 0;
};

Upload readUpload(const httplib::Request& request)
{
    if (request.body.size() > maxWorkspaceBytes)
        throw HttpError(413, texts::tooLargeRequest);
    UploadReader reader;
    if (!nlohmann::json::sax_parse(request.body, &reader) || !reader.version || !reader.dataIsObject
        || !isList(reader, "contacts", true) || !isList(reader, "tasks", true) || !isList(reader, "credits", false))
        throw HttpError(400, texts::workspaceInvalid);
    return { *reader.version, std::move(reader.revision), memberText(request.body, "data"), reader.contacts };
}

// Which copy an account holds: its number, and the name of its lineage (none for a copy stored
// before copies were named, and while nothing is stored).
struct Head {
    long long version = 0;
    std::optional<std::string> revision;
    bool operator==(const Head&) const = default;
};

Head storedHead(SQLite::Database& db, const std::string& userId);

// The number a revision name begins with; none for a text of another form.
std::optional<long long> revisionNumber(std::string_view revision)
{
    const auto dash = revision.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 18)
        return std::nullopt;
    long long number = 0;
    for (const char c : revision.substr(0, dash)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The copy in a row of `workspaces`. An earlier server, run on this data folder, stores over a
// named copy without renaming it: a name whose number is not the row's names an older copy, and
// the row counts as unnamed, as if stored before copies were named.
Head headOf(const SQLite::Column& version, const SQLite::Column& revision)
{
    Head head { version.getInt64(), std::nullopt };
    if (!revision.isNull() && revisionNumber(revision.getString()) == head.version)
        head.revision = revision.getString();
    return head;
}

std::string replyPrefix(const Head& head)
{
    std::string prefix = R"({"version":)" + std::to_string(head.version);
    if (head.revision)
        prefix += R"(,"revision":)" + nlohmann::json(*head.revision).dump();
    return prefix + R"(,"data":)";
}

// A copy's name is its number and a digest of its parent's name and its text: a copy stored over
// another line of copies (after a reset or a restore of the server) gets another name than the
// one it replaces, even at the same number, while the same edits over the same copy meet again.
std::string revisionName(long long version, const std::optional<std::string>& parent, std::string_view data)
{
    std::string text;
    text.reserve(data.size() + 80);
    text.append(parent.value_or(std::string())).append("\n").append(data);
    return std::to_string(version) + "-" + crypto::sha256Hex(text).substr(0, 32);
}

// The stored text is JSON this server wrote; it goes out without being parsed again, and is
// copied once, straight from SQLite into the reply's text.
std::shared_ptr<const SharedText> readReplyText(Database& database, const std::string& userId, Head& head)
{
    return database.reading([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT version, revision, data FROM workspaces WHERE user_id = ?");
        query.bind(1, userId);
        std::string text;
        if (!query.executeStep()) {
            head = Head {};
            text = replyPrefix(head) + emptyWorkspace + "}";
        } else {
            head = headOf(query.getColumn(0), query.getColumn(1));
            const SQLite::Column data = query.getColumn(2);
            const char* bytes = data.getText();
            const auto size = static_cast<std::size_t>(data.getBytes());
            const std::string prefix = replyPrefix(head);
            text.reserve(prefix.size() + size + 1);
            text.append(prefix).append(bytes, size).append("}");
        }
        return std::shared_ptr<const SharedText>(std::make_shared<SharedText>(std::move(text), userId));
    });
}

Head readHead(Database& database, const std::string& userId)
{
    return database.reading([&](SQLite::Database& db) { return storedHead(db, userId); });
}

} // namespace

std::shared_ptr<const SharedText> WorkspaceReplies::replyFor(Database& database, const std::string& userId)
{
    const std::shared_ptr<Slot> slot = slotFor(userId);
    // Requests for one account's copy wait for each other, so that it is read once.
    std::lock_guard building(slot->building);
    if (auto text = slot->text.lock()) {
        const Head head = readHead(database, userId);
        if (slot->version == head.version && slot->revision == head.revision)
            return text;
    }
    Head head;
    auto text = readReplyText(database, userId, head);
    slot->text = text;
    slot->version = head.version;
    slot->revision = head.revision;
    return text;
}

std::shared_ptr<WorkspaceReplies::Slot> WorkspaceReplies::slotFor(const std::string& userId)
{
    std::lock_guard lock(mutex_);
    auto& slot = slots_[userId];
    if (!slot) {
        // Slots of texts no reply sends any more go as new ones come.
        std::erase_if(slots_, [](const auto& entry) {
            return entry.second && entry.second.use_count() == 1 && entry.second->text.expired();
        });
        slot = std::make_shared<Slot>();
    }
    return slot;
}

namespace {

void getWorkspace(ServerContext& context, Call& call, WorkspaceReplies& replies)
{
    const Account me = context.requireAccount(call.request);
    replySharedJson(call.response, 200, replies.replyFor(context.db, me.id));
}

Head storedHead(SQLite::Database& db, const std::string& userId)
{
    SQLite::Statement current(db, "SELECT version, revision FROM workspaces WHERE user_id = ?");
    current.bind(1, userId);
    if (!current.executeStep())
        return {};
    return headOf(current.getColumn(0), current.getColumn(1));
}

// An upload is taken over the copy it was made from only: the number must be the stored one, and
// a name, when both sides have one, the stored copy's (a copy put back by a reset or a restore can
// bear the number again).
bool isOver(const Head& stored, const Upload& upload)
{
    return stored.version == upload.version && (!upload.revision || !stored.revision || *upload.revision == *stored.revision);
}

Head refuseUnlessCurrent(ServerContext& context, const Account& me, const Upload& upload)
{
    Head head = readHead(context.db, me.id);
    if (!isOver(head, upload))
        throw HttpError(409, texts::workspaceStale);
    return head;
}

// Keeps the new copy's name with its parent's, so that an account's kept names always form one
// line, each the parent of the next: the oldest names go, and so do those a reset or a restore
// left above the new copy's number, which lie on no line that leads to it. A copy stored over one
// the history does not keep (an unnamed copy, a reset, a copy put back that the history never
// named) begins a line of its own, and every name kept before it lies on another line: they go
// too. A device that agreed on a copy gone from the history is told its copy is not on the line,
// and keeps its rows before taking the account's copy.
void recordLineage(SQLite::Database& db, const std::string& userId, long long version, const std::string& revision,
                   const std::optional<std::string>& parent)
{
    SQLite::Statement forget(db, "DELETE FROM workspace_revisions WHERE user_id = ? AND (version <= ? OR version >= ?)");
    forget.bind(1, userId);
    forget.bind(2, static_cast<int64_t>(version - keptRevisions));
    forget.bind(3, static_cast<int64_t>(version));
    forget.exec();
    SQLite::Statement kept(db, "SELECT 1 FROM workspace_revisions WHERE user_id = ? AND revision = ? AND version = ?");
    kept.bind(1, userId);
    kept.bind(2, parent.value_or(std::string()));
    kept.bind(3, static_cast<int64_t>(version - 1));
    if (!kept.executeStep()) {
        SQLite::Statement forgetAll(db, "DELETE FROM workspace_revisions WHERE user_id = ?");
        forgetAll.bind(1, userId);
        forgetAll.exec();
    }
    SQLite::Statement record(db, "INSERT INTO workspace_revisions (user_id, revision, parent, version) VALUES (?, ?, ?, ?)");
    record.bind(1, userId);
    record.bind(2, revision);
    record.bind(3, parent.value_or(std::string()));
    record.bind(4, static_cast<int64_t>(version));
    record.exec();
}

// Compare-and-set on the version: the write is taken only when the client saw the latest copy.
// A stale upload is refused before its document is serialised; the write checks again, since
// another device may store between the two steps. The check and the write share one write
// transaction, begun at once, so they hold against another server process on the same data
// folder too.
void putWorkspace(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const Upload upload = readUpload(call.request);
    const long long expected = upload.version;
    const Head parent = refuseUnlessCurrent(context, me, upload);
    const auto leadCount = static_cast<int64_t>(upload.contacts);
    const std::string stored(upload.data);
    const double now = context.clock.nowMs();
    // Digested before the write lock is taken: tens of megabytes take a while.
    const std::string revision = revisionName(expected + 1, parent.revision, stored);

    const bool written = context.db.locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (storedHead(db, me.id) != parent)
            return false;
        context.pausePoints.reach("workspace-write");
        SQLite::Statement write(db, "INSERT INTO workspaces (user_id, version, data, updated_at, revision) VALUES (?, ?, ?, ?, ?) "
                                    "ON CONFLICT(user_id) DO UPDATE SET version = excluded.version, data = excluded.data, "
                                    "updated_at = excluded.updated_at, revision = excluded.revision");
        write.bind(1, me.id);
        write.bind(2, static_cast<int64_t>(expected + 1));
        write.bindNoCopy(3, stored);
        write.bind(4, now);
        write.bind(5, revision);
        write.exec();
        recordLineage(db, me.id, expected + 1, revision, parent.revision);
        SQLite::Statement leads(db, "UPDATE users SET lead_count = ? WHERE id = ?");
        leads.bind(1, leadCount);
        leads.bind(2, me.id);
        leads.exec();
        transaction.commit();
        return true;
    });
    if (!written)
        throw HttpError(409, texts::workspaceStale);
    replyJson(call.response, 200, { { "version", expected + 1 }, { "revision", revision } });
}

// Whether the copy named `ancestor` lies on the line that led to the copy named `revision`: a
// device that agreed on the first and holds no edits takes the second as the other devices' work.
// The names an account keeps form one line (recordLineage), so the answer is two lookups, however
// long the line: both names kept, the ancestor not the later one. Only a name the history still
// keeps is found: one dropped from it is not, though its child names it.
bool descends(SQLite::Database& db, const std::string& userId, const std::string& revision, const std::string& ancestor)
{
    SQLite::Statement numbers(db, "SELECT (SELECT version FROM workspace_revisions WHERE user_id = ?1 AND revision = ?2), "
                                  "(SELECT version FROM workspace_revisions WHERE user_id = ?1 AND revision = ?3)");
    numbers.bind(1, userId);
    numbers.bind(2, revision);
    numbers.bind(3, ancestor);
    if (!numbers.executeStep() || numbers.getColumn(0).isNull() || numbers.getColumn(1).isNull())
        return false;
    return numbers.getColumn(1).getInt64() <= numbers.getColumn(0).getInt64();
}

const std::string& requiredParameter(const httplib::Request& request, const char* name)
{
    const auto found = request.params.find(name);
    if (found == request.params.end() || found->second.empty() || found->second.size() > 64)
        throw HttpError(400, texts::workspaceInvalid);
    return found->second;
}

void getLineage(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const std::string& revision = requiredParameter(call.request, "revision");
    const std::string& ancestor = requiredParameter(call.request, "ancestor");
    const bool answer = context.db.reading([&](SQLite::Database& db) { return descends(db, me.id, revision, ancestor); });
    replyJson(call.response, 200, { { "descends", answer } });
}

} // namespace

StoredWorkspace readStoredWorkspace(Database& database, const std::string& userId)
{
    return database.reading([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT version, data FROM workspaces WHERE user_id = ?");
        query.bind(1, userId);
        if (!query.executeStep())
            return StoredWorkspace { 0, emptyWorkspace };
        return StoredWorkspace { query.getColumn(0).getInt64(), query.getColumn(1).getString() };
    });
}

void addWorkspaceRoutes(Router& router, ServerContext& context)
{
    auto replies = std::make_shared<WorkspaceReplies>();
    router.add("GET", "/workspace", [&context, replies](Call& call) { getWorkspace(context, call, *replies); });
    router.add("GET", "/workspace/lineage", withContext(context, getLineage));
    router.add("PUT", "/workspace", withContext(context, putWorkspace),
               { maxWorkspaceBytes, texts::tooLargeRequest, uploadHeldPerByte });
}

} // namespace zd::server
