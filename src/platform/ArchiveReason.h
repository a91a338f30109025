#pragma once

#include <QString>

struct archive;

// The Russian reasons the archive functions give. The archive library's own texts are English and
// never reach the user: its failures are told by their error number and, where that says too
// little, recognised by what its text names.
namespace zd::Archive::Reason {

// Which side of the work a refusal came from. A refused permission is told by it: a file that is
// only read must not send the user after a right to write it.
enum class Side { reading, writing, either };

// Why the archive library failed: a reader reads, a writer writes.
QString of(struct archive* a, Side side);
// Why a call of the system failed, by its error number.
QString ofErrno(int code, Side side = Side::either);
// A size as the user reads it: "4 ГБ", "1,5 МБ", "300 Б".
QString sizeText(qint64 bytes);

} // namespace zd::Archive::Reason
