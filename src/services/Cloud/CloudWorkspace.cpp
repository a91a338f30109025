/*
 * Carries the CRM's records between a ModelContext and the JSON that the server and the state file
 * hold. On the way out, capture() copies the rows into plain structs, encoded() writes these as
 * canonical bytes, and WorkspaceReply::body() wraps the bytes with version and revision. On the
 * way in, decode() parses the bytes, the read() functions check each object while tracking its
 * path in the document, and apply() replaces the rows. The text of encoded() has to match what
 * toJson() would give, so a new member must be added to both as well as to read().
 */
#include "services/Cloud/CloudWorkspace.h"

#include "models/Models.h"
#include "platform/FileSystem.h"
#include "services/Cloud/CopyName.h"
#include "store/ModelContext.h"

#include <QFile>
#include <QFileInfo>

namespace zd {

namespace {

// An unset date becomes nullopt and not 0, since 0 is a real moment (the start of 1970) and would
// be written out as one.
std::optional<double> milliseconds(const OptDate& date)
{
    if (!date)
        return std::nullopt;
    return date->msSince1970;
}

// The inverse of milliseconds(): nullopt gives an empty date, so an unset time does not come back
// as 1970.
OptDate date(const std::optional<double>& milliseconds)
{
    if (!milliseconds)
        return std::nullopt;
    return Timestamp { *milliseconds };
}

template <class T>
nlohmann::json jsonList(const std::vector<T>& records)
{
    // Starting from array() makes an empty list encode as []; a default json value would encode as
    // null.
    nlohmann::json list = nlohmann::json::array();
    for (const T& record : records)
        list.push_back(record.toJson());
    return list;
}

template <class Record>
void removeAll(ModelContext& context)
{
    for (const auto& record : context.fetch<Record>())
        context.remove(record);
}

} // namespace

// ---- comments and leads ----

CloudComment CloudComment::read(const nlohmann::json& value, const wire::Path& path)
{
    // The values fill the struct by position, so their order must stay that of its fields.
    // Swapping id and text would still compile.
    const wire::ObjectReader object(value, path);
    return { object.text("id"), object.text("text"), object.timestamp("createdAt"), object.optionalTimestamp("editedAt") };
}

nlohmann::json CloudComment::toJson() const
{
    // The order written here does not matter: nlohmann::json keeps object keys sorted, so
    // "createdAt" comes out first and "text" last.
    nlohmann::json json = {
        { "id", wire::text(id) },
        { "text", wire::text(text) },
        { "createdAt", wire::timestamp(createdAt) },
    };
    // An unset time is left out and not written as null, so there is one encoding for a comment
    // that was never edited.
    if (editedAt)
        json["editedAt"] = wire::timestamp(*editedAt);
    return json;
}

CloudLead::CloudLead(const Contact& contact)
    : id(uuidText(contact.id()))
    , name(contact.name())
    , realName(contact.realName())
    , email(contact.email())
    , instagram(contact.instagram())
    , country(contact.country())
    , city(contact.city())
    , genre(contact.genre())
    , notes(contact.notes())
    , tags(contact.tags())
    , kindRaw(contact.kindRaw())
    , typeRaw(contact.typeRaw())
    , statusRaw(contact.statusRaw())
    , contactChannelsJSON(contact.contactChannelsJSON())
    , leadScore(contact.leadScore())
    , createdAt(contact.createdAt().msSince1970)
    , lastContact(milliseconds(contact.lastContact()))
{
    const auto stored = contact.comments();
    comments.reserve(stored.size());
    for (const auto& comment : stored)
        comments.push_back({ uuidText(comment->id()), comment->text(), comment->createdAt().msSince1970,
                             milliseconds(comment->editedAt()) });
    // The order in which the store hands out comments is no part of the content. Sorted by id, the
    // same comments compare equal and encode to the same bytes.
    wire::sortById(comments);
}

void CloudLead::insert(ModelContext& context) const
{
    // Artist and New are placeholders that create() needs; setKindRaw() and setStatusRaw() below
    // replace them with the document's texts, including texts that match no enum case.
    auto contact = Contact::create(name, ContactKind::Artist, email, genre, LeadStatus::New);
    // When the document's id is not a UUID, the contact gets a new one, and the next capture()
    // then differs from the document in that id.
    contact->setId(wire::uuidOrNew(id));
    contact->setRealName(realName);
    contact->setInstagram(instagram);
    contact->setCountry(country);
    contact->setCity(city);
    contact->setNotes(notes);
    contact->setTags(tags);
    contact->setKindRaw(kindRaw);
    contact->setTypeRaw(typeRaw);
    contact->setStatusRaw(statusRaw);
    contact->setContactChannelsJSON(contactChannelsJSON);
    contact->setLeadScore(leadScore);
    contact->setCreatedAt(Timestamp { createdAt });
    contact->setLastContact(date(lastContact));
    context.insert(contact);
    for (const CloudComment& record : comments) {
        // Passing the contact to create() is what ties the comment to its lead; the comment's own
        // record carries no lead id.
        auto comment = LeadComment::create(record.text, contact);
        comment->setId(wire::uuidOrNew(record.id));
        comment->setCreatedAt(Timestamp { record.createdAt });
        comment->setEditedAt(date(record.editedAt));
        context.insert(comment);
    }
}

CloudLead CloudLead::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    CloudLead lead;
    lead.id = object.text("id");
    lead.name = object.text("name");
    lead.realName = object.text("realName");
    lead.email = object.text("email");
    lead.instagram = object.text("instagram");
    lead.country = object.text("country");
    lead.city = object.text("city");
    lead.genre = object.text("genre");
    lead.notes = object.text("notes");
    lead.tags = object.text("tags");
    lead.kindRaw = object.text("kindRaw");
    lead.typeRaw = object.text("typeRaw");
    lead.statusRaw = object.text("statusRaw");
    lead.contactChannelsJSON = object.text("contactChannelsJSON");
    lead.leadScore = object.integer("leadScore");
    lead.createdAt = object.timestamp("createdAt");
    // The one lead member that may be absent, matching toJson(), which leaves it out when unset.
    lead.lastContact = object.optionalTimestamp("lastContact");
    lead.comments = object.list<CloudComment>("comments", &CloudComment::read);
    return lead;
}

nlohmann::json CloudLead::toJson() const
{
    // "comments" is written even when there are none, as [], because read() asks for it as a
    // required list.
    nlohmann::json json = {
        { "id", wire::text(id) },
        { "name", wire::text(name) },
        { "realName", wire::text(realName) },
        { "email", wire::text(email) },
        { "instagram", wire::text(instagram) },
        { "country", wire::text(country) },
        { "city", wire::text(city) },
        { "genre", wire::text(genre) },
        { "notes", wire::text(notes) },
        { "tags", wire::text(tags) },
        { "kindRaw", wire::text(kindRaw) },
        { "typeRaw", wire::text(typeRaw) },
        { "statusRaw", wire::text(statusRaw) },
        { "contactChannelsJSON", wire::text(contactChannelsJSON) },
        { "leadScore", leadScore },
        { "createdAt", wire::timestamp(createdAt) },
        { "comments", jsonList(comments) },
    };
    if (lastContact)
        json["lastContact"] = wire::timestamp(*lastContact);
    return json;
}

// ---- tasks ----

CloudTask::CloudTask(const ProducerTask& task)
    : id(uuidText(task.id()))
    , title(task.title())
    , dueDate(task.dueDate().msSince1970)
    , isCompleted(task.isCompleted())
    , isRecurring(task.isRecurring())
    , notes(task.notes())
    , contactID(task.contactID())
    , priority(task.priority())
    , reminderMinutes(task.reminderMinutes())
{
}

void CloudTask::insert(ModelContext& context) const
{
    auto task = ProducerTask::create(title, Timestamp { dueDate });
    task->setId(wire::uuidOrNew(id));
    task->setIsCompleted(isCompleted);
    task->setIsRecurring(isRecurring);
    // Defaults are filled in here and not in read(). Once stored they are ordinary values: a task
    // that arrived without "priority" is captured again with "priority":1, so its encoding no
    // longer equals the document it came from.
    task->setNotes(notes.value_or(QString()));
    task->setContactID(contactID.value_or(QString()));
    task->setPriority(priority.value_or(1));
    // -1 stands for no reminder, which leaves 0 free as a real number of minutes.
    task->setReminderMinutes(reminderMinutes.value_or(-1));
    context.insert(task);
}

CloudTask CloudTask::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    CloudTask task;
    task.id = object.text("id");
    task.title = object.text("title");
    task.dueDate = object.timestamp("dueDate");
    task.isCompleted = object.flag("isCompleted");
    task.isRecurring = object.flag("isRecurring");
    // These four stay nullopt when absent, so operator== and toJson() still tell a missing
    // priority from a priority of 1.
    task.notes = object.optionalText("notes");
    task.contactID = object.optionalText("contactID");
    task.priority = object.optionalInteger("priority");
    task.reminderMinutes = object.optionalInteger("reminderMinutes");
    return task;
}

nlohmann::json CloudTask::toJson() const
{
    nlohmann::json json = {
        { "id", wire::text(id) },
        { "title", wire::text(title) },
        { "dueDate", wire::timestamp(dueDate) },
        { "isCompleted", isCompleted },
        { "isRecurring", isRecurring },
    };
    // Absent members are skipped, so decoding a document from elsewhere and encoding it again adds
    // nothing to it.
    if (notes)
        json["notes"] = wire::text(*notes);
    if (contactID)
        json["contactID"] = wire::text(*contactID);
    if (priority)
        json["priority"] = *priority;
    if (reminderMinutes)
        json["reminderMinutes"] = *reminderMinutes;
    return json;
}

// ---- the document ----

CloudWorkspace CloudWorkspace::capture(ModelContext& context)
{
    CloudWorkspace workspace;
    for (const auto& contact : context.fetch<Contact>())
        workspace.contacts.emplace_back(*contact);
    for (const auto& task : context.fetch<ProducerTask>())
        workspace.tasks.emplace_back(*task);
    // emplace() makes the list present even when the store has no credits. An empty list tells
    // apply() to delete the credits, while an absent one tells it to leave them.
    auto& credits = workspace.credits.emplace();
    for (const auto& credit : context.fetch<Credit>())
        credits.emplace_back(*credit);
    workspace.schemaVersion = currentSchemaVersion;
    // Comes last, once the lists are filled, so that the same rows give the same bytes whatever
    // order fetch() returned them in.
    workspace.sortLists();
    return workspace;
}

void CloudWorkspace::apply(ModelContext& context, const std::function<void()>& alongside) const
{
    // Whatever was pending belongs to the user, not to this document: keep it out of a rollback.
    context.save();
    // The save above stands outside the try: if it fails, no row has been replaced yet and there
    // is nothing to roll back.
    try {
        // The old rows go before the new ones come, because the document may bring back the same
        // ids.
        removeAll<Contact>(context);
        removeAll<ProducerTask>(context);
        for (const CloudLead& lead : contacts)
            lead.insert(context);
        for (const CloudTask& task : tasks)
            task.insert(context);
        // Tests presence, not size: an empty list gets in here and clears the credits, an absent
        // one leaves them and their links untouched.
        if (credits) {
            removeAll<Credit>(context);
            for (const CloudCredit& credit : *credits)
                credit.insert(context);
        }
        // Calling an empty std::function would throw. The callback must not save the context
        // itself, as that would store the replacement before the rest has succeeded and put it out
        // of the rollback's reach.
        if (alongside)
            alongside();
        context.save();
    } catch (...) {
        // Also reached when `alongside` throws. The bare throw afterwards passes the exception on
        // with its own type.
        context.rollback();
        throw;
    }
}

namespace {

// Appends the records of a list as a JSON array, one record's document at a time: the whole
// workspace as one document tree would take several times the bytes it encodes to.
template <class T>
void appendList(QByteArray& out, const std::vector<T>& records, const std::function<void()>& step)
{
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        // The record's tree is freed at the end of this statement and its text at the end of the
        // turn, so memory beyond `out` stays at about one record.
        const std::string record = records[i].toJson().dump();
        out.append(record.data(), static_cast<qsizetype>(record.size()));
        // Fires after records 4096, 8192 and so on: a list of 4095 never calls step, one of 4096
        // calls it once. The count starts again for each list.
        if (step && i % 4096 == 4095)
            step();
    }
    out += ']';
}

} // namespace

QByteArray CloudWorkspace::encoded(const std::function<void()>& step) const
{
    // The members in the order of their keys, as the document's own encoding writes them.
    QByteArray out = "{\"contacts\":";
    appendList(out, contacts, step);
    // Key order places both optional members between "contacts" and "tasks". Each brings its own
    // leading comma, so leaving one out needs no other change.
    if (credits) {
        out += ",\"credits\":";
        appendList(out, *credits, step);
    }
    if (schemaVersion)
        out += ",\"schemaVersion\":" + QByteArray::number(*schemaVersion);
    // Always written, even as []: a workspace without the optional members and records gives
    // {"contacts":[],"tasks":[]}.
    out += ",\"tasks\":";
    appendList(out, tasks, step);
    out += '}';
    return out;
}

// Comments and links have counts of their own in the sum, as they are nested in the document's
// leads and credits; without them an edit to one could pass unnoticed during a capture.
quint64 CloudWorkspace::revision(ModelContext& context)
{
    // Each count only grows, so their sum moves whenever one of them does.
    return context.contentRevision(Contact::entityInfo()) + context.contentRevision(LeadComment::entityInfo())
        + context.contentRevision(ProducerTask::entityInfo()) + context.contentRevision(Credit::entityInfo())
        + context.contentRevision(AssetLink::entityInfo());
}

// Sorts the top lists only. A lead built from a Contact has sorted its comments already, while a
// decoded lead keeps them in its document's order.
void CloudWorkspace::sortLists()
{
    wire::sortById(contacts);
    wire::sortById(tasks);
    if (credits)
        wire::sortById(*credits);
}

// schemaVersion does not count: capturing an empty store gives an empty workspace that still
// carries the number.
bool CloudWorkspace::isEmpty() const
{
    return contacts.empty() && tasks.empty() && (!credits || credits->empty());
}

CloudWorkspace CloudWorkspace::decode(const QByteArray& bytes)
{
    return read(wire::parse(bytes), wire::Path {});
}

CloudWorkspace CloudWorkspace::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    CloudWorkspace workspace;
    workspace.contacts = object.list<CloudLead>("contacts", &CloudLead::read);
    workspace.tasks = object.list<CloudTask>("tasks", &CloudTask::read);
    workspace.credits = object.optionalList<CloudCredit>("credits", &CloudCredit::read);
    // Kept as it came, so encoding the document again repeats its own number and not
    // currentSchemaVersion.
    workspace.schemaVersion = object.optionalInteger("schemaVersion");
    return workspace;
}

// Builds the whole tree in memory; encoded() reaches the same text record by record.
nlohmann::json CloudWorkspace::toJson() const
{
    nlohmann::json json = {
        { "contacts", jsonList(contacts) },
        { "tasks", jsonList(tasks) },
    };
    if (credits)
        json["credits"] = jsonList(*credits);
    if (schemaVersion)
        json["schemaVersion"] = *schemaVersion;
    return json;
}

// ---- replies ----

namespace {

WorkspaceReply readReply(const nlohmann::json& value)
{
    const wire::Path root;
    const wire::ObjectReader object(value, root);
    WorkspaceReply reply;
    reply.version = object.integer("version");
    // optional() yields a pointer, so the missing case is reported by hand. Handing on the path of
    // "data" lets an error deep in the workspace name its full place in the reply.
    if (const nlohmann::json* data = object.optional("data"))
        reply.data = CloudWorkspace::read(*data, root.member("data"));
    else
        wire::failMissing(root.member("data"));
    if (const nlohmann::json* user = object.optional("user"))
        reply.user = CloudUser::read(*user, root.member("user"));
    // Needs reply.version to be read first, since a name counts only if it begins with that
    // number. A name that does not fit becomes none and does not refuse the reply.
    reply.revision = CopyName::of(reply.version, object.optional("revision"));
    return reply;
}

} // namespace

WorkspaceReply WorkspaceReply::decode(const QByteArray& bytes)
{
    return readReply(wire::parse(bytes));
}

QByteArray WorkspaceReply::body() const
{
    return body(version, data.encoded(), revision.value_or(QString()));
}

namespace {

// Returns the member with its leading comma, or nothing. body() and bodySize() both use it, which
// keeps the computed length equal to the real one. dump() adds the quotes and any escapes.
QByteArray revisionMember(const QString& revision)
{
    if (revision.isEmpty())
        return {};
    return ",\"revision\":" + QByteArray::fromStdString(nlohmann::json(revision.toStdString()).dump());
}

} // namespace

// Pastes encodedData in unparsed, so it must be one complete JSON value. Data {} with version 3
// gives {"data":{},"version":3}.
QByteArray WorkspaceReply::body(qint64 version, const QByteArray& encodedData, const QString& revision)
{
    // "data" sorts before "revision" and "version", as the reply's own encoding writes them.
    return "{\"data\":" + encodedData + revisionMember(revision) + ",\"version\":" + QByteArray::number(version) + '}';
}

qsizetype WorkspaceReply::bodySize(qint64 version, qsizetype encodedSize, const QString& revision)
{
    // sizeof counts the literal's closing null, hence the -1, leaving 20 bytes. With 100 bytes of
    // data, version 12 and no revision the result is 20 + 100 + 2 = 122.
    return qsizetype(sizeof("{\"data\":,\"version\":}") - 1) + encodedSize + QByteArray::number(version).size()
        + revisionMember(revision).size();
}

// nlohmann::json finds these overloads through the namespace of the reply type, so they must stay
// in zd.
void from_json(const nlohmann::json& json, WorkspaceReply& reply)
{
    reply = readReply(json);
}

void from_json(const nlohmann::json& json, VersionReply& reply)
{
    const wire::ObjectReader object(json, wire::Path {});
    reply.version = object.integer("version");
    reply.revision = CopyName::of(reply.version, object.optional("revision"));
}

void from_json(const nlohmann::json& json, LineageReply& reply)
{
    reply.descends = wire::ObjectReader(json, wire::Path {}).flag("descends");
}

// ---- the sync state file ----

std::optional<WorkspaceReply> SyncStateFile::read(const QString& path)
{
    // No file is an ordinary case and gives none; a file that is there but damaged throws, so the
    // caller can tell the two apart.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return WorkspaceReply::decode(FileSystem::readFile(path));
}

void SyncStateFile::discard(const QString& path)
{
    QFile file(path);
    // remove() also returns false for a file that does not exist, so existence is tested first and
    // a missing file is no error.
    if (FileSystem::itemExists(path) && !file.remove())
        throw FileError(QStringLiteral("Не удалось удалить файл %1: %2").arg(path, file.errorString()));
}

} // namespace zd
