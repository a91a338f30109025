#pragma once

#include "services/Cloud/WireFormat.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace zd {

class Credit;
class ModelContext;

// A release credit with its links as the workspace document carries it. Only the links that
// belong to a credit travel; those of beats, loops, projects and drum kits stay on the device.
struct CloudCredit {
    struct Link {
        QString id;
        QString title;
        QString url;
        double createdAt = 0;   // milliseconds since 1970

        static Link read(const nlohmann::json& value, const wire::Path& path);
        nlohmann::json toJson() const;
        bool operator==(const Link&) const = default;
    };

    QString id;
    QString trackTitle;
    QString artist;
    QString role;
    QString notes;
    QString artworkURL;
    double createdAt = 0;                 // milliseconds since 1970
    std::optional<double> releaseDate;    // milliseconds since 1970
    std::vector<Link> links;              // sorted by id when captured

    CloudCredit() = default;
    // The credit with its links, the links sorted by id.
    explicit CloudCredit(const Credit& credit);

    // Creates the credit and its links in the context. An id that is no UUID gets a new one,
    // as leads, comments and tasks do.
    void insert(ModelContext& context) const;

    // Throws DecodingError when a required member is missing, null or of another type.
    static CloudCredit read(const nlohmann::json& value, const wire::Path& path);
    // Throws EncodingError for a time that is not a finite number.
    nlohmann::json toJson() const;

    bool operator==(const CloudCredit&) const = default;
};

} // namespace zd
