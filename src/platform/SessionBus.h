#pragma once

#include <QCoro/QCoroTask>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>

namespace zd::SessionBus {

// The answer to a call of the session bus, awaited without blocking the event loop.
QCoro::Task<QDBusMessage> answer(QDBusPendingCall call);

// Whether a service is on the session bus: running now, or one the bus starts on demand. False
// when there is no session bus.
QCoro::Task<bool> offers(QString service);

} // namespace zd::SessionBus
