#include "ui/features/Community/ProfilePhoto.h"

#include "platform/RegularFile.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "ui/design/PictureDecoder.h"

#include <QBuffer>
#include <QImageWriter>

namespace zd::ui::ProfilePhoto {

QByteArray readFile(const QString& path)
{
    std::optional<QByteArray> bytes = RegularFile::read(path, CommunityFiles::maxFileBytes);
    if (!bytes)
        throw CloudError(413, QStringLiteral("Выберите фото до 10 МБ"));
    return std::move(*bytes);
}

QByteArray prepare(const QByteArray& picture)
{
    // Cut and read at the size sent, so that a 48-megapixel photo is never held whole; by a
    // process that reads no other picture, since what it hands back is uploaded.
    const QImage decoded = PictureDecoder::filling(picture, QSize(side, side), PictureDecoder::Origin::alone());
    if (decoded.isNull())
        throw CloudError(400, QStringLiteral("Не удалось прочитать фото"));
    const QImage square = decoded.convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (square.isNull() || !writer.write(square) || jpeg.isEmpty())
        throw CloudError(400, QStringLiteral("Не удалось подготовить фото"));
    return jpeg;
}

} // namespace zd::ui::ProfilePhoto
