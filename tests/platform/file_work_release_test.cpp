#include "platform/FileWork.h"

#include "base/Sanitizers.h"

#include <gtest/gtest.h>

#include <QFile>

#include <array>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace zd;

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

using Record = std::array<char, 200>;

} // namespace

// A million records freed leave the heap full of holes between the few still in use, and malloc
// keeps holes for the process's next allocations: released through the file work, what they held
// goes back to the system, and what is still in use stays as it was.
TEST(FileWorkRelease, WhatAMillionReleasedRecordsHeldGoesBackToTheSystem)
{
#if defined(ZD_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside by design";
#endif
    constexpr int count = 1'000'000;
    std::vector<std::unique_ptr<Record>> released;
    std::vector<std::unique_ptr<Record>> kept;
    released.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto record = std::make_unique<Record>();
        record->fill(char((i / 256) % 128));
        // One in 256 stays: one page in a dozen holds one, so the heap cannot simply shrink.
        (i % 256 == 0 ? kept : released).push_back(std::move(record));
    }
    const qint64 heldBytes = qint64(released.size()) * qint64(sizeof(Record));
    const qint64 before = residentBytes();
    FileWork::release(std::move(released));
    FileWork::pool().waitForDone();
    const qint64 after = residentBytes();
    EXPECT_LT(after, before - heldBytes / 2) << "before " << before / 1048576 << " MB, after " << after / 1048576 << " MB";
    for (int i = 0; i < int(kept.size()); ++i)
        ASSERT_EQ((*kept[std::size_t(i)])[199], char(i % 128)) << "a record still in use changed";
}
