#include "ui/features/Music/AudioImport.h"

#include "platform/AudioFileProbe.h"
#include "ui/design/DesignSystem.h"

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
