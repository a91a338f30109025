#pragma once

#include "base/Error.h"
#include "services/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace zd {

// The server refused a call (status outside 200..299), or no address could be formed (status 0).
class CloudError : public Error {
public:
    CloudError(qint64 status, const QString& message);
    qint64 status() const { return status_; }

private:
    qint64 status_;
};

// The transfer itself failed: no connection, time-out, cancellation, secure-connection failure.
// message() says so in Russian ("Сервер недоступен: соединение отклонено"), whatever the
// platform's own text was; code() keeps what the network layer reported.
class TransferError : public Error {
public:
    explicit TransferError(QNetworkReply::NetworkError code);
    QNetworkReply::NetworkError code() const { return code_; }
    // The text the user reads for a failed transfer of this kind.
    static QString messageFor(QNetworkReply::NetworkError code);

private:
    QNetworkReply::NetworkError code_;
};

// How every call reaches the backend: the base address, the session token held at the moment a
// request is built, the process's one network manager, and redirects that never leave the
// server's origin. Main thread only.
class CloudTransport {
public:
    // A reply as it came: its HTTP status (none when the reply was not an HTTP reply) and body.
    struct RawReply {
        std::optional<qint64> status;
        QByteArray body;
    };

    CloudTransport(QString baseUrl, std::chrono::milliseconds jsonTimeout);

    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }

    // Base address + path, or none when that text is no http(s) address on the base's origin.
    std::optional<QUrl> addressFor(const QString& path) const;

    // One JSON call: "Content-Type: application/json", the JSON time-out, and the body of a 2xx
    // reply. Throws CloudError for a refusal ("error" text of the reply, else "Сервер недоступен
    // (<status>)") or a missing address ("Не настроен сервер"), TransferError when the transfer
    // fails, CancelledError once `cancellation` is cancelled (the transfer is aborted then).
    QCoro::Task<QByteArray> send(QString path, QString method, std::optional<QByteArray> body,
                                 std::optional<Cancellation> cancellation = std::nullopt);

    // Sends one request with the token held now, following redirects within the server's origin
    // only (a refused redirect comes back as that 3xx reply). Throws TransferError, or
    // CancelledError once `cancellation` is cancelled.
    QCoro::Task<RawReply> transfer(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                                   std::optional<Cancellation> cancellation = std::nullopt);

    // Aborts every transfer under way, each of whose callers hears CancelledError before this
    // returns, and refuses every later one the same way: for an owner that is going.
    void endTransfers();

private:
    QString baseUrl_;
    std::chrono::milliseconds jsonTimeout_;
    std::optional<QString> token_;
    Cancellation ending_;
};

} // namespace zd
