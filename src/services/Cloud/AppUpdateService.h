#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <compare>
#include <optional>

namespace zd {

// The latest release as the server announces it.
struct AppRelease {
    QString version;
    QString url;     // the download page
    QString notes;

    bool operator==(const AppRelease&) const = default;
};

// All three members are required texts; anything else fails with DecodingError.
void from_json(const nlohmann::json& json, AppRelease& release);

namespace AppUpdateService {

// The one host that download pages may be on; a build-time constant of the application.
inline constexpr const char16_t* productWebDomain = u"zadudozere.app";

// Compares version texts the way people read them: runs of digits by their numeric value (so
// 1.9 < 1.10), other characters one by one; when one text is a prefix of the other, the shorter
// is the older (1.2 < 1.2.0).
std::strong_ordering compareVersions(const QString& a, const QString& b);

// Whether the release is newer than the running application.
bool isNewer(const AppRelease& release, const QString& ownVersion);

// The running application's version, or "0" when it has none.
QString ownVersion();

// The address the download button may open: only https on exactly the product web domain, as
// written (no other letter case, no subdomain). None for anything else.
std::optional<QUrl> downloadAddress(const AppRelease& release);

} // namespace AppUpdateService

} // namespace zd
