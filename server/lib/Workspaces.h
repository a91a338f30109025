#pragma once

#include "Database.h"

#include <string>

namespace zd::server {

// An account's stored workspace as the server keeps it: the version and the document's JSON text.
// Version 0 and a document of empty lists when nothing is stored.
struct StoredWorkspace {
    long long version = 0;
    std::string data;
};

StoredWorkspace readStoredWorkspace(Database& database, const std::string& userId);

} // namespace zd::server
