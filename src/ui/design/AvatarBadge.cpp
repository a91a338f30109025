/*
 * Shows a person as a photo or as initials, with one static paint() serving both the widget and
 * callers that have only a painter. The constructor works out the photo's address once and, if
 * there is one, asks the loader for it; the callback stores the image and schedules a repaint.
 * Until then photo_ is null, which is what makes paint() draw initials.
 */
#include "ui/design/AvatarBadge.h"

#include "services/Community/CommunityPaths.h"
#include "services/UrlText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace zd::ui {

AvatarBadge::AvatarBadge(const QString& name, QWidget* parent)
    : AvatarBadge(name, std::nullopt, QString(), parent)
{
}

AvatarBadge::AvatarBadge(const QString& name, const std::optional<QString>& userID, const QString& origin,
                         QWidget* parent, ImageLoader* loader)
    : QWidget(parent)
    , name_(name)
    , userID_(userID)
    , address_(photoAddress(origin, userID))
{
    setFixedSize(side, side);
    setAccessibleName(name);
    // The accent is read at each paint and not kept, so a repaint is enough to follow a theme
    // change.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
    if (!address_)
        return;
    ImageLoader& source = loader ? *loader : ImageLoader::shared();
    source.load(*address_, this, [this](const QImage& photo) {
        photo_ = photo;
        update();
    });
}

QString AvatarBadge::initials(const QString& name)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = 0;
    // A name of one character breaks out on the second pass with `end` still after the first, and
    // an empty name gives empty text. Upper-casing comes after the cut and may lengthen the
    // result: "ß" becomes "SS".
    for (int taken = 0; taken < 2; ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return name.left(end).toUpper();
}

std::optional<QUrl> AvatarBadge::photoAddress(const QString& origin, const std::optional<QString>& userID)
{
    if (!userID || userID->isEmpty() || origin.isEmpty())
        return std::nullopt;
    // Strict mode leaves a malformed address invalid instead of repairing it.
    const QUrl url(origin + CommunityPaths::publicAvatar(*userID), QUrl::StrictMode);
    if (!ImageLoader::isLoadable(url) || UrlText::hasDotSegment(url.path()))
        return std::nullopt;
    return url;
}

void AvatarBadge::paint(QPainter& painter, const QRectF& rect, const QString& name, const QImage& photo,
                        const QColor& accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    // The corner keeps its proportion at other sizes: a badge 84 wide gets a radius of 15 * 84 /
    // 42 = 30.
    const double radius = cornerRadius * rect.width() / side;
    shape.addRoundedRect(rect, radius, radius);
    painter.setClipPath(shape);
    if (!photo.isNull()) {
        // Fill the square, keeping the proportions; what overflows is cut off by the clip.
        const QSizeF scaled = QSizeF(photo.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 photo in a 42 px square scales to 84 by 42 and is centred, so 21 px fall
        // outside on either side.
        const QRectF target(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, photo);
    } else {
        const QColor tint = DS::withOpacity(accent, 0.13);
        painter.fillPath(shape, tint);
        QFont font = DS::font(13 * rect.width() / side, QFont::Bold);
        painter.setFont(font);
        // The tint is translucent, so the text colour is chosen against the tint as it looks over
        // white.
        painter.setPen(DS::readable(accent, DS::over(tint, Qt::white)));
        painter.drawText(rect, Qt::AlignCenter, initials(name));
    }
    painter.restore();
}

void AvatarBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), name_, photo_, InterfaceTheme::shared().accent());
}

} // namespace zd::ui
