#pragma once

#include <QImage>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class ImageLoader;
namespace community {
class StatusLine;
}

// The signed-in user's own photo, large, with "Изменить фото" (a picture cut to its centre square,
// 512 by 512 JPEG, uploaded and made the avatar) and "Удалить фото". The photo is asked again
// under a new version after every change.
class ProfilePhotoEditor : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        ImageLoader* loader = nullptr;  // null: the shared one
    };

    explicit ProfilePhotoEditor(CloudAccount& account, QWidget* parent = nullptr);
    ProfilePhotoEditor(CloudAccount& account, QWidget* parent, Environment environment);

    bool busy() const { return busy_; }
    const QString& error() const { return error_; }
    const QUuid& version() const { return version_; }
    // The address the photo is shown from; none while nobody is signed in.
    std::optional<QUrl> photoAddress() const;
    bool showsPhoto() const { return !photo_.isNull(); }

    QPushButton* changeButton() const { return change_; }
    QPushButton* deleteButton() const { return remove_; }
    community::StatusLine* statusLine() const { return status_; }

    // What the buttons do; the file is one the user picked (through FileChooser::shared()).
    void upload(const QString& path);
    void removePhoto();

    static constexpr int editorWidth = 170;
    static constexpr int photoSide = 150;

Q_SIGNALS:
    // An upload or a deletion ended, successfully or not.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setBusy(bool busy);
    void setError(const QString& error);
    void showPhoto();
    QRect photoRect() const;

    CloudAccount& account_;
    Environment environment_;
    QUuid version_ = QUuid::createUuid();
    bool busy_ = false;
    QString error_;
    QImage photo_;
    QWidget* photoFrame_ = nullptr;  // the photo's place in the column; the editor paints it
    QPushButton* change_ = nullptr;
    QPushButton* remove_ = nullptr;
    community::StatusLine* status_ = nullptr;
};

} // namespace zd::ui
