#include "platform/DesktopMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace zd::platform {

namespace {

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Short, because this runs once on the main thread when the first animated control appears.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = unwrap(reply.arguments().constFirst());
    return value.typeId() == QMetaType::Bool && !value.toBool();
}

} // namespace

bool desktopReducesMotion()
{
    static const bool reduces = readPortal();
    return reduces;
}

} // namespace zd::platform
