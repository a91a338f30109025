#pragma once

#include "services/Cloud/CommunityAttachment.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

class CloudTransport;

// Files in the server's media store: raw bytes both ways, 60 s time-out, the transport's token
// and origin-only redirects. Changes no state. Main thread only.
class MediaTransfer {
public:
    explicit MediaTransfer(CloudTransport& transport);

    // Sends a file's bytes; purpose is "attachment" or "avatar". Throws CloudError for a refusal
    // (the server's "error" text only from an object of string members, else "Не удалось
    // загрузить файл"), TransferError, or DecodingError for an incomplete record.
    QCoro::Task<CommunityAttachment> upload(QByteArray data, QString name, QString purpose);
    // A stored file's bytes. Throws CloudError (any status but 200: "Файл недоступен") or TransferError.
    QCoro::Task<QByteArray> download(QString id);

private:
    CloudTransport& transport_;
};

} // namespace zd
