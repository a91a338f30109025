#include "ui/features/Music/AudioImport.h"

#include "platform/AudioFileProbe.h"
#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "services/Music/MediaLibraryService.h"
#include "ui/design/DesignSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace zd::ui::AudioImport {

namespace {

// Dark enough to read on white (4.5:1), the warning colour of the status lines.
const QColor warning(191, 87, 0);

} // namespace

Sorted sort(const QStringList& paths)
{
    Sorted out;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        // Only a regular file is probed: a pipe would keep the decoder waiting for a writer.
        if (!file.isFile())
            continue;
        if (const std::optional<AudioFileInfo> info = probeAudioFile(path))
            out.audio.push_back({ path, info->seconds() });
        else
            out.refused << file.fileName();
    }
    return out;
}

Copies copyInto(const QString& libraryRoot, const std::vector<Planned>& files)
{
    Copies out;
    bool laidOut = false;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const Planned& file = files[index];
        Sorted picked = sort({ file.picked });
        out.refused << picked.refused;
        if (picked.audio.empty())
            continue;
        try {
            if (!laidOut) {
                MediaLibraryService::makeLayout(libraryRoot);
                laidOut = true;
            }
            out.copied.push_back({ index, file.picked, MediaLibraryService::copy(file.picked, file.folder), picked.audio.front().seconds });
        } catch (const std::exception&) {
            // A file that cannot be brought into the library gives no record; the others go on.
        }
    }
    return out;
}

void removeCopies(const std::vector<Copied>& copied, const QString& libraryRoot)
{
    const QString top = QDir::cleanPath(libraryRoot);
    for (const Copied& file : copied) {
        FileSystem::removeItem(file.copy);
        // The folders made for it ("Beats/<title>-<id>/Audio") go while they are empty; the
        // library's own layout stays.
        QDir folder = QFileInfo(file.copy).dir();
        while (QDir::cleanPath(folder.absolutePath()).startsWith(top + u'/') && folder.isEmpty()
               && QFileInfo(folder.absolutePath()).dir().absolutePath() != top) {
            const QString path = folder.absolutePath();
            folder.cdUp();
            if (!QDir().rmdir(path))
                break;
        }
    }
}

QCoro::Task<Copies> bring(QString libraryRoot, std::vector<Planned> files, Generation generation,
                          std::function<void(const std::vector<Copied>&)> land)
{
    const QUuid startedIn = generation();
    QCoro::Task<Copies> copying = FileWork::run([libraryRoot, files = std::move(files)] { return copyInto(libraryRoot, files); });
    Copies copies = co_await copying;
    if (generation() == startedIn) {
        land(copies.copied);
    } else {
        // No record will hold them: the library is left as it was.
        QCoro::Task<> removing = FileWork::run([copied = copies.copied, libraryRoot] { removeCopies(copied, libraryRoot); });
        co_await removing;
        copies.copied.clear();
    }
    co_return copies;
}

QString refusalText(const QStringList& names)
{
    if (names.isEmpty())
        return {};
    const QString what = names.size() == 1 ? QStringLiteral("Это не аудио, файл не добавлен: ")
                                           : QStringLiteral("Это не аудио, файлы не добавлены: ");
    return what + names.join(QStringLiteral(", "));
}

QLabel* statusLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("importStatus"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(DS::font(13));
    line->setContentsMargins(20, 0, 20, 10);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, warning);
    line->setPalette(palette);
    line->hide();
    return line;
}

void say(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

} // namespace zd::ui::AudioImport
