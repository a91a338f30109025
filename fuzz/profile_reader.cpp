// Feeds arbitrary bytes to the profile file check that decides what start-up restores.
#include "core/PersistentLibrary.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    zd::PersistentLibrary::validProfile(bytes);
    return 0;
}
