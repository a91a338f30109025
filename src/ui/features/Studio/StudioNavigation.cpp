/*
 * Decides where the studio's web view may navigate and builds the address and script it starts
 * with. origin reduces the configured server address to scheme, host and port, and the other
 * functions build on that value or compare with it. StudioWebView uses it once to load the page
 * and insert the token script, while StudioPage passes each navigation request to decide.
 */
#include "ui/features/Studio/StudioNavigation.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace zd::ui::StudioNavigation {

namespace {

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses numeric addresses only and looks no name up: any name but localhost gives a null
    // address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int defaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

// Makes an https address without a port equal to one that names 443.
int effectivePort(const QUrl& url) { return url.port(defaultPort(url.scheme())); }

// A JavaScript string literal of any text.
QString literal(const QString& text)
{
    // JSON escaping does the quoting: the text a"b becomes ["a\"b"], and cutting the first and
    // last byte leaves the bare literal.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

std::optional<QUrl> origin(const QString& serverAddress)
{
    const QUrl url(serverAddress, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const bool secure = url.scheme() == QLatin1String("https");
    const bool local = url.scheme() == QLatin1String("http") && isLoopback(url.host());
    if (!secure && !local)
        return std::nullopt;
    // Built anew so that a user name, path or query in the configured address is not carried
    // along.
    QUrl out;
    out.setScheme(url.scheme());
    out.setHost(url.host());
    out.setPort(url.port());
    return out;
}

QString originText(const QUrl& origin)
{
    QString text = origin.scheme() + QStringLiteral("://") + origin.host(QUrl::FullyEncoded);
    // tokenScript compares this text with the page's own origin, so it must match exactly: on
    // https, 8443 is appended and 443 left off.
    if (origin.port() != -1 && origin.port() != defaultPort(origin.scheme()))
        text += u':' + QString::number(origin.port());
    return text;
}

QUrl pageAddress(const QUrl& origin, const QString& startPage)
{
    QUrl page = origin;
    page.setPath(QStringLiteral("/studio"));
    page.setFragment(startPage);
    return page;
}

bool isStudioPage(const QUrl& url, const std::optional<QUrl>& origin)
{
    if (!origin || !url.isValid())
        return false;
    QString path = url.path(QUrl::FullyDecoded);
    // One slash only: "/studio/" passes, "/studio//" does not.
    if (path.endsWith(u'/'))
        path.chop(1);
    return url.scheme() == origin->scheme() && url.host() == origin->host()
        && effectivePort(url) == effectivePort(*origin) && path == QLatin1String("/studio");
}

Decision decide(const QUrl& url, bool linkClicked, bool mainFrame, const std::optional<QUrl>& origin)
{
    if (url.isEmpty() || !url.isValid())
        return Decision::Drop;
    if (url.scheme() == QLatin1String("blob"))
        return Decision::Download;
    // Must precede the outside check: the studio is usually https itself, and a clicked link to it
    // would otherwise open in the browser.
    if (isStudioPage(url, origin))
        return Decision::Allow;
    const bool outsideScheme = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("mailto");
    if (outsideScheme && linkClicked && mainFrame)
        return Decision::OpenOutside;
    return Decision::Drop;
}

bool isWellFormedToken(const QString& token)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
    return pattern.match(token).hasMatch();
}

QString tokenScript(const QString& token, const QUrl& origin)
{
    // Both values go in by one arg call, so a "%2" inside the first would not be replaced in turn.
    return QStringLiteral("if (location.origin === %1) { window.__crmToken = %2; window.__crmNative = true; }")
        .arg(literal(originText(origin)), literal(token));
}

} // namespace zd::ui::StudioNavigation
