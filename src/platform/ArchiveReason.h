#pragma once

#include <QString>

struct archive;

// The Russian reasons the archive functions give. The archive library's own texts are English and
// never reach the user: its failures are told by their error number and, where that says too
// little, recognised by what its text names.
namespace zd::Archive::Reason {

// Why the archive library failed, for a reader or a writer.
QString of(struct archive* a);
// Why a call of the system failed, by its error number.
QString ofErrno(int code);
// A size as the user reads it: "4 ГБ", "1,5 МБ", "300 Б".
QString sizeText(qint64 bytes);

} // namespace zd::Archive::Reason
