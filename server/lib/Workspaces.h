#pragma once

#include "Database.h"
#include "OutgoingReply.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zd::server {

// An account's stored workspace as the server keeps it: the version and the document's JSON text.
// Version 0 and a document of empty lists when nothing is stored.
struct StoredWorkspace {
    long long version = 0;
    std::string data;
};

StoredWorkspace readStoredWorkspace(Database& database, const std::string& userId);

// The reply to GET /workspace, {"version", "data"}, shared by every request that sends the same
// version of one account's copy: thirty devices fetching a large workspace hold one copy of it,
// not thirty, and it goes once the last of them is sent. Its memory counts for the account's
// member; old versions that slow readers still hold count until they give way.
class WorkspaceReplies {
public:
    std::shared_ptr<const SharedText> replyFor(Database& database, const std::string& userId);

private:
    struct Slot {
        std::mutex building;
        std::weak_ptr<const SharedText> text;
        long long version = -1;
        std::optional<std::string> revision;
    };
    std::shared_ptr<Slot> slotFor(const std::string& userId);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Slot>> slots_;
};

} // namespace zd::server
