#include "ui/features/Community/AttachmentSaving.h"

#include "platform/FileSystem.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "ui/design/FileChooser.h"
#include "ui/features/Community/CommunityKit.h"

#include <QPointer>
#include <QWidget>

namespace zd::ui::community {

namespace {

QCoro::Task<> fetchInto(CloudAccount* account, QString id, QString path)
{
    const QByteArray bytes = co_await account->mediaData(id);
    // Whole or not at all: a failed write leaves no part of the file.
    FileSystem::writeFileAtomically(path, bytes);
}

} // namespace

void saveAttachment(QWidget& host, CloudAccount& account, const CommunityAttachment& file,
                    std::function<void()> started, std::function<void(const QString& failure)> finished)
{
    FileRequest request;
    request.title = QStringLiteral("Сохранить файл");
    request.kind = FileKind::Download;
    request.suggestedName = CommunityFiles::saveName(file.name);
    // The dialog may answer after the host is gone; the download runs to its end either way.
    [](QPointer<QWidget> guard, CloudAccount* cloud, CommunityAttachment chosen, FileRequest asked,
       std::function<void()> onStart, std::function<void(const QString&)> onEnd) -> QCoro::Task<> {
        const std::optional<QString> path = co_await FileChooser::shared().chooseSavePath(guard, std::move(asked));
        if (!guard || !path)
            co_return;
        onStart();
        runForView(guard.data(), fetchInto(cloud, chosen.id, *path),
                   [onEnd = std::move(onEnd)](QWidget&, Outcome<void> outcome) { onEnd(outcome.error); });
    }(&host, &account, file, std::move(request), std::move(started), std::move(finished));
}

} // namespace zd::ui::community
