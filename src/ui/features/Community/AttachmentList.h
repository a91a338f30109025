#pragma once

#include "services/Cancellation.h"
#include "services/Cloud/CommunityAttachment.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

// The attachments of one post: a card per file with its type, name and size, a preview for
// pictures (downloaded one after the other whenever the list of ids changes), and a click that
// saves the file where the user chooses. Failures show in the list's own orange line.
class AttachmentList : public QWidget {
    Q_OBJECT
public:
    // The destination of a save is chosen through FileChooser::shared().
    AttachmentList(CloudAccount& account, std::vector<CommunityAttachment> files, QWidget* parent = nullptr);
    ~AttachmentList() override;

    const std::vector<CommunityAttachment>& files() const { return files_; }
    // New files; when their ids differ from the shown ones, every picture is downloaded again.
    void setFiles(std::vector<CommunityAttachment> files);
    const QString& error() const { return error_; }
    bool isLoading(const QString& id) const { return loading_.contains(id); }
    std::optional<QImage> preview(const QString& id) const;

    // What a click on a card does.
    void save(const CommunityAttachment& file);
    QPushButton* card(const QString& id) const;
    community::StatusLine* statusLine() const { return status_; }

    static constexpr int maxPreviewHeight = 220;

Q_SIGNALS:
    // A preview pass went through every picture of the list.
    void previewsFinished();
    // A save ended, successfully or not.
    void saveFinished(const QString& id);

private:
    QCoro::Task<> previewPass(std::vector<CommunityAttachment> files, Cancellation cancellation);
    void startPreviews();
    void showCards();
    void updateCard(const QString& id);
    QPushButton* makeCard(const CommunityAttachment& file);
    void setError(const QString& error);

    CloudAccount& account_;
    std::vector<CommunityAttachment> files_;
    QString error_;
    QSet<QString> loading_;
    QHash<QString, QImage> previews_;
    std::optional<Cancellation> previewRun_;
    QVBoxLayout* cards_ = nullptr;
    community::StatusLine* status_ = nullptr;
};

} // namespace zd::ui
