#pragma once

#include <QDateTime>
#include <QString>

// How the community shows the times of posts and messages (milliseconds since 1970 on the wire).
namespace zd::CommunityTime {

QDateTime fromMilliseconds(double milliseconds);

// The time since a moment, in Russian: "только что", "5 минут назад", "вчера", "3 дня назад", …;
// a moment later than `now` (another machine's clock) reads as "только что".
QString relative(double milliseconds, const QDateTime& now = QDateTime::currentDateTime());

// The local time of day only ("14:05"), whatever the day.
QString timeOfDay(double milliseconds);

} // namespace zd::CommunityTime
