/*
 * Shows one remote picture in a fixed square tile. setUrl clears the old picture and asks the
 * loader, whose answer is stored and triggers a repaint; painting itself never loads anything. The
 * static paint and loadableUrl need no widget, so list rows can use the same tile and the same
 * address rule.
 */
#include "ui/features/Music/CreditArtwork.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <QPainterPath>
#include <QPointer>

namespace zd::ui {

CreditArtwork::CreditArtwork(int size, ImageLoader& loader, QWidget* parent)
    : QWidget(parent)
    , loader_(loader)
{
    setObjectName(QStringLiteral("creditArtwork"));
    setFixedSize(size, size);
}

std::optional<QUrl> CreditArtwork::loadableUrl(const QString& text)
{
    // Strict parsing rejects malformed text instead of repairing it, so a half-typed address gives
    // no request.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || !ImageLoader::isLoadable(url))
        return std::nullopt;
    return url;
}

void CreditArtwork::setUrl(const QString& url)
{
    // An unchanged address returns early, so callers may repeat the call on every refresh without
    // restarting the load or flashing the placeholder.
    if (url == url_)
        return;
    url_ = url;
    // Cleared before the request, so the previous credit's picture is not shown under the new
    // address.
    image_ = QImage();
    update();
    const std::optional<QUrl> address = loadableUrl(url);
    if (!address)
        return;
    // An answer for an address the credit no longer holds is dropped.
    loader_.load(*address, this, [this, url](const QImage& image) {
        if (url != url_)
            return;
        image_ = image;
        update();
    });
}

void CreditArtwork::paint(QPainter& painter, const QRect& tile, const QImage& image)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = tile.width() * 0.12;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(tile), radius, radius);
    painter.setClipPath(shape);
    if (image.isNull()) {
        painter.fillPath(shape, DS::withOpacity(DS::secondaryText(), 0.15));
        // A third of the tile but at least 12 px: 40 in a tile of 120, 12 in a tile of 30.
        const int symbol = std::max(12, tile.width() / 3);
        const QRect symbolRect(tile.center().x() - symbol / 2 + 1, tile.center().y() - symbol / 2 + 1, symbol, symbol);
        painter.drawPixmap(symbolRect, Symbols::pixmap(QStringLiteral("music.note"), symbol, DS::secondaryText(),
                                                       painter.device()->devicePixelRatioF()));
    } else {
        // Fill the square and crop what overflows, keeping the picture's proportions.
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(tile.size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(tile.center().x() + 0.5 - scaled.width() / 2, tile.center().y() + 0.5 - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, image);
    }
    painter.restore();
}

void CreditArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), image_);
}

} // namespace zd::ui
