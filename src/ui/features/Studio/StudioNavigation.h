#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where the studio page may go. The page holds the member's session token, so it stays on the
// studio's own origin; links a person clicks to elsewhere open outside, everything else stops.
namespace zd::ui::StudioNavigation {

enum class Decision { Allow, Download, OpenOutside, Drop };

// The origin (scheme, host, port) of the configured server address, or none when that address is
// no studio's: it must be https, or http on a loopback host (the stand-in server).
std::optional<QUrl> origin(const QString& serverAddress);

// The text a page's `location.origin` reads for an origin (no default port).
QString originText(const QUrl& origin);

// The studio's page address for a start page: the origin, "/studio#" and the page.
QUrl pageAddress(const QUrl& origin, const QString& startPage);

// A page of the studio: the origin's scheme, host and port exactly, and the path "/studio" (a
// trailing slash dropped). The query and the fragment are not compared.
bool isStudioPage(const QUrl& url, const std::optional<QUrl>& origin);

// What a navigation of the web view does. Only a link the user clicked in the main frame leaves
// for the system (https and mailto); sub-frames, scripts, redirects and forms going elsewhere
// stop without a word.
Decision decide(const QUrl& url, bool linkClicked, bool mainFrame, const std::optional<QUrl>& origin);

// The token the page gets: exactly 64 lowercase hexadecimal characters, else none.
bool isWellFormedToken(const QString& token);

// The script that hands the token to the page: it sets the globals only in a document of the
// studio's origin.
QString tokenScript(const QString& token, const QUrl& origin);

} // namespace zd::ui::StudioNavigation
