// The decoding half of the page fetch: no coroutine in here, so that the fuzz target can compile
// it with coverage.
#include "services/Music/ArtworkMetadataService.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace zd::ArtworkMetadataService {

namespace {

enum class Encoding { None, Compressed, Unknown };

Encoding encodingOf(const QByteArray& header)
{
    const QByteArray name = header.trimmed().toLower();
    if (name.isEmpty() || name == "identity")
        return Encoding::None;
    // "deflate" is the zlib format; zlib tells it from gzip by its first bytes.
    if (name == "gzip" || name == "x-gzip" || name == "deflate")
        return Encoding::Compressed;
    return Encoding::Unknown;
}

// The most decoded at once: the buffer grows by this much at a time, never by what a stream claims.
constexpr qsizetype decodeStep = 64 * 1024;

} // namespace

struct PageBody::Inflater {
    z_stream stream {};
    bool ready = false;

    Inflater() { ready = inflateInit2(&stream, 15 + 32) == Z_OK; }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

PageBody::PageBody(const QByteArray& contentEncoding, qint64 limit)
    : limit_(std::max<qint64>(limit, 0))
{
    switch (encodingOf(contentEncoding)) {
    case Encoding::None: break;
    case Encoding::Compressed:
        inflater_ = std::make_unique<Inflater>();
        failed_ = !inflater_->ready;
        break;
    case Encoding::Unknown: failed_ = true; break;
    }
}

PageBody::~PageBody() = default;

bool PageBody::append(QByteArrayView wire)
{
    if (!wantsMore())
        return !failed_;
    const qsizetype taken = inflater_ ? takeDecoded(wire) : std::min<qint64>(wire.size(), limit_ - bytes_.size());
    if (!inflater_)
        bytes_ += wire.first(taken);
    wireBytes_ += taken;
    return !failed_;
}

// Inflates no further than the limit: the output has room for what is still wanted and no more.
qsizetype PageBody::takeDecoded(QByteArrayView wire)
{
    z_stream& stream = inflater_->stream;
    qsizetype taken = 0;
    while (taken < wire.size() && !full()) {
        const qsizetype offered = std::min<qsizetype>(wire.size() - taken, std::numeric_limits<uInt>::max());
        const qsizetype room = std::min<qsizetype>(limit_ - bytes_.size(), decodeStep);
        const qsizetype before = bytes_.size();
        bytes_.resize(before + room);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.data() + taken));
        stream.avail_in = static_cast<uInt>(offered);
        stream.next_out = reinterpret_cast<Bytef*>(bytes_.data() + before);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype decoded = room - stream.avail_out;
        const qsizetype read = offered - stream.avail_in;
        bytes_.resize(before + decoded);
        taken += read;
        if (status == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (status != Z_OK || (read == 0 && decoded == 0)) {
            failed_ = true;
            break;
        }
    }
    return taken;
}

} // namespace zd::ArtworkMetadataService
