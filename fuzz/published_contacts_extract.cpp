// Feeds arbitrary text to the contact extractor and the stored form: no crash, no repeated id,
// and every list survives its own stored form unchanged.
// The code under test is compiled into this target, not taken from zd_core, so that
// libFuzzer's coverage instrumentation reaches it (zd_core is built without it: clang
// cannot instrument the library's coroutines).
#include "services/Leads/LeadIntelligence.cpp"
#include "services/Leads/PublishedContacts.cpp"
#include "services/Leads/StoredJson.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<zd::PublishedContact> contacts = zd::PublishedContacts::extract(text, QStringLiteral("https://example.com/about"));

    QSet<QString> ids;
    for (const zd::PublishedContact& contact : contacts) {
        if (ids.contains(contact.id()))
            std::abort();
        ids.insert(contact.id());
    }
    if (zd::PublishedContacts::decode(zd::PublishedContacts::encode(contacts)) != contacts)
        std::abort();
    zd::PublishedContacts::identityKeys(contacts);
    zd::PublishedContacts::identityKeys(zd::PublishedContacts::decode(text));
    return 0;
}
