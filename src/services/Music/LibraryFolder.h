#pragma once

#include <QString>

namespace zd::LibraryFolder {

// Makes `folder` the media library root for every later import. The folder must take a file
// (a ".crm-write-<UUID>" file is written and removed), then the library's five folders are made
// in it, and only then is "music.libraryPath" stored: any failure leaves the previous root in
// place, so imports never aim at a folder that cannot hold them. Returns the new root's path.
// Throws FileError with the system's reason in Russian. Nothing is moved.
QString change(const QString& folder);

} // namespace zd::LibraryFolder
