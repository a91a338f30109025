// Feeds arbitrary bytes to the reader of the notifications file; what it reads must write back to
// a file that reads as the same requests.
#include "platform/PendingNotifications.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const zd::NotificationFile file = zd::PendingNotifications::read(bytes);
    const zd::NotificationFile again = zd::PendingNotifications::read(zd::PendingNotifications::write(file));
    if (again.pending.size() != file.pending.size() || again.delivered.size() != file.delivered.size())
        std::abort();
    return 0;
}
