// Feeds arbitrary bytes to the lead file reader: every input must end in rows or an ImportError.
// The code under test is compiled into this target, not taken from zd_core, so that
// libFuzzer's coverage instrumentation reaches it (zd_core is built without it: clang
// cannot instrument the library's coroutines).
#include "services/Leads/LeadFileImportService.cpp"
#include "services/Leads/LeadIntelligence.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        for (const zd::ImportedLeadRow& row : zd::LeadFileImportService::readData(bytes)) {
            // Every row the reader returns is a usable one.
            if (row.email.isEmpty() && row.instagram.isEmpty())
                std::abort();
            if (row.name.isEmpty())
                std::abort();
        }
    } catch (const zd::LeadFileImportService::ImportError&) {
    }
    return 0;
}
