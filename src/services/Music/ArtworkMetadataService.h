#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace zd {

// What a release page says about its track: each part absent when the page does not tell it.
struct CreditMetadata {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QUrl> artworkURL;  // absolute

    bool operator==(const CreditMetadata&) const = default;
};

// The track title and the artist derived from a page's texts.
struct TitleAndArtist {
    std::optional<QString> title;
    std::optional<QString> artist;

    bool operator==(const TitleAndArtist&) const = default;
};

// Reads a release's title, artist and cover address from the Open Graph and Twitter meta tags of
// the web page a credit links to. Stateless. The fetch runs on the main thread's event loop with
// a network manager of its own (never the backend's, so no token goes with it); the page is
// decoded and read on the thread pool. The parsing functions may run on any thread.
namespace ArtworkMetadataService {

// The most of a page that is read: meta tags sit in its head, and an endless page must not fill
// the memory. What arrived up to the limit is read.
constexpr qint64 pageLimit = 8 * 1024 * 1024;

// The longest a lookup may take in all, redirects included. The silence time-out alone lets a
// page that sends a byte now and then hold the lookup for as long as it likes; twice that
// time-out still lets a page that answered in time arrive over a slow line.
constexpr std::chrono::milliseconds pageDeadline { 30000 };

// The most redirects followed for one lookup, as many as a browser follows: a loop ends there.
constexpr int redirectLimit = 16;

struct Options {
    // How long the transfer may stay silent.
    std::chrono::milliseconds timeout { 15000 };
    // How long the whole lookup may take.
    std::chrono::milliseconds deadline = pageDeadline;
    // The most of the page read, counted in decoded bytes.
    qint64 limit = pageLimit;
};

// Whether an address may be fetched: http or https with a host. Checked for the address and for
// every redirect, so a page can never make the fetch read a local file.
bool isFetchable(const QUrl& url);

// A GET of the page with only "User-Agent: Mozilla/5.0", then one of each redirect's target, up
// to `redirectLimit` of them, all within the deadline. No result when the
// transfer fails, stays silent too long, passes the deadline, redirects more than
// `redirectLimit` times (a loop), leads to another scheme, or the body is not UTF-8; the HTTP
// status is not looked at. A result may have all its parts absent.
QCoro::Task<std::optional<CreditMetadata>> metadata(QUrl url, Options options = {});

// A page's body as it comes off the wire, decoded by its "Content-Encoding" (gzip and deflate;
// none and "identity" as it stands) and kept to `limit` decoded bytes. A few kilobytes of gzip
// can stand for gigabytes of page, so the bound is on what it decodes to: decoding stops there
// and the rest of the wire is not wanted.
class PageBody {
public:
    PageBody(const QByteArray& contentEncoding, qint64 limit);
    ~PageBody();
    PageBody(const PageBody&) = delete;
    PageBody& operator=(const PageBody&) = delete;

    // Takes the next bytes of the wire; what follows the limit or the end of a compressed stream
    // is left untaken. False once the body cannot be decoded (an unknown encoding, a broken stream).
    bool append(QByteArrayView wire);
    // Whether more of the wire could add to the page.
    bool wantsMore() const { return !failed_ && !full() && !ended_; }
    // The limit is reached: the page was cut there.
    bool full() const { return bytes_.size() >= limit_; }
    bool failed() const { return failed_; }
    const QByteArray& bytes() const { return bytes_; }
    // The bytes of the wire taken so far.
    qint64 wireBytes() const { return wireBytes_; }

private:
    struct Inflater;
    qsizetype takeDecoded(QByteArrayView wire);

    QByteArray bytes_;
    qint64 limit_;
    qint64 wireBytes_ = 0;
    bool failed_ = false;
    bool ended_ = false;
    std::unique_ptr<Inflater> inflater_;  // null: the wire is the page
};

// Reads a fetched body: strict UTF-8 (none otherwise), the seven meta keys, the title rules and
// the cover address resolved against the page's address. `truncated`: the body was cut at the
// limit, so a character cut in two at its end is dropped rather than failing the decoding.
std::optional<CreditMetadata> readPage(const QByteArray& body, const QUrl& url, bool truncated = false);

// The content of the first meta tag whose property or name equals the key (letter case ignored),
// the content standing after that attribute or, when no tag of the page has that form, before it.
// Attributes read as a browser reads
// them: quoted, single-quoted or unquoted, spaces around "="; a quoted content runs up to the
// quotation mark that opened it, ">" included, unless the next tag starts first. Numeric character
// references and the common named ones ("&amp;", "&apos;", "&rsquo;" and so on) are decoded.
// Never an empty text. One pass over the page, however many tags it leaves open.
std::optional<QString> meta(const QString& key, const QString& page);

// The track and the artist from the page's title, by the title forms of the common music
// services, a Spotify description, or the author on a YouTube host; both absent without a title.
TitleAndArtist parseTitle(const std::optional<QString>& title, const std::optional<QString>& description,
                          const std::optional<QString>& author, const QString& host);

} // namespace ArtworkMetadataService

} // namespace zd
