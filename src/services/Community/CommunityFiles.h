#pragma once

#include <QString>

// Rules for the files members attach to posts and the photo they set.
namespace zd::CommunityFiles {

// The largest file a member may attach or choose as a photo (10 MiB); exactly this size passes.
inline constexpr qint64 maxFileBytes = 10'485'760;
inline constexpr int maxAttachments = 4;

// A picture is told by its type as the server recorded it, exactly "image/..." (case included).
bool isPicture(const QString& mime);

// A size for the user as the composer's caption writes it: "630 Б", "1,5 КБ", "10 МБ" (units of
// 1024, at most one digit after the decimal sign of the application's locale).
QString sizeText(qint64 bytes);

// The name under which an attachment is offered for saving: the last component of the name
// another member gave it, without control characters; "file" when nothing usable is left.
QString saveName(const QString& name);

} // namespace zd::CommunityFiles
