#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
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

struct Options {
    // How long the transfer may stay silent.
    std::chrono::milliseconds timeout { 15000 };
    qint64 limit = pageLimit;
};

// Whether an address may be fetched: http or https with a host. Checked for the address and for
// every redirect, so a page can never make the fetch read a local file.
bool isFetchable(const QUrl& url);

// One GET of the page with only "User-Agent: Mozilla/5.0", redirects followed. No result when the
// transfer fails, times out, leads to another scheme, or the body is not UTF-8; the HTTP status
// is not looked at. A result may have all its parts absent.
QCoro::Task<std::optional<CreditMetadata>> metadata(QUrl url, Options options = {});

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
