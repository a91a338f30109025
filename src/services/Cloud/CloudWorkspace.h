#pragma once

#include "services/Cloud/CloudCredit.h"
#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/WireFormat.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class Contact;
class ModelContext;
class ProducerTask;

// One comment of a lead.
struct CloudComment {
    QString id;
    QString text;
    double createdAt = 0;              // milliseconds since 1970
    std::optional<double> editedAt;    // none: never edited

    static CloudComment read(const nlohmann::json& value, const wire::Path& path);
    nlohmann::json toJson() const;
    bool operator==(const CloudComment&) const = default;
};

// One contact of the CRM with its comments.
struct CloudLead {
    QString id;
    QString name;
    QString realName;
    QString email;
    QString instagram;
    QString country;
    QString city;
    QString genre;
    QString notes;
    QString tags;
    QString kindRaw;
    QString typeRaw;
    QString statusRaw;
    QString contactChannelsJSON;       // the JSON text as stored, never parsed here
    qint64 leadScore = 0;
    double createdAt = 0;
    std::optional<double> lastContact;
    std::vector<CloudComment> comments;

    CloudLead() = default;
    // The contact with its comments, the comments sorted by id.
    explicit CloudLead(const Contact& contact);

    // Creates the contact and its comments in the context. Raw texts are kept as they arrive; an
    // id that is no UUID gets a new one. A comment belongs to the lead it is nested in.
    void insert(ModelContext& context) const;

    static CloudLead read(const nlohmann::json& value, const wire::Path& path);
    nlohmann::json toJson() const;
    bool operator==(const CloudLead&) const = default;
};

// One planner task. The last four members are always written by this system; a document from
// elsewhere may lack them, and then they stay absent until the document is applied.
struct CloudTask {
    QString id;
    QString title;
    double dueDate = 0;
    bool isCompleted = false;
    bool isRecurring = false;
    std::optional<QString> notes;
    std::optional<QString> contactID;
    std::optional<qint64> priority;
    std::optional<qint64> reminderMinutes;

    CloudTask() = default;
    explicit CloudTask(const ProducerTask& task);

    // Absent members become empty notes, no contact, priority 1 and no reminder.
    void insert(ModelContext& context) const;

    static CloudTask read(const nlohmann::json& value, const wire::Path& path);
    nlohmann::json toJson() const;
    bool operator==(const CloudTask&) const = default;
};

// The whole synchronised workspace of an account: contacts with comments, tasks, and release
// credits with their links. Always moved whole; the sync tells change by comparing encoded().
struct CloudWorkspace {
    static constexpr qint64 currentSchemaVersion = 2;

    std::vector<CloudLead> contacts;
    std::vector<CloudTask> tasks;
    // None: the document says nothing about credits, and applying it leaves them alone.
    std::optional<std::vector<CloudCredit>> credits;
    std::optional<qint64> schemaVersion;

    // Every contact, task and credit of the context, each list sorted by id. Throws what the
    // store throws when a table cannot be read.
    static CloudWorkspace capture(ModelContext& context);

    // Replaces the context's contacts (with their comments), tasks and, when the document has a
    // credits list, credits (with their links) by the document's, and saves. Changes pending in
    // the context are saved first; when anything after that fails, the context is rolled back to
    // that saved state and the error is thrown, so no later save can store half a workspace.
    // `alongside` runs once the rows are replaced, before the save that stores them: what it
    // stages in the context is written in that same transaction.
    void apply(ModelContext& context, const std::function<void()>& alongside = {}) const;

    // The canonical bytes: keys of every object in ascending order, no white space, lists in the
    // document's order, absent members left out. Equal documents give equal bytes. Throws
    // EncodingError for a time that is not a finite number. `step` is called every few thousand
    // records (the file work's stop check); what it throws ends the encoding.
    QByteArray encoded(const std::function<void()>& step = {}) const;

    // Moves on whenever a record the workspace is captured from changes (a contact, comment,
    // task, credit or link: written, inserted, deleted, or rolled back): equal numbers before and
    // after a capture spread over the event loop's turns mean nothing changed meanwhile.
    static quint64 revision(ModelContext& context);
    // Each list sorted by id, as capture() leaves them.
    void sortLists();

    // No contacts, no tasks and no credits (an absent credits list counts as none).
    bool isEmpty() const;

    // Strict reading of a whole document: any required member that is missing, null or of
    // another type refuses it as a whole with DecodingError.
    static CloudWorkspace decode(const QByteArray& bytes);
    static CloudWorkspace read(const nlohmann::json& value, const wire::Path& path);
    nlohmann::json toJson() const;

    bool operator==(const CloudWorkspace&) const = default;
};

// A document with the server's revision number: the server's copy, the body of an upload and the
// content of the sync state file. `user` is only ever read, never written.
struct WorkspaceReply {
    qint64 version = 0;
    CloudWorkspace data;
    std::optional<CloudUser> user;
    // The name of the copy's lineage, from a server that names its copies: in the server's copy,
    // the copy itself; in an upload, the copy it was made over. None from an older server, and
    // when what stands there is no name of this copy (CopyName).
    std::optional<QString> revision = std::nullopt;

    static WorkspaceReply decode(const QByteArray& bytes);
    // Compact JSON without `user`: the upload body and the state file.
    QByteArray body() const;
    // The same for a workspace already encoded (encoded()), without encoding it again; an empty
    // `revision` is left out.
    static QByteArray body(qint64 version, const QByteArray& encodedData, const QString& revision = {});
    // The largest upload the server takes (its bound on a workspace); a larger one is refused
    // before it is sent.
    static constexpr qsizetype maxBodyBytes = 48 * 1024 * 1024;
    // The length of body(version, data, revision) for data of `encodedSize` bytes.
    static qsizetype bodySize(qint64 version, qsizetype encodedSize, const QString& revision = {});
};

// The answer to an upload: the number the server gave the stored document, and its name when the
// server names its copies (CopyName: none for anything else).
struct VersionReply {
    qint64 version = 0;
    std::optional<QString> revision = std::nullopt;
};

// Whether the copy a device agreed on lies on the line that led to the server's copy.
struct LineageReply {
    bool descends = false;
};

// For CloudAccount::request: the same strict reading, failing with DecodingError.
void from_json(const nlohmann::json& json, WorkspaceReply& reply);
void from_json(const nlohmann::json& json, VersionReply& reply);
void from_json(const nlohmann::json& json, LineageReply& reply);

// The sync state file earlier versions kept beside the account's store ("CloudSync.json"): read
// once, to carry its agreement into the store, then removed.
namespace SyncStateFile {

// None when there is no file. Throws FileError when it cannot be read and DecodingError when it
// is not a valid state; its `user`, if any, is read and then of no further use.
std::optional<WorkspaceReply> read(const QString& path);
// Removes the file, when there is one. Throws FileError when it stays.
void discard(const QString& path);

} // namespace SyncStateFile

} // namespace zd
