#pragma once

#include "ui/design/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QWidget;

namespace zd::ui {

// What a beat or loop import takes of the picked files: each is probed before anything is copied,
// and only what reads as audio becomes a record; the rest is named in the screen's status line.
namespace AudioImport {

struct Audio {
    QString path;
    double seconds = 0;  // the length, as the probe read it
};

struct Sorted {
    std::vector<Audio> audio;
    QStringList refused;  // the file names of picked files that are not audio
};

// A picked path that is no regular file is in neither list: its copy would fail, which the
// screens pass over without a word, as before. File work: runs on the file work's threads.
Sorted sort(const QStringList& paths);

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
    double seconds = 0;
};

struct Copies {
    std::vector<Copied> copied;  // in the order picked
    QStringList refused;         // the file names of picked files that are not audio
};

// The file work of an import, on the file work's threads: lays the library out, probes each
// picked file and copies what is audio into its folder. A file that cannot be copied is passed
// over (its copy leaves nothing); the others go on.
Copies copyInto(const QString& libraryRoot, const std::vector<Planned>& files);
// Removes what an import copied that no record came to hold (its account moved on meanwhile),
// with the folders made for it that are left empty.
void removeCopies(const std::vector<Copied>& copied, const QString& libraryRoot);

// Brings the files into the library on the file work's threads and, back on the main thread,
// hands what came in to `land` (which makes the records) while the account's generation is the
// one it started in; else the copies are removed again. Ends with what was copied and refused.
QCoro::Task<Copies> bring(QString libraryRoot, std::vector<Planned> files, Generation generation,
                          std::function<void(const std::vector<Copied>&)> land);

// "Это не аудио, файл не добавлен: notes.txt", or empty when nothing was refused.
QString refusalText(const QStringList& names);

// The orange line under an import's toolbar, hidden while it has nothing to say.
QLabel* statusLine(QWidget* parent);
void say(QLabel* line, const QString& text);

} // namespace AudioImport

} // namespace zd::ui
