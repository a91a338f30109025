/*
 * Listens on a loopback port and cuts what each connection sends into requests, handing the path
 * of each to the answer function, which writes the reply itself. Everything runs from Qt signals,
 * so the thread that owns the server must run its event loop for requests to be served.
 */
#include "support/RawHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace zd::test {

RawHttpServer::RawHttpServer(Answer answer)
    : answer_(std::move(answer))
{
    connect(&listener_, &QTcpServer::newConnection, this, &RawHttpServer::accept);
    // Port 0 lets the system pick a free one, which address() reads back from the listener.
    listener_.listen(QHostAddress::LocalHost, 0);
}

QUrl RawHttpServer::address(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(listener_.serverPort()).arg(path));
}

QByteArray RawHttpServer::head(int status, const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

void RawHttpServer::accept()
{
    while (QTcpSocket* connection = listener_.nextPendingConnection()) {
        // One buffer a connection, kept between signals because a request may arrive in pieces.
        auto received = std::make_shared<QByteArray>();
        connect(connection, &QTcpSocket::readyRead, connection, [this, connection, received] {
            *received += connection->readAll();
            // Requests without a body (GET) end at their blank line.
            for (qsizetype end = received->indexOf("\r\n\r\n"); end >= 0; end = received->indexOf("\r\n\r\n")) {
                const QByteArray path = received->left(end).split(' ').value(1);
                // The request leaves the buffer before it is answered, so whatever follows its
                // blank line starts the next one.
                received->remove(0, end + 4);
                ++requests_;
                answer_(*connection, path);
            }
        });
        connect(connection, &QTcpSocket::disconnected, connection, [this, connection] {
            clientLeft_ = true;
            connection->deleteLater();
        });
    }
}

RawHttpServer::Answer RawHttpServer::dripping(QByteArray body, QByteArray type, qsizetype& sent)
{
    // `sent` is held by reference: the caller's counter must outlive the connection, and a later
    // request goes on from its count instead of starting at 0.
    return [body = std::move(body), type = std::move(type), &sent](QTcpSocket& connection, const QByteArray&) {
        connection.write(head(200, { { "Content-Type", type }, { "Content-Length", QByteArray::number(body.size()) } }));
        // As a child of the connection, the timer goes away with it when the client leaves.
        auto* drip = new QTimer(&connection);
        QObject::connect(drip, &QTimer::timeout, &connection, [body, &sent, drip, socket = &connection] {
            if (sent == body.size())
                return drip->stop();
            socket->write(body.mid(sent++, 1));
        });
        drip->start(20);
    };
}

} // namespace zd::test
