// A notification service for tests: owns org.freedesktop.Notifications on the session bus it is
// started on, answers as a desktop's service does, and records every call it gets. The recorded
// calls, and the capabilities it announces, are reached through org.zadudozere.TestNotifications
// at /test. Runs until it is terminated.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

// The state both D-Bus objects share: Notifications appends calls and reads the capabilities,
// Recorder reads and changes both. They hold references to it, so it must outlive them. The slots
// run from the one event loop in main(), so there is no lock.
struct Log {
    QJsonArray calls;
    QStringList capabilities { QStringLiteral("body"), QStringLiteral("sound") };
    uint lastId = 0;
};

// A hint's value may arrive wrapped in a QDBusVariant, which has to be opened before its text can
// be read. A value without a text form gives an empty string.
QString hintText(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant().toString();
    return value.toString();
}

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Notifications(Log& log)
        : log_(log)
    {
    }

public Q_SLOTS:
    QStringList GetCapabilities() { return log_.capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        QJsonObject hintTexts;
        for (auto it = hints.begin(); it != hints.end(); ++it)
            hintTexts.insert(it.key(), hintText(it.value()));
        // replacesId is widened because JSON values have no unsigned type; qint64 holds the whole
        // range.
        log_.calls.append(QJsonObject {
            { "appName", appName },
            { "replacesId", qint64(replacesId) },
            { "appIcon", appIcon },
            { "summary", summary },
            { "body", body },
            { "actions", QJsonArray::fromStringList(actions) },
            { "hints", hintTexts },
            { "expireTimeout", expireTimeout },
        });
        // The first id is 1, since 0 means "replaces nothing" in a request. A call that replaces a
        // notification gets a new number as well.
        return ++log_.lastId;
    }

    // Accepted so that the caller gets an answer, but neither recorded nor followed by a signal.
    void CloseNotification(uint) { }

    // QtDBus sends the returned name first and then the reference arguments in their order, so the
    // reply carries four strings.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("ZADUDOZERE tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("zd-notification-daemon");
    }

private:
    Log& log_;
};

class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zadudozere.TestNotifications")
public:
    explicit Recorder(Log& log)
        : log_(log)
    {
    }

public Q_SLOTS:
    QString Calls() { return QString::fromUtf8(QJsonDocument(log_.calls).toJson(QJsonDocument::Compact)); }
    // Only the calls are dropped: ids go on counting and the capabilities stay as they were set.
    void Clear() { log_.calls = QJsonArray(); }
    void SetCapabilities(const QStringList& capabilities) { log_.capabilities = capabilities; }

private:
    Log& log_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    Log log;
    Notifications notifications(log);
    Recorder recorder(log);
    // Both objects are registered before the name is taken, so a client that sees the name finds
    // them ready. Taking the name fails when another service on this bus already owns it.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/test"), &recorder, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    return app.exec();
}

#include "main.moc"
