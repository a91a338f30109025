#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QPainter;

namespace zd::ui {

class ImageLoader;

// How a person is shown wherever people, posts or messages are listed: a 42 by 42 rounded square
// with the person's photo, or the first two characters of the name on a tint of the accent colour
// while there is no photo (someone who is no community member, a photo still loading or none).
class AvatarBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 42;
    static constexpr double cornerRadius = 15;

    // Someone who is not a community member: initials only, nothing is ever loaded.
    explicit AvatarBadge(const QString& name, QWidget* parent = nullptr);
    // A member: the photo at `origin` + "/public/avatar/" + the id (one encoded path segment),
    // through the image loader (the shared one when none is given). No id: initials only.
    AvatarBadge(const QString& name, const std::optional<QString>& userID, const QString& origin,
                QWidget* parent = nullptr, ImageLoader* loader = nullptr);

    const QString& name() const { return name_; }
    const std::optional<QString>& userID() const { return userID_; }
    // The photo's address; none without an id or a valid origin.
    const std::optional<QUrl>& address() const { return address_; }
    // What the badge shows while it has no photo.
    QString initials() const { return initials(name_); }
    bool showsPhoto() const { return !photo_.isNull(); }

    // The first two characters of the name as a reader counts them (a letter with its combining
    // marks, an emoji), upper-cased; taken from the start as it stands, spaces included.
    static QString initials(const QString& name);
    // The photo address of a member, or none (no id, or an origin that forms no address).
    static std::optional<QUrl> photoAddress(const QString& origin, const std::optional<QString>& userID);
    // Draws a badge into `rect`: the photo filling it (cut to the square), else the initials on
    // the tint. For list delegates, which paint badges without a widget per row.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QImage& photo,
                      const QColor& accent);

    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    std::optional<QString> userID_;
    std::optional<QUrl> address_;
    QImage photo_;
};

} // namespace zd::ui
