#pragma once

#include "services/Cloud/CommunityAttachment.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// Files attached to the next message: up to four, each uploaded at once (one after the other) and
// listed with a button that deletes the upload again. The host reads attachments() when it sends,
// clears them afterwards, and shows failed() texts in its status line (the composer never clears
// them); it disables its send button while busy().
class AttachmentComposer : public QWidget {
    Q_OBJECT
public:
    // The files are picked through FileChooser::shared().
    explicit AttachmentComposer(CloudAccount& account, QWidget* parent = nullptr);

    const std::vector<CommunityAttachment>& attachments() const { return attachments_; }
    // After the message went out.
    void clear();
    bool busy() const { return busy_; }

    // What the pick button does with the picked files, in the picker's order. A selection that
    // would make more than four is refused whole, before any file is read.
    void addFiles(const QStringList& paths);
    // What a row's remove button does: deletes the upload, then drops every entry with the id.
    void remove(const QString& id);

    QPushButton* pickButton() const { return pick_; }
    // The remove button of an attachment's row, or null.
    QPushButton* removeButton(const QString& id) const;

Q_SIGNALS:
    void attachmentsChanged();
    void busyChanged(bool busy);
    void failed(const QString& message);

private:
    QCoro::Task<> uploadPass(QStringList paths);
    void setBusy(bool busy);
    void showRows();
    void updatePickButton();

    CloudAccount& account_;
    std::vector<CommunityAttachment> attachments_;
    bool busy_ = false;
    QPushButton* pick_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace zd::ui
