#include "support/RawHttpServer.h"

#include <QTcpSocket>

#include <memory>

namespace zd::test {

RawHttpServer::RawHttpServer(Answer answer)
    : answer_(std::move(answer))
{
    connect(&listener_, &QTcpServer::newConnection, this, &RawHttpServer::accept);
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
        auto received = std::make_shared<QByteArray>();
        connect(connection, &QTcpSocket::readyRead, connection, [this, connection, received] {
            *received += connection->readAll();
            // Requests without a body (GET) end at their blank line.
            for (qsizetype end = received->indexOf("\r\n\r\n"); end >= 0; end = received->indexOf("\r\n\r\n")) {
                const QByteArray path = received->left(end).split(' ').value(1);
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

} // namespace zd::test
