#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <vector>

namespace zd::test {

// The test notification service (tests/support/notification_daemon), started on the session bus
// the test runs on (a folder's tests run on a private one, see tests/CMakeLists.txt) and stopped
// when this goes. Each call it got is a JSON object: appName, replacesId, appIcon, summary, body,
// actions, hints (texts), expireTimeout.
class NotificationDaemon {
public:
    explicit NotificationDaemon(const QStringList& capabilities = { QStringLiteral("body"), QStringLiteral("sound") });
    ~NotificationDaemon();
    NotificationDaemon(const NotificationDaemon&) = delete;
    NotificationDaemon& operator=(const NotificationDaemon&) = delete;

    std::vector<QJsonObject> calls() const;
    // Runs the event loop until the service has at least `count` calls; false after `limitMs`.
    bool waitForCalls(size_t count, int limitMs = 10000) const;
    void clear() const;
    void setCapabilities(const QStringList& capabilities) const;

private:
    QProcess process_;
};

} // namespace zd::test
