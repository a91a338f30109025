#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class GrowingTextField;

// The sheet in which a member publishes a beat: title, video link and description, sent as typed.
// It closes itself (accepted) once the server takes the post; a refusal keeps it open with the
// server's text. "Закрыть" closes it (rejected) without sending anything.
class BeatPostComposer : public QDialog {
    Q_OBJECT
public:
    explicit BeatPostComposer(CloudAccount& account, QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    const QString& error() const { return error_; }

    // What the publish button does.
    void publish();

    QLineEdit* titleField() const { return title_; }
    QLineEdit* linkField() const { return link_; }
    GrowingTextField* textField() const { return text_; }
    QPushButton* publishButton() const { return publish_; }
    QPushButton* closeButton() const { return close_; }
    community::StatusLine* statusLine() const { return status_; }

    static constexpr int fixedWidth = 550;

Q_SIGNALS:
    // A publication ended (the sheet has closed on success).
    void publishFinished();

private:
    void setBusy(bool busy);
    void updateButtons();

    CloudAccount& account_;
    QString error_;
    bool busy_ = false;
    QLineEdit* title_ = nullptr;
    QLineEdit* link_ = nullptr;
    GrowingTextField* text_ = nullptr;
    QPushButton* publish_ = nullptr;
    QPushButton* close_ = nullptr;
    community::StatusLine* status_ = nullptr;
};

} // namespace zd::ui
