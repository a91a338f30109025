// Feeds arbitrary page bytes to the reader of release pages: the strict decoding, the meta tag
// lookups and the title rules; and the same bytes as a compressed body off the wire, inflated to
// a small limit. No crash, no meta value is ever empty, and no body passes its limit.
// The code under test is compiled into this target, not taken from zd_core, so that libFuzzer's
// coverage instrumentation reaches it.
#include "services/Music/ArtworkPageReader.cpp"
#include "services/Music/PageBody.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace Artwork = zd::ArtworkMetadataService;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QUrl page(QStringLiteral("https://open.spotify.com/track/1"));
    Artwork::readPage(bytes, page, size % 2 == 1);

    // In two pieces, as the wire comes: the limit holds across them.
    constexpr qint64 limit = 4096;
    Artwork::PageBody body(QByteArrayLiteral("gzip"), limit);
    body.append(QByteArrayView(bytes).first(bytes.size() / 2));
    body.append(QByteArrayView(bytes).sliced(bytes.size() / 2));
    if (body.bytes().size() > limit || body.wireBytes() > bytes.size())
        std::abort();
    if (!body.failed())
        Artwork::readPage(body.bytes(), page, body.full());

    const QString text = QString::fromUtf8(bytes);
    for (const char* key : { "og:title", "author", "x.y+z" }) {
        const std::optional<QString> value = Artwork::meta(QString::fromLatin1(key), text);
        if (value && value->isEmpty())
            std::abort();
    }
    // The text split in three as title, description and author, on the hosts with rules of their own.
    const qsizetype third = text.size() / 3;
    for (const char* host : { "open.spotify.com", "www.youtube.com", "" })
        Artwork::parseTitle(text.left(third), text.mid(third, third), text.mid(2 * third), QString::fromLatin1(host));
    return 0;
}
