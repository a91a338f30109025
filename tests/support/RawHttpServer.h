#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace zd::test {

// An HTTP server inside the test process, for replies no well-behaved server sends: a page sent a
// byte at a time, a redirect loop, a compressed body without end. Each request (its path) is
// handed to `answer` with its connection, which writes what it likes, when it likes, and may
// leave the connection open. Loopback only; requests on a kept-alive connection are answered in turn.
class RawHttpServer : public QObject {
public:
    using Answer = std::function<void(QTcpSocket& connection, const QByteArray& path)>;

    explicit RawHttpServer(Answer answer);

    QUrl address(const QString& path) const;
    int requests() const { return requests_; }
    // Whether a client has closed a connection (the server closes none by itself).
    bool clientLeft() const { return clientLeft_; }

    // A status line and headers, ending with the blank line.
    static QByteArray head(int status, const QList<std::pair<QByteArray, QByteArray>>& headers);
    // An answer that states `body`'s whole length of `type` in its head, then sends a byte every
    // 20 ms, counting them in `sent`: never silent for long, so only an overall deadline ends it.
    static Answer dripping(QByteArray body, QByteArray type, qsizetype& sent);

private:
    void accept();

    Answer answer_;
    QTcpServer listener_;
    int requests_ = 0;
    bool clientLeft_ = false;
};

} // namespace zd::test
