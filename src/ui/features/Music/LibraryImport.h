#pragma once

#include "ui/design/BackgroundWork.h"
#include "ui/design/FileChooser.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace zd {
class ModelContext;
}

namespace zd::ui {

// How the beat, loop and project imports bring picked files into the media library: copied on
// the file work's threads, the records made on the main thread from what came in, only while the
// account is the one the import started in.
namespace LibraryImport {

// Whether a picked file is probed as audio first (beats, loops: AudioImport) or taken as it is
// (project archives).
enum class Check { audio, none };

// One picked file and the library folder its copy goes to.
struct Planned {
    QString picked;
    QString folder;
};

// One picked file brought into the library.
struct Copied {
    std::size_t index = 0;  // in the planned list
    QString picked;
    QString copy;
    double seconds = 0;  // the audio's length as probed; 0 unchecked
};

// One picked file the import could not bring in, and why (in Russian, as the copy told it).
struct Failed {
    QString name;  // the picked file's name
    QString reason;
};

struct Copies {
    std::vector<Copied> copied;  // in the order picked
    QStringList refused;         // the file names of picked files that are not audio
    std::vector<Failed> failed;  // in the order picked
};

// The file work of an import, on the file work's threads: lays the library out, probes each
// picked file when asked and copies it into its folder. A file that cannot be copied leaves
// nothing and is named in `failed` with the reason; the others go on. A library that cannot be
// laid out fails every file with its reason.
Copies copyInto(const QString& libraryRoot, const std::vector<Planned>& files, Check check);
// Removes what an import copied that no record came to hold (its account moved on meanwhile),
// with the folders made for it that are left empty.
void removeCopies(const std::vector<Copied>& copied, const QString& libraryRoot);

// Brings the files into the library on the file work's threads and, back on the main thread,
// hands what came in to `land` (which makes the records) while the account's generation is the
// one it started in; else the copies are removed again. Ends with what was copied and refused, or
// with nothing when the program's end let the work go.
QCoro::Task<Copies> bring(QString libraryRoot, std::vector<Planned> files, Check check, Generation generation,
                          std::function<void(const std::vector<Copied>&)> land);

// What the screen's status line says of the files an import did not bring in: those that are not
// audio, then, one line per reason, those it could not copy ("Файл «Pad.wav» не добавлен.
// Недостаточно места на диске: нужно 1,9 ГБ, свободно 300 МБ"); empty when every file came in.
QString notBroughtText(const Copies& copies);

// Asks the file chooser for the files of an import over `screen` (several at once). Empty when one runs already
// (`importing`; the empty list's own button asks too, one import at a time), when none were
// picked, or when the screen went or an import began while the chooser was open.
QCoro::Task<QStringList> pick(QWidget* screen, QString title, QStringList nameFilters, FileKind kind,
                              std::function<bool()> importing);

// Saves the records an import landed; a save that fails is left to the store's own saving, which
// tries again and reports what keeps failing.
void saveLanded(ModelContext& context);

} // namespace LibraryImport

} // namespace zd::ui
