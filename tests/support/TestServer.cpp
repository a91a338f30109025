/*
 * Runs the server as a child process and talks to it over HTTP. A constructor returns only once
 * the server's output has told its address, on which all requests are built; a failed start
 * throws. Ordinary requests and those to the /__test/ paths both go through call(), which blocks
 * in a local event loop.
 */
#include "support/TestServer.h"

#include "services/ApplicationNetwork.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <stdexcept>

#include <unistd.h>

namespace zd::test {

TestServer::TestServer()
    : TestServer(Options {})
{
}

TestServer::TestServer(const Options& options)
{
    start(options);
}

TestServer::~TestServer()
{
    // The server is first asked to exit and is killed only after five seconds. The last wait
    // collects the killed process. data_ is declared before process_, so the temporary folder is
    // removed after the process object is gone.
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(2000);
}

long long TestServer::residentBytes() const
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(process_.processId()));
    if (process_.processId() <= 0 || !statm.open(QIODevice::ReadOnly))
        return 0;
    // "size resident shared ...", in pages.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts pages: with pages of 4096 bytes, 2500 gives 10240000 bytes.
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

long long TestServer::peakResidentBytes() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (process_.processId() <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    // "VmHWM:    123456 kB"
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Cutting the six characters of the label and trimming leaves "123456 kB"; its first word
        // times 1024 gives 126418944 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

void TestServer::start(const Options& options)
{
    dataPath_ = options.dataDir.isEmpty() ? data_.path() : options.dataDir;
    // Passwords hashed at the smallest cost: tests make hundreds of accounts and sign-ins, and on a
    // busy machine the real cost of each would add up to minutes.
    QStringList arguments { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataPath_,
                            QStringLiteral("--test-hooks"), QStringLiteral("--test-cheap-hashing") };
    if (!options.ownerKey.isEmpty()) {
        // The key file is written into the data folder itself, so a folder named in the options
        // must already exist and be writable when a key is given.
        const QString keyPath = QDir(dataPath_).filePath(QStringLiteral("owner-key.txt"));
        QFile key(keyPath);
        if (!key.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the owner key file");
        key.write(options.ownerKey.toUtf8());
        key.close();
        arguments << QStringLiteral("--owner-key-file") << keyPath;
    }
    arguments << options.extraArguments;
    // Separate channels keep error output out of the text searched for the address, and leave it
    // to be added to the exception's message.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral(ZD_SERVER_EXECUTABLE), arguments);
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("zadudozere-server did not start");
    // Port 0 lets the system pick a free port, so several servers can run side by side; the number
    // is known only from this line of the output.
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray seen;
    // Output may come in pieces, so it is gathered and searched again after each one. The ten
    // seconds are for each wait, not for the whole start; a wait that brings nothing ends the loop
    // and leads to the exception.
    while (process_.waitForReadyRead(10000)) {
        seen += process_.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            baseUrl_ = QUrl(match.captured(1));
            return;
        }
    }
    throw std::runtime_error("zadudozere-server did not report its port: " + seen.toStdString()
                             + process_.readAllStandardError().toStdString());
}

TestServer::Reply TestServer::call(const QString& method, const QString& pathAndQuery, const QByteArray& body,
                                   const QString& token, const QByteArray& contentType)
{
    // A static manager would go after the application, when its thread can free nothing any more.
    static QPointer<QNetworkAccessManager> network;
    // QPointer turns null when the manager is deleted, so a later call makes a new one instead of
    // using a dangling pointer.
    if (!network)
        network = ApplicationNetwork::make();
    // The base address ends at the port, so pathAndQuery has to bring its own leading slash.
    QUrl url(baseUrl_.toString() + pathAndQuery);
    QByteArray verb = method.toUtf8();
    QByteArray sent = body;
    // Redirects are followed here, one request at a time, as the program follows a page's: Qt's
    // own following sometimes sends the first request again on the same connection and hands over
    // both answers' bodies as one.
    constexpr int mostRedirects = 5;
    // Up to five redirects are followed, which makes six requests at most. The sixth answer is
    // returned as it is, even when it is one more redirect.
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // A bodiless request goes without an upload device, as the program sends its own: Qt's
        // thread that forwards even an empty body can see a quick reply before it calls the upload
        // done, and then sends the request a second time into the same reply.
        const bool bodiless = sent.isEmpty() && QList<QByteArray> { "GET", "HEAD", "DELETE" }.contains(verb);
        QNetworkReply* reply = bodiless ? network->sendCustomRequest(request, verb) : network->sendCustomRequest(request, verb, sent);
        // The loop ends when the reply finishes or after 30 seconds, whichever comes first, and
        // the limit starts anew for each redirect. Nothing is thrown here: when no HTTP answer
        // came, the status stays 0, so callers must check it. The timer is bound to the loop and
        // cannot fire once the loop is gone.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        const QByteArray location = reply->rawHeader("Location");
        reply->deleteLater();
        const bool redirected = QList<int> { 301, 302, 303, 307, 308 }.contains(out.status) && !location.isEmpty();
        if (!redirected || redirects == mostRedirects)
            return out;
        // Location may be relative, so it is resolved against the address just requested: from
        // /page/a, "b" leads to /page/b and "/c" to /c.
        url = url.resolved(QUrl::fromEncoded(location));
        // Only 303 turns the next request into a GET without a body; after the other redirect
        // codes the same method and body are sent again.
        if (out.status == 303) {
            verb = "GET";
            sent.clear();
        }
    }
}

void TestServer::script(const QString& method, const QString& path, int status, const QByteArray& body, int delayMs,
                        int times, const QString& contentType)
{
    // The body travels as text inside JSON, so this overload suits only UTF-8 bodies. Bytes that
    // are not valid UTF-8 would be changed on the way; the Scripted overload sends them as Base64.
    const QJsonObject scripted { { "method", method }, { "path", path }, { "status", status },
                             { "body", QString::fromUtf8(body) }, { "delayMs", delayMs }, { "times", times },
                             { "contentType", contentType } };
    const Reply reply = call(QStringLiteral("POST"), QStringLiteral("/__test/script"), QJsonDocument(scripted).toJson());
    if (reply.status != 200)
        throw std::runtime_error("scripting the server failed");
}

void TestServer::script(const QString& method, const QString& path, const Scripted& reply)
{
    // Headers travel as one JSON object, so a name can have only one value.
    QJsonObject headers;
    for (auto it = reply.headers.cbegin(); it != reply.headers.cend(); ++it)
        headers.insert(it.key(), it.value());
    const QJsonObject scripted { { "method", method },
                                 { "path", path },
                                 { "status", reply.status },
                                 { "bodyBase64", QString::fromLatin1(reply.body.toBase64()) },
                                 { "delayMs", reply.delayMs },
                                 { "times", reply.times },
                                 { "contentType", reply.contentType },
                                 { "headers", headers },
                                 { "hold", reply.hold } };
    if (call(QStringLiteral("POST"), QStringLiteral("/__test/script"), QJsonDocument(scripted).toJson()).status != 200)
        throw std::runtime_error("scripting the server failed");
}

void TestServer::release(const QString& hold)
{
    const QJsonObject body { { "hold", hold } };
    if (call(QStringLiteral("POST"), QStringLiteral("/__test/release"), QJsonDocument(body).toJson()).status != 200)
        throw std::runtime_error("releasing a held reply failed");
}

QJsonDocument TestServer::requests()
{
    // The status is not checked here, unlike in script() and release(): an answer that is not JSON
    // gives a null document.
    return call(QStringLiteral("GET"), QStringLiteral("/__test/requests")).json();
}

void TestServer::clearRequests()
{
    call(QStringLiteral("DELETE"), QStringLiteral("/__test/requests"));
}

QString TestServer::lastCode(const QString& email)
{
    // Every reserved character encoded: a "+" of the address would arrive as a space.
    const Reply reply = call(QStringLiteral("GET"), QStringLiteral("/__test/outbox?email=")
                                                        + QString::fromLatin1(QUrl::toPercentEncoding(email)));
    // A missing code needs no check: a null document gives an empty object, and an absent key
    // gives an empty string.
    return reply.json().object().value(QStringLiteral("code")).toString();
}

} // namespace zd::test
