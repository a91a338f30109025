#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The user's own photo as it is sent: the centre square of the picked picture, 512 by 512, JPEG.
namespace zd::ui::ProfilePhoto {

inline constexpr int side = 512;
inline constexpr int jpegQuality = 85;

// The bytes of the picked file. CloudError 413 "Выберите фото до 10 МБ" for more than 10 MiB, told
// before anything is decoded; FileError for a file that is no regular file or cannot be read.
QByteArray readFile(const QString& path);

// The photo to upload. CloudError 400 "Не удалось прочитать фото" when the bytes are no picture
// (or an empty one), "Не удалось подготовить фото" when the JPEG cannot be made.
QByteArray prepare(const QByteArray& picture);

} // namespace zd::ui::ProfilePhoto
