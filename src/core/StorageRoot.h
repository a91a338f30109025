#pragma once

#include <QString>

namespace zd::StorageRoot {

// The folder that holds the stores, their snapshots and the profile file: "VELMORA CRM Library"
// in the user's Documents folder. It never follows the media library folder setting. The
// Documents folder is created when missing; the storage root itself is not (whoever first puts
// something inside it does). Throws FileError when there is no Documents folder to be had.
QString location();

} // namespace zd::StorageRoot
