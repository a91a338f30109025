#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace zd::app {

namespace {

// A start that finds the lock held asks the holder to come to the front with one line,
// "activate <token>", and the holder answers "ok" once it did.
const QByteArray requestWord = "activate";
const QByteArray answerLine = "ok\n";
// Nothing longer is a request; a peer that sends more is cut off.
constexpr qint64 requestLimit = 1024;

constexpr int connectMs = 1000;
// The holder answers from its event loop, which a start-up snapshot of a large store may hold up
// for a moment.
constexpr int answerMs = 5000;
// How long a start keeps trying a holder that does not listen yet (or no longer: one quitting
// releases its lock soon after).
constexpr int unansweredMs = 3000;
constexpr int retryMs = 100;

// The desktop's token for the window this start would have opened (Wayland's activation), passed
// on so that the running program may take the focus in its place. Printable ASCII only.
QByteArray activationToken()
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    for (const char c : token) {
        if (c <= ' ' || c > '~')
            return {};
    }
    return token.left(requestLimit / 2);
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , serverName_(serverName(dataFolder))
    , lock_(QDir(dataFolder).filePath(QString::fromLatin1(lockFileName)))
{
    // Only a holder that is gone makes the lock stale, never its age: the program may run for weeks.
    lock_.setStaleLockTime(0);
}

// The server goes first (its socket file with it), then the lock.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder)
{
    const QFileInfo folder(dataFolder);
    const QString path = folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("ZADUDOZERE-%1.socket").arg(QString::fromLatin1(digest)));
}

SingleInstance::Outcome SingleInstance::claim()
{
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        if (lock_.tryLock(0)) {
            listen();
            return Outcome::first;
        }
        // A folder that cannot hold a lock file at all (read-only, full) guards nothing; the
        // stores there say what is wrong as they open.
        if (lock_.error() != QLockFile::LockFailedError)
            return Outcome::first;
        if (handOver())
            return Outcome::handedOver;
        if (waiting.hasExpired(unansweredMs))
            return Outcome::unreachable;
        QThread::msleep(retryMs);
    }
}

// Before any window exists, so the waits block nothing the user sees.
bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(connectMs))
        return false;
    socket.write(requestWord + ' ' + activationToken() + '\n');
    if (!socket.waitForBytesWritten(connectMs))
        return false;
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (reply.size() < answerLine.size()) {
        const qint64 left = answerMs - clock.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left)))
            break;
        reply += socket.read(answerLine.size() - reply.size());
    }
    return reply == answerLine;
}

void SingleInstance::listen()
{
    // What a killed program left of its socket: the lock says nobody listens there any more.
    QLocalServer::removeServer(serverName_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
    // Without it this program runs on; a later start finds no answer and says the program runs.
    server_.listen(serverName_);
}

void SingleInstance::answer()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > requestLimit)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(requestLimit + 1).trimmed();
            const qsizetype space = line.indexOf(' ');
            if ((space < 0 ? line : line.left(space)) != requestWord) {
                socket->abort();
                return;
            }
            Q_EMIT activationRequested(space < 0 ? QString() : QString::fromLatin1(line.mid(space + 1)));
            socket->write(answerLine);
            socket->disconnectFromServer();
        });
    }
}

} // namespace zd::app
