#include "services/Cloud/AppUpdateService.h"

#include "services/Cloud/WireFormat.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>

namespace zd {

void from_json(const nlohmann::json& json, AppRelease& release)
{
    const wire::ObjectReader object(json, wire::Path {});
    release.version = object.text("version");
    release.url = object.text("url");
    release.notes = object.text("notes");
}

namespace AppUpdateService {

namespace {

bool isDigit(uint c)
{
    return c >= U'0' && c <= U'9';
}

// The run of digits starting at `start`: where its value begins (leading zeros skipped, one
// digit kept) and where it ends.
struct DigitRun {
    qsizetype valueStart;
    qsizetype end;
};

DigitRun digitRun(const QList<uint>& text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    qsizetype valueStart = start;
    while (valueStart + 1 < end && text[valueStart] == U'0')
        ++valueStart;
    return { valueStart, end };
}

// Two digit runs by value, however long they are: the one with more significant digits is
// larger, equal lengths compare digit by digit.
std::strong_ordering compareRuns(const QList<uint>& a, DigitRun x, const QList<uint>& b, DigitRun y)
{
    if (const auto byLength = (x.end - x.valueStart) <=> (y.end - y.valueStart); byLength != 0)
        return byLength;
    for (qsizetype i = x.valueStart, j = y.valueStart; i < x.end; ++i, ++j) {
        if (a[i] != b[j])
            return a[i] <=> b[j];
    }
    return std::strong_ordering::equal;
}

} // namespace

std::strong_ordering compareVersions(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            const DigitRun left = digitRun(x, i);
            const DigitRun right = digitRun(y, j);
            if (const auto order = compareRuns(x, left, y, right); order != 0)
                return order;
            i = left.end;
            j = right.end;
            continue;
        }
        if (x[i] != y[j])
            return x[i] <=> y[j];
        ++i;
        ++j;
    }
    // One text is used up: the one with something left is the newer.
    return (i < x.size()) <=> (j < y.size());
}

bool isNewer(const AppRelease& release, const QString& ownVersion)
{
    return compareVersions(release.version, ownVersion) == std::strong_ordering::greater;
}

QString ownVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

namespace {

// The host exactly as the text spells it: QUrl folds it to lower case, the rule does not.
QString hostAsWritten(const QString& address, qsizetype authorityStart)
{
    qsizetype end = authorityStart;
    while (end < address.size() && address[end] != u'/' && address[end] != u'?' && address[end] != u'#')
        ++end;
    QString authority = address.mid(authorityStart, end - authorityStart);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        const QString port = authority.mid(colon + 1);
        const bool digitsOnly = std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digitsOnly)
            authority.truncate(colon);
    }
    return authority;
}

} // namespace

std::optional<QUrl> downloadAddress(const AppRelease& release)
{
    static const QString prefix = QStringLiteral("https://");
    const QString domain = QString::fromUtf16(productWebDomain);
    const QUrl url(release.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != domain)
        return std::nullopt;
    if (!release.url.startsWith(prefix) || hostAsWritten(release.url, prefix.size()) != domain)
        return std::nullopt;
    return url;
}

} // namespace AppUpdateService

} // namespace zd
