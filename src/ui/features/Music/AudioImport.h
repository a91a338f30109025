#pragma once

#include <QString>
#include <QStringList>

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

// A picked path that is no regular file is in neither list (LibraryImport names it as not brought
// in). File work: runs on the file work's threads (LibraryImport).
Sorted sort(const QStringList& paths);

// "Это не аудио, файл не добавлен: notes.txt", or empty when nothing was refused.
QString refusalText(const QStringList& names);

// The orange line under an import's toolbar, hidden while it has nothing to say.
QLabel* statusLine(QWidget* parent);
void say(QLabel* line, const QString& text);

} // namespace AudioImport

} // namespace zd::ui
