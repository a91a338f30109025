/*
 * Asks the bus daemon itself whether a service can be reached. offers() first asks whether the
 * name has an owner now and, only when it has none, whether the bus could start it. Both questions
 * go through answer(), which suspends the caller until the reply is in.
 */
#include "platform/SessionBus.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QStringList>

namespace zd::SessionBus {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(busService, busPath, busService, method);
}

// The arguments are taken by value so that they live in the coroutine frame across the wait.
QCoro::Task<bool> hasOwner(QDBusConnection bus, QString service)
{
    QDBusMessage call = busCall(QStringLiteral("NameHasOwner"));
    call << service;
    const QDBusMessage reply = co_await answer(bus.asyncCall(call));
    // An error reply counts as no, and the check for arguments keeps constFirst() off an empty
    // list.
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

QCoro::Task<bool> isActivatable(QDBusConnection bus, QString service)
{
    const QDBusMessage reply = co_await answer(bus.asyncCall(busCall(QStringLiteral("ListActivatableNames"))));
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toStringList().contains(service);
}

} // namespace

QCoro::Task<QDBusMessage> answer(QDBusPendingCall call)
{
    QDBusPendingCallWatcher watcher(call);
    // A call already answered needs no suspension.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

QCoro::Task<bool> offers(QString service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    if (co_await hasOwner(bus, service))
        co_return true;
    co_return co_await isActivatable(bus, service);
}

} // namespace zd::SessionBus
