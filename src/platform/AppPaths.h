#pragma once

#include <QString>

namespace zd::AppPaths {

// The application's name for folders, settings and the keychain service.
inline constexpr const char* applicationName = "ZADUDOZERE";

// The user's Documents folder (the storage root lives inside it).
QString documentsDir();
// The application's own data folder (the counterpart of Application Support/<app>), created on demand.
QString appDataDir();

} // namespace zd::AppPaths
