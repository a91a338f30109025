#include "ui/features/Music/DrumKitCovers.h"

#include "ui/design/InterfaceTheme.h"
#include "ui/design/PictureReader.h"
#include "ui/design/Symbols.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace DrumKitCovers {

namespace {

constexpr int kCachedCovers = 64;

QString cacheKey(const QFileInfo& file, const QSize& size)
{
    return file.absoluteFilePath() + u'|' + QString::number(file.lastModified().toMSecsSinceEpoch()) + u'|'
        + QString::number(file.size()) + u'|' + QString::number(size.width()) + u'x' + QString::number(size.height());
}

} // namespace

QImage filled(const QString& path, const QSize& size)
{
    if (path.isEmpty() || size.isEmpty())
        return {};
    const QFileInfo file(path);
    if (!file.isFile())
        return {};
    static QCache<QString, QImage> cache(kCachedCovers);
    const QString key = cacheKey(file, size);
    if (const QImage* known = cache.object(key))
        return *known;
    // Cut to the part shown and read at its size: a strip of 1 by 30,000 pixels costs no more
    // than the square it fills.
    QImage image = PictureReader::filling(path, size);
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace DrumKitCovers

CoverLarge::CoverLarge(const QString& path, int side, QWidget* parent)
    : QWidget(parent)
    , path_(path)
    , side_(side)
{
    // Room for the shadow below the square.
    setFixedSize(side + 10, side + 12);
}

void CoverLarge::setPath(const QString& path)
{
    path_ = path;
    update();
}

bool CoverLarge::showsPlaceholder() const
{
    return DrumKitCovers::filled(path_, QSize(side_, side_)).isNull();
}

void CoverLarge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(5, 2, side_, side_);
    QPainterPath rounded;
    rounded.addRoundedRect(square, 16, 16);

    // A soft shadow: a few widening translucent layers, offset downwards.
    for (int step = 5; step >= 1; --step) {
        QPainterPath layer;
        layer.addRoundedRect(square.translated(0, 3).adjusted(-step, -step, step, step), 16 + step, 16 + step);
        painter.fillPath(layer, QColor(0, 0, 0, int(0.33 * 255 / 5 / step)));
    }
    painter.setClipPath(rounded);
    const QImage cover = DrumKitCovers::filled(path_, QSize(side_, side_));
    if (!cover.isNull()) {
        painter.drawImage(square, cover);
        return;
    }
    const QColor accent = InterfaceTheme::shared().accent();
    painter.fillPath(rounded, QColor(accent.red(), accent.green(), accent.blue(), 26));
    const int symbol = side_ * 2 / 5;
    painter.drawPixmap(QRectF(square.center().x() - symbol / 2.0, square.center().y() - symbol / 2.0, symbol, symbol).toRect(),
                       Symbols::pixmap(QStringLiteral("square.grid.3x3.fill"), symbol, accent, devicePixelRatioF()));
}

} // namespace zd::ui
