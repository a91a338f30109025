#include "ui/features/Community/ProfilePhoto.h"

#include "platform/RegularFile.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "ui/design/ImageLoader.h"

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

QImage centreSquare(const QImage& picture)
{
    const int length = std::min(picture.width(), picture.height());
    const QImage square = picture.copy((picture.width() - length) / 2, (picture.height() - length) / 2, length, length);
    return square.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

QByteArray prepare(const QByteArray& picture)
{
    const QImage decoded = ImageLoader::decode(picture);
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
        throw CloudError(400, QStringLiteral("Не удалось прочитать фото"));
    const QImage square = centreSquare(decoded);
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
