/*
 * Starts a notification service as a child process and questions it over the session bus. The
 * constructor returns only once the service's bus name is taken and the capabilities are set, so a
 * test can send notifications straight away; the destructor ends the process and waits for the
 * name to be released. The query methods make blocking calls to the recorder object, and one that
 * gets no proper reply throws.
 */
#include "NotificationDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <stdexcept>

namespace zd::test {

namespace {

QDBusMessage recorderCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/test"),
                                          QStringLiteral("org.zadudozere.TestNotifications"), method);
}

QDBusMessage callRecorder(QDBusMessage message)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error("the notification daemon did not answer: " + reply.errorMessage().toStdString());
    return reply;
}

} // namespace

NotificationDaemon::NotificationDaemon(const QStringList& capabilities)
{
    if (!QDBusConnection::sessionBus().isConnected())
        throw std::runtime_error("no session bus: run the test under tests/support/run-with-session-bus.sh");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(ZD_NOTIFICATION_DAEMON), {});
    if (!process_.waitForStarted())
        throw std::runtime_error("the notification daemon did not start");
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A started process need not own the name yet, so the bus is polled: 500 tries 10 ms apart,
    // about 5 seconds. A process that has already ended is reported at once instead.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
            break;
        if (process_.state() == QProcess::NotRunning)
            throw std::runtime_error("the notification daemon ended at its start");
        QThread::msleep(10);
    }
    if (!bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
        throw std::runtime_error("the notification daemon did not take its name");
    setCapabilities(capabilities);
}

NotificationDaemon::~NotificationDaemon()
{
    process_.terminate();
    // The process gets 5 seconds to exit on its own before it is killed.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
    // The name goes with the process; wait for the bus to say so, so that a next daemon can take it.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (int attempt = 0; attempt < 500 && bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")); ++attempt)
        QThread::msleep(10);
}

std::vector<QJsonObject> NotificationDaemon::calls() const
{
    const QDBusMessage reply = callRecorder(recorderCall(QStringLiteral("Calls")));
    std::vector<QJsonObject> out;
    // The reply's first argument is a JSON array in a string. Missing or malformed text gives an
    // empty array, so it reads as no calls rather than as an error.
    for (const QJsonValue value : QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array())
        out.push_back(value.toObject());
    return out;
}

bool NotificationDaemon::waitForCalls(size_t count, int limitMs) const
{
    // Every poll fetches the whole list again; more calls than `count` also satisfy it.
    return QTest::qWaitFor([&] { return calls().size() >= count; }, limitMs);
}

void NotificationDaemon::clear() const
{
    callRecorder(recorderCall(QStringLiteral("Clear")));
}

void NotificationDaemon::setCapabilities(const QStringList& capabilities) const
{
    QDBusMessage message = recorderCall(QStringLiteral("SetCapabilities"));
    // Streamed in as one list argument, not one argument per string.
    message << capabilities;
    callRecorder(message);
}

} // namespace zd::test
