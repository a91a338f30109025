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

// What the notification centre keeps across runs of the application: the requests still to be
// shown, and those already shown, so that a new run does not show them again.
struct NotificationFile {
    std::vector<NotificationRequest> pending;
    std::vector<NotificationRequest> delivered;

    bool operator==(const NotificationFile&) const = default;
};

// The file that keeps the notifications across runs of the application.
namespace PendingNotifications {

// The requests a file holds, each list in its order, each identifier once per list (a later entry
// replaces an earlier one). The file is an object {"pending": [...], "delivered": [...]}; a plain
// list, as earlier versions wrote it, holds pending requests only. The file is ours, but a damaged
// one must not stop the reminders: bytes that are neither read as no requests, and an entry that
// lacks a field or has a fire time that is not a finite number is skipped.
NotificationFile read(const QByteArray& bytes);

// The file's bytes.
QByteArray write(const NotificationFile& file);

} // namespace PendingNotifications

} // namespace zd
