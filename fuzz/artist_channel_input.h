#pragma once

// The input of the artist rules' fuzz target, in a form a seed can be written by hand:
//   line 1: days, follower cap, e-mail only (0 or 1), followers (-1: hidden), separated by spaces
//   line 2: the channel's name
//   then one line per upload, "<seconds before now>|<video id>|<title>" ("-" for no date), up to
//   a line "--" (at most twelve uploads)
//   the rest: the description, as written
// A number that does not parse reads as 0 and a missing line as empty: every input is a channel.

#include "services/Leads/ArtistDiscovery.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace zd::fuzzing {

struct ArtistChannelInput {
    ArtistSearchOptions options;
    DiscoveredProfile profile;
    QList<ArtistUpload> uploads;
};

inline ArtistChannelInput readArtistChannel(const QByteArray& data, const QDateTime& now)
{
    constexpr int maxUploads = 12;
    const QString text = QString::fromUtf8(data);
    qsizetype position = 0;
    const auto nextLine = [&text, &position] {
        if (position >= text.size())
            return QString();
        qsizetype end = text.indexOf(QLatin1Char('\n'), position);
        if (end < 0)
            end = text.size();
        const QString line = text.mid(position, end - position);
        position = end + 1;
        return line;
    };

    ArtistChannelInput input;
    const QStringList numbers = nextLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto number = [&numbers](int index) { return index < numbers.size() ? numbers[index].toLongLong() : 0; };
    input.options.days = static_cast<int>(number(0));
    input.options.maxFollowers = number(1);
    input.options.emailOnly = number(2) != 0;
    if (number(3) >= 0)
        input.profile.followers = number(3);

    input.profile.name = nextLine();
    input.profile.externalID = QStringLiteral("UCfuzz");
    input.profile.profileURL = QStringLiteral("https://www.youtube.com/channel/UCfuzz");
    while (position < text.size() && input.uploads.size() < maxUploads) {
        const QString line = nextLine();
        if (line == QLatin1String("--"))
            break;
        const QStringList parts = line.split(QLatin1Char('|'));
        ArtistUpload upload;
        bool dated = false;
        const qint64 secondsBefore = parts.value(0).toLongLong(&dated);
        if (dated)
            upload.publishedAt = now.addSecs(-secondsBefore);
        upload.videoID = parts.value(1);
        upload.title = parts.mid(2).join(QLatin1Char('|'));
        input.uploads.push_back(upload);
    }
    input.profile.bio = text.mid(position);
    return input;
}

} // namespace zd::fuzzing
