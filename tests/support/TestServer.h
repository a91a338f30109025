#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace zd::test {

// Starts zadudozere-server on a free loopback port with a temporary data folder and its test
// hooks on, and stops it when destroyed. The hooks script replies and expose the request log.
class TestServer {
public:
    struct Options {
        QString ownerKey;            // written to a file whose path the server gets; empty: no key file
        QStringList extraArguments;
        QString dataDir;             // a data folder to start on (one a stopped server left, or one another server uses); empty: a new one
    };

    TestServer();
    explicit TestServer(const Options& options);
    ~TestServer();

    QUrl baseUrl() const { return baseUrl_; }
    QString dataDir() const { return dataPath_; }
    quint16 port() const { return static_cast<quint16>(baseUrl_.port()); }
    // The server process's resident memory in bytes (from /proc), 0 when it cannot be read.
    long long residentBytes() const;
    // The most the process has held resident since it started (VmHWM), 0 when it cannot be read.
    long long peakResidentBytes() const;

    // Makes the next `times` requests of method+path answer status/body after delayMs.
    void script(const QString& method, const QString& path, int status, const QByteArray& body,
                int delayMs = 0, int times = 1, const QString& contentType = QStringLiteral("application/json"));
    // A scripted reply with any bytes as its body and extra headers (a page, a redirect).
    struct Scripted {
        int status = 200;
        QByteArray body;
        QString contentType = QStringLiteral("text/html; charset=utf-8");
        int delayMs = 0;
        int times = 1;
        QMap<QString, QString> headers;
        QString hold;  // not empty: the reply waits for release(hold), so the test decides when it arrives
    };
    void script(const QString& method, const QString& path, const Scripted& reply);
    // Lets the replies scripted with this hold name go.
    void release(const QString& hold);
    // Every request the server saw since the last clear: [{method, path, query, headers, body}].
    QJsonDocument requests();
    void clearRequests();
    // The last sign-in code the server "mailed" to an address (empty when none).
    QString lastCode(const QString& email);

    // A blocking HTTP call for test set-up (never used by code under test).
    struct Reply {
        int status = 0;
        QByteArray body;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };
    Reply call(const QString& method, const QString& pathAndQuery, const QByteArray& body = {},
               const QString& token = {}, const QByteArray& contentType = "application/json");

private:
    void start(const Options& options);

    QTemporaryDir data_;
    QString dataPath_;
    QProcess process_;
    QUrl baseUrl_;
};

} // namespace zd::test
