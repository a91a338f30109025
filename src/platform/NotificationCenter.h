#pragma once

#include "base/Error.h"
#include "platform/PendingNotifications.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace zd {

// An add the centre refused: an interval that is no positive finite number of seconds, or a
// pending list that could not be written.
class NotificationError : public Error {
public:
    using Error::Error;
};

// The desktop's notification centre for the application's own requests, kept the way a system
// centre keeps them: the pending requests live in a file of the application data folder (written
// atomically, so they outlive the process), a timer aims at the earliest one, and each request
// that falls due is shown through the freedesktop notification service on the session bus and
// moves from the pending list to the delivered one. Requests that fell due while the application
// was closed are shown once, at the next start; a removal shows what has fallen due before it
// removes anything, so no due request is dropped unseen. The delivered list outlives the process
// too, so that a reminder shown once is known as shown after a restart. Main thread only.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString applicationName = QStringLiteral("VELMORA CRM");
    static inline const QString soundName = QStringLiteral("message-new-instant");
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    // The timer never sleeps longer than this, so that a long wait, a suspended machine or a
    // changed clock delays a notification by at most a minute.
    static constexpr int longestWaitMs = 60000;

    // The file of the shared centre: "PendingNotifications.json" in the application data folder.
    static QString defaultFilePath();
    // The application's centre, created on first use.
    static NotificationCenter& shared();
    // As at a new start of the application: the shared centre is made again from its file.
    static void resetShared();

    // Reads the pending requests of `filePath` and aims its timer.
    explicit NotificationCenter(const QString& filePath, QObject* parent = nullptr);
    ~NotificationCenter() override;

    // Like a system centre, these answer on a later turn of the event loop.
    // The pending requests, in the order they were added.
    QCoro::Task<std::vector<NotificationRequest>> pendingRequests();
    // A request shown `intervalSeconds` from now; it replaces a pending request with the same
    // identifier. Throws NotificationError.
    QCoro::Task<> add(QString identifier, QString title, QString body, double intervalSeconds);
    // Whether a notification service is on the session bus, running or started on demand. The
    // desktop asks the user nothing: this is all there is to a permission here.
    QCoro::Task<bool> requestAuthorization();

    // Each takes effect at once, in one write of the file, after the requests that have fallen
    // due by now are shown.
    void removePending(const QStringList& identifiers);
    void removeAllPending();
    // Forgets shown requests; the notifications on the desktop stay.
    void removeDelivered(const QStringList& identifiers);

    const QString& filePath() const { return filePath_; }
    const std::vector<NotificationRequest>& pending() const { return pending_; }
    // The requests shown so far and not yet forgotten, in the order they were shown.
    const std::vector<NotificationRequest>& delivered() const { return delivered_; }
    bool wasDelivered(const QString& identifier) const;
    const QTimer& timer() const { return timer_; }

Q_SIGNALS:
    // A request fell due and was handed to the notification service.
    void delivered(const zd::NotificationRequest& request);

private:
    // Writes the list; on failure the file is written again at the next change.
    void persist();
    void aim();
    void deliverDue();
    // Moves the requests whose time has come from the pending list to the delivered one; returns
    // them, earliest first.
    std::vector<NotificationRequest> takeDue();
    void deliver(std::vector<NotificationRequest> requests);
    void notify(const NotificationRequest& request, bool markup);

    QString filePath_;
    std::vector<NotificationRequest> pending_;
    std::vector<NotificationRequest> delivered_;
    bool unsaved_ = false;
    QTimer timer_;
};

} // namespace zd
