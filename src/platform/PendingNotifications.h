#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace zd {

// One notification waiting to be shown: what it says and when (milliseconds since 1970).
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    double fireTime = 0;

    bool operator==(const NotificationRequest&) const = default;
};

// The file that keeps the pending notifications across runs of the application.
namespace PendingNotifications {

// The requests a file holds, in its order, each identifier once (a later entry replaces an
// earlier one). The file is ours, but a damaged one must not stop the reminders: bytes that are
// not such a list read as no requests, and an entry that lacks a field or has a fire time that is
// not a finite number is skipped.
std::vector<NotificationRequest> read(const QByteArray& bytes);

// The file's bytes for a list of requests.
QByteArray write(const std::vector<NotificationRequest>& requests);

} // namespace PendingNotifications

} // namespace zd
