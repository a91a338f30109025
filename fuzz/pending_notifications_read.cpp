// Feeds arbitrary bytes to the reader of the pending notifications file; what it reads must write
// back to a file that reads as the same requests.
#include "platform/PendingNotifications.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto requests = zd::PendingNotifications::read(bytes);
    const auto again = zd::PendingNotifications::read(zd::PendingNotifications::write(requests));
    if (again.size() != requests.size())
        std::abort();
    return 0;
}
