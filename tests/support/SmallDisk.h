#pragma once

#include <QString>

#include <functional>

namespace zd::test {

// Runs `work` on a thread of its own that sees, at `folder`, a fresh disk of its own (a tmpfs in a
// mount namespace of that thread's, which no other thread sees) with exactly `freeEntries` entries
// (inodes) left and its bytes free: what no probe stands in for, a system library's own calls
// meeting a disk out of entries. Threads `work` starts see the disk too. False, with nothing run,
// where the system does not let the tests make one (no right to mount): the caller skips.
bool onSmallDisk(const QString& folder, unsigned freeEntries, const std::function<void()>& work);

// Within onSmallDisk's work: takes entries with empty files until the disk has `wanted` left (a
// disk that filled up after something was written to it). False when it has fewer already.
bool leaveEntries(const QString& folder, unsigned wanted);

} // namespace zd::test
