/*
 * Shows the signed-in user's avatar and replaces or deletes it on the server. A picked path goes
 * through ProfilePhoto on the picture thread, then out as an upload, then as a PUT that names the
 * uploaded id; a deletion is one DELETE. After either succeeds a fresh version_ changes what
 * photoAddress() returns, and showPhoto() loads that address into photo_, which paintEvent()
 * draws. The requests run in free coroutines that hold the account, not the editor, and their
 * outcomes come back through community::runForView.
 */
#include "ui/features/Community/ProfilePhotoEditor.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PictureReader.h"
#include "ui/design/PictureThread.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/ProfilePhoto.h"

#include <QPointer>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr double photoRadius = 32;

// The path is taken by value because the coroutine outlives the call that started it; the account
// must outlive the whole upload. A throw in one step, such as the 413 of readFile(), leaves the
// later steps undone.
QCoro::Task<> uploadPhoto(CloudAccount* account, QString path)
{
    // Read, cut and encode on the picture thread, so a large photo never holds the window; then
    // upload and make it the avatar.
    QCoro::Task<QByteArray> preparing
        = PictureThread::run([path] { return ProfilePhoto::prepare(ProfilePhoto::readFile(path)); });
    const QByteArray jpeg = co_await preparing;
    // The upload alone does not change the avatar: the id it returns is what the PUT below needs,
    // so the order is fixed.
    const CommunityAttachment uploaded
        = co_await account->uploadMedia(jpeg, QStringLiteral("profile.jpg"), QStringLiteral("avatar"));
    // For an uploaded id "a1" the body is {"id":"a1"}.
    const nlohmann::json body = { { "id", uploaded.id.toStdString() } };
    co_await account->request<OKReply>(CommunityPaths::ownAvatar(), QStringLiteral("PUT"),
                                       QByteArray::fromStdString(body.dump()));
}

QCoro::Task<> deletePhoto(CloudAccount* account)
{
    co_await account->request<OKReply>(CommunityPaths::ownAvatar(), QStringLiteral("DELETE"));
}

// The picker may answer after the editor is gone.
QCoro::Task<> pickPhoto(QPointer<ProfilePhotoEditor> editor)
{
    FileRequest request;
    request.title = QStringLiteral("Фото профиля");
    request.kind = FileKind::Picture;
    request.nameFilters = { PictureReader::nameFilter() };
    const QStringList paths = co_await FileChooser::shared().openFiles(editor, std::move(request));
    // With nothing picked the list is empty and the current photo stays.
    if (editor && !paths.isEmpty())
        editor->upload(paths.first());
}

} // namespace

ProfilePhotoEditor::ProfilePhotoEditor(CloudAccount& account, QWidget* parent)
    : ProfilePhotoEditor(account, parent, Environment {})
{
}

ProfilePhotoEditor::ProfilePhotoEditor(CloudAccount& account, QWidget* parent, Environment environment)
    : QWidget(parent)
    , account_(account)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("profilePhotoEditor"));
    setFixedWidth(editorWidth);

    change_ = new QPushButton(QStringLiteral("Изменить фото"), this);
    change_->setObjectName(QStringLiteral("changePhoto"));
    connect(change_, &QPushButton::clicked, this, [this] { pickPhoto(this); });
    remove_ = new QPushButton(QStringLiteral("Удалить фото"), this);
    remove_->setObjectName(QStringLiteral("deletePhoto"));
    remove_->setFlat(true);
    remove_->setFont(DS::captionFont());
    QPalette secondary = remove_->palette();
    secondary.setColor(QPalette::ButtonText, DS::secondaryText());
    remove_->setPalette(secondary);
    connect(remove_, &QPushButton::clicked, this, &ProfilePhotoEditor::removePhoto);
    auto* note = community::outsideText(QStringLiteral("Фото видно участникам сообщества."), this);
    note->setFont(DS::font(9));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, DS::secondaryText());
    note->setPalette(notePalette);
    status_ = new community::StatusLine(this);
    status_->setFont(DS::captionFont());
    status_->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    photoFrame_ = new QWidget(this);
    photoFrame_->setObjectName(QStringLiteral("photoFrame"));
    photoFrame_->setFixedSize(photoSide, photoSide);
    column->addWidget(photoFrame_, 0, Qt::AlignHCenter);
    column->addWidget(change_, 0, Qt::AlignHCenter);
    column->addWidget(remove_, 0, Qt::AlignHCenter);
    column->addWidget(note);
    column->addWidget(status_);
    // paintEvent() reads the accent at paint time, so a repaint is enough to follow a theme
    // change.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
    // The first load, under the version_ made at construction. It comes last, when every child
    // widget exists.
    showPhoto();
}

// The avatar's path depends on the user's id alone and stays the same from photo to photo; the "v"
// value is what makes the address a new one after a change.
std::optional<QUrl> ProfilePhotoEditor::photoAddress() const
{
    const auto& user = account_.user();
    if (!user || user->id.isEmpty())
        return std::nullopt;
    // StrictMode refuses a malformed address instead of correcting it. The version is written
    // without braces, which are not legal characters in a URL.
    QUrl url(account_.baseUrl() + CommunityPaths::publicAvatar(user->id) + QStringLiteral("?v=")
                 + version_.toString(QUuid::WithoutBraces),
             QUrl::StrictMode);
    if (!ImageLoader::isLoadable(url))
        return std::nullopt;
    return url;
}

// Does not clear photo_ first: the previous photo stays on screen until the answer arrives, and
// with no address the call changes nothing.
void ProfilePhotoEditor::showPhoto()
{
    const std::optional<QUrl> address = photoAddress();
    if (!address)
        return;
    ImageLoader& loader = environment_.loader ? *environment_.loader : ImageLoader::shared();
    // Only the answer for the version asked last is shown.
    loader.load(*address, this, [this, address = *address](const QImage& photo) {
        // The address is built again and compared. If an upload moves the version from v1 to v2
        // while v1 is still loading, the late v1 answer no longer matches and is dropped; so is an
        // answer for a user who has since signed out.
        if (photoAddress() != address)
            return;
        // A null image brings the placeholder back, as paintEvent() tests for it.
        photo_ = photo;
        update();
    });
}

void ProfilePhotoEditor::upload(const QString& path)
{
    // Set before the work starts, so the change button is already disabled while the file is read
    // and encoded.
    setBusy(true);
    community::runForView(this, uploadPhoto(&account_, path), [](ProfilePhotoEditor& editor, community::Outcome<void> outcome) {
        if (outcome.succeeded()) {
            // The new version must precede showPhoto(), which would otherwise ask for the old
            // address again. On failure the version is kept, and with it the photo on screen.
            editor.version_ = QUuid::createUuid();
            editor.setError(QString());
            editor.showPhoto();
        } else {
            editor.setError(outcome.error);
        }
        // Cleared before the signal, so that a slot of finished() sees busy() false and an enabled
        // button.
        editor.setBusy(false);
        Q_EMIT editor.finished();
    });
}

// As in upload(), success takes a new version before the photo is asked again, and failure keeps
// the shown photo and reports the error.
void ProfilePhotoEditor::removePhoto()
{
    community::runForView(this, deletePhoto(&account_), [](ProfilePhotoEditor& editor, community::Outcome<void> outcome) {
        if (outcome.succeeded()) {
            editor.version_ = QUuid::createUuid();
            editor.showPhoto();
        } else {
            editor.setError(outcome.error);
        }
        Q_EMIT editor.finished();
    });
}

void ProfilePhotoEditor::setBusy(bool busy)
{
    busy_ = busy;
    change_->setText(busy_ ? QStringLiteral("Сохраняем…") : QStringLiteral("Изменить фото"));
    change_->setEnabled(!busy_);
}

void ProfilePhotoEditor::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

// photoFrame_ is a direct child, so its geometry is already in the coordinates the editor paints
// in.
QRect ProfilePhotoEditor::photoRect() const { return photoFrame_->geometry(); }

void ProfilePhotoEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(photoRect());
    QPainterPath shape;
    shape.addRoundedRect(frame, photoRadius, photoRadius);
    // The clip has to be set before drawing: a photo that is not square is scaled past the frame,
    // and the clip cuts off the excess as well as the corners.
    painter.setClipPath(shape);
    const QColor accent = InterfaceTheme::shared().accent();
    if (!photo_.isNull()) {
        // Scales until the frame is covered, then centres. A 300 by 600 photo in the 150 by 150
        // frame becomes 150 by 300, with 75 cut from the top and from the bottom; a square one
        // fits exactly.
        const QSizeF scaled = QSizeF(photo_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), photo_);
        return;
    }
    painter.fillPath(shape, DS::withOpacity(accent, 0.12));
    const int symbolSide = 65;
    // Centred by half its side: (150 - 65) / 2 leaves 42.5 on each side. The device pixel ratio
    // keeps the symbol sharp on dense screens.
    painter.drawPixmap(frame.center() - QPointF(symbolSide / 2.0, symbolSide / 2.0),
                       Symbols::pixmap(QStringLiteral("person.crop.circle.fill"), symbolSide, accent, devicePixelRatioF()));
}

} // namespace zd::ui
