// Reads 8 MB release pages (the most the fetch keeps) with the page reader and, in the same run,
// decodes the same bytes as UTF-8 and finds every "<meta" in the text: the floor any reader of
// the page pays. Pages: a plain head with its meta tags after 8 MB of markup, 8 MB of
// "<meta" tags that never close, and 8 MB of closed meta tags none of which is asked for.
// Prints the time of each and its ratio to the floor. Goal: a small constant, whatever the page.

#include "services/Music/ArtworkMetadataService.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype pageBytes = 8 * 1024 * 1024;
constexpr int rounds = 5;

QByteArray repeatedTo(const QByteArray& piece, const QByteArray& tail = {})
{
    QByteArray page;
    page.reserve(pageBytes + tail.size());
    while (page.size() + piece.size() <= pageBytes)
        page += piece;
    return page + tail;
}

template <class Work>
double bestSeconds(Work&& work)
{
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main()
{
    const QByteArray head = R"(<meta property="og:title" content="Trap -> Drill"><meta property="og:image" content="/c.jpg">)";
    const struct {
        const char* name;
        QByteArray page;
    } pages[] = {
        { "markup, then the tags", repeatedTo("<div class=\"row\"><span>Night Drive</span></div>\n", head) },
        { "unclosed <meta", repeatedTo("<meta") },
        { "unclosed <meta with spaces", repeatedTo("<meta ") },
        { "closed tags, none asked", repeatedTo("<meta name=\"x\" content=\"y\">") },
    };
    const QUrl address(QStringLiteral("https://example.com/track"));
    for (const auto& entry : pages) {
        // A named reference, not a structured binding: clang before 16 cannot capture a binding.
        const QByteArray& page = entry.page;
        bool titled = false;
        const double reader = bestSeconds([&] {
            const auto read = zd::ArtworkMetadataService::readPage(page, address);
            titled = read && read->title;
        });
        const double floor = bestSeconds([&] {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(page);
            qsizetype tags = 0;
            for (qsizetype at = text.indexOf(u"<meta", 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(u"<meta", at + 5, Qt::CaseInsensitive))
                ++tags;
            volatile qsizetype counted = tags;
            (void)counted;
        });
        std::printf("%-28s %5.1f MB  readPage %8.2f ms (title %s)  decode + find tags %7.2f ms  ratio %.2f\n", entry.name,
                    page.size() / 1e6, reader * 1e3, titled ? "found" : "none", floor * 1e3, reader / floor);
    }
    return 0;
}
