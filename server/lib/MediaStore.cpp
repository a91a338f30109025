/*
 * Keeps each upload as a file in the media folder and a row in the media table, and puts the two
 * back in agreement after an interruption. An upload goes through a temporary name that cannot be
 * mistaken for a media id, and takes its final name only once its row exists. The file lock taken
 * while storing is what the sweep probes, so a sweep in one process can tell a live upload in
 * another from a dead one. Lookups check the shape of the id before they query.
 */
#include "MediaStore.h"

#include "FileUtil.h"
#include "Http.h"

#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>

namespace zd::server {

namespace {

// The leading dot and the suffix keep a temporary name from matching isMediaId, so the sweep can
// tell the two kinds of file apart by name alone.
const std::string temporaryPrefix = ".";
const std::string temporarySuffix = ".tmp";

std::filesystem::path temporaryPath(const ServerContext& context, const std::string& id)
{
    return mediaFolder(context) / (temporaryPrefix + id + temporarySuffix);
}

// The media id a temporary file was written for; none for any other name.
std::optional<std::string> idOfTemporary(const std::string& name)
{
    // The length test comes first because prefix and suffix can overlap: ".tmp" starts with "."
    // and ends with ".tmp", yet has 4 characters where 5 are taken up, and the subtractions below
    // would wrap. ".a.tmp" has 6 and yields "a".
    if (name.size() <= temporaryPrefix.size() + temporarySuffix.size() || name.rfind(temporaryPrefix, 0) != 0
        || name.compare(name.size() - temporarySuffix.size(), temporarySuffix.size(), temporarySuffix) != 0)
        return std::nullopt;
    return name.substr(temporaryPrefix.size(), name.size() - temporaryPrefix.size() - temporarySuffix.size());
}

// Owns a descriptor and closes it on every way out of a scope. Closing also lets go of a flock
// taken through it, which is how storeMedia ends its lock. Copying is off so that no descriptor is
// closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads errno itself, so call it straight after the system call that failed.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal that came before anything was written is no failure; the same stretch is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot write", path);
        // A write may take less than it was given: if 4 of 10 bytes go, the next pass starts at
        // byte 4 with 6 left.
        written += static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // a file with missing bytes.
    if (::fsync(fd) != 0)
        fail("cannot write", path);
}

// A renamed file is only lasting once its folder is written too.
void syncFolder(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        fail("cannot write", folder);
}

void insertRecord(ServerContext& context, const MediaRecord& record)
{
    context.db.locked([&](SQLite::Database& db) {
        SQLite::Statement insert(db, "INSERT INTO media (id, owner_id, name, mime, size, purpose, created_at) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, record.id);
        insert.bind(2, record.ownerId);
        insert.bind(3, record.name);
        insert.bind(4, record.mime);
        insert.bind(5, static_cast<int64_t>(record.size));
        insert.bind(6, record.purpose);
        insert.bind(7, context.clock.nowMs());
        insert.exec();
    });
}

void deleteRecord(ServerContext& context, const std::string& id)
{
    context.db.locked([&](SQLite::Database& db) {
        SQLite::Statement erase(db, "DELETE FROM media WHERE id = ?");
        erase.bind(1, id);
        erase.exec();
    });
}

std::set<std::string> recordedIds(ServerContext& context)
{
    // The ids are copied out first, so the sweep can look at files and delete rows after this
    // database call has ended.
    return context.db.locked([](SQLite::Database& db) {
        std::set<std::string> ids;
        SQLite::Statement query(db, "SELECT id FROM media");
        while (query.executeStep())
            ids.insert(query.getColumn(0).getString());
        return ids;
    });
}

// Whether a process is still writing the temporary file: the writer holds its lock until the file
// has its name, and the lock goes with the process however it ends.
bool isBeingWritten(const std::filesystem::path& temporary)
{
    FileDescriptor fd(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return false;
    // Only probes: LOCK_NB makes a held lock fail at once, and a lock won here goes when fd closes
    // on return. A file that is missing or is a symbolic link does not open and counts as not
    // being written.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool removeFile(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overload reports failure as false instead of throwing, so storeMedia's
    // handler can still rethrow its first error. False also means there was nothing to remove,
    // which keeps the sweep's count to real removals.
    return std::filesystem::remove(path, error);
}

} // namespace

std::filesystem::path mediaFolder(const ServerContext& context) { return context.dataPath("media"); }

bool isMediaId(const std::string& id)
{
    static const std::regex pattern("[0-9a-f]{32}");
    return std::regex_match(id, pattern);
}

std::optional<MediaRecord> findMedia(ServerContext& context, const std::string& id)
{
    if (!isMediaId(id))
        return std::nullopt;
    return context.db.reading([&](SQLite::Database& db) -> std::optional<MediaRecord> {
        SQLite::Statement query(db, "SELECT id, owner_id, name, mime, size, purpose FROM media WHERE id = ?");
        query.bind(1, id);
        if (!query.executeStep())
            return std::nullopt;
        // The columns are read in the order of the SELECT, which is also the field order of
        // MediaRecord; change all three together.
        return MediaRecord { query.getColumn(0).getString(), query.getColumn(1).getString(),
                             query.getColumn(2).getString(), query.getColumn(3).getString(),
                             query.getColumn(4).getInt64(), query.getColumn(5).getString() };
    });
}

bool replyWithMedia(const ServerContext& context, const MediaRecord& record, httplib::Response& response)
{
    if (!replyFromFile(response, mediaFolder(context) / record.id, record.mime))
        return false;
    response.set_header("X-Content-Type-Options", "nosniff");
    return true;
}

void storeMedia(ServerContext& context, const MediaRecord& record, std::string_view bytes)
{
    const std::filesystem::path temporary = temporaryPath(context, record.id);
    // O_EXCL refuses a temporary file that already exists. That failure is thrown before the try
    // block, so the handler cannot delete a file this call did not create.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid())
        fail("cannot create", temporary);
    // Tells the handler whether the row is this call's own. If the insert fails because the id is
    // already there, the existing row must stay.
    bool recorded = false;
    try {
        // The lock belongs to the open file, not to its name, so it lasts through the rename until
        // fd is closed at the end of the call.
        if (::flock(fd.get(), LOCK_EX) != 0)
            fail("cannot lock", temporary);
        writeAll(fd.get(), bytes, temporary);
        context.crashPoints.reach("media-file-written");
        insertRecord(context, record);
        recorded = true;
        context.crashPoints.reach("media-record-written");
        if (::rename(temporary.c_str(), (mediaFolder(context) / record.id).c_str()) != 0)
            fail("cannot name", temporary);
        syncFolder(mediaFolder(context));
    } catch (...) {
        if (recorded)
            deleteRecord(context, record.id);
        removeFile(temporary);
        throw;
    }
}

void removeMedia(ServerContext& context, const std::string& id)
{
    deleteRecord(context, id);
    removeFile(mediaFolder(context) / id);
}

int sweepMediaLeftovers(ServerContext& context)
{
    const std::filesystem::path folder = mediaFolder(context);
    int removed = 0;
    // Each case is decided on what holds at that moment: another process may be uploading.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // A named file without a row is no upload in progress, because storeMedia inserts the row
        // before it renames. A name of neither kind, such as "notes.txt", is left alone.
        const bool leftover = isMediaId(name) ? !findMedia(context, name)
                                              : idOfTemporary(name) && !isBeingWritten(entry.path());
        if (leftover && removeFile(entry.path()))
            ++removed;
    }
    // A record without its file: an upload that died before the rename, or a file lost.
    for (const std::string& id : recordedIds(context)) {
        // The lock is probed before the final name is looked for. The other way round, an upload
        // could rename and unlock between the two tests, and its good row would be deleted.
        if (isBeingWritten(temporaryPath(context, id)) || std::filesystem::exists(folder / id))
            continue;
        deleteRecord(context, id);
        // Rows and files count separately: an upload that died between its insert and its rename
        // adds 2, one for the temporary file and one for the row.
        ++removed;
    }
    return removed;
}

} // namespace zd::server
