/*
 * Turns a cover's path into a picture for painting without holding up the interface. A painter
 * asks the shelf, which answers from its cache, or starts a read on the picture thread and has
 * nothing to give for now. When the read ends, the result is stored and `ready` makes the cover
 * widgets repaint and ask again. The cache and the set of running reads go by the same key.
 */
#include "ui/features/Music/DrumKitCovers.h"

#include "ui/design/InterfaceTheme.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureThread.h"
#include "ui/design/Symbols.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace zd::ui {

namespace DrumKitCovers {

namespace {

QString cacheKey(const QFileInfo& file, const QSize& size)
{
    return file.absoluteFilePath() + u'|' + QString::number(file.lastModified().toMSecsSinceEpoch()) + u'|'
        + QString::number(file.size()) + u'|' + QString::number(size.width()) + u'x' + QString::number(size.height());
}

} // namespace

QImage filled(const QString& path, const QSize& size)
{
    if (path.isEmpty() || size.isEmpty() || !QFileInfo(path).isFile())
        return {};
    // Cut to the part shown and read at its size: a strip of 1 by 30,000 pixels costs no more
    // than the square it fills.
    return PictureDecoder::filling(path, size);
}

Shelf& Shelf::shared()
{
    // The application owns the shelf, and the guarded pointer turns null when it goes, so a later
    // call makes a new shelf instead of returning a dead one.
    static QPointer<Shelf> shelf;
    if (!shelf)
        shelf = new Shelf(QCoreApplication::instance());
    return *shelf;
}

std::optional<QImage> Shelf::cover(const QString& path, const QSize& size)
{
    if (path.isEmpty() || size.isEmpty())
        return QImage();
    const QFileInfo file(path);
    if (!file.isFile())
        return QImage();
    const QString key = cacheKey(file, size);
    // A file that is no picture is kept too, as a null image, so it is not decoded again at the
    // next paint.
    if (const QImage* known = covers_.object(key))
        return *known;
    if (!reading_.contains(key)) {
        // The key goes in before the read starts, since the coroutine runs at once and takes the
        // key out itself.
        reading_.insert(key);
        read(key, path, size);
    }
    return std::nullopt;
}

QCoro::Task<> Shelf::read(QString key, QString path, QSize size)
{
    const QPointer<Shelf> self(this);
    QCoro::Task<QImage> reading = PictureThread::run([path, size] { return filled(path, size); });
    QImage image;
    try {
        image = co_await reading;
    } catch (const PictureThread::Dropped&) {
        // The program is ending; a paint after all would ask again.
        if (self)
            reading_.remove(key);
        co_return;
    }
    if (!self)
        co_return;
    // Stored before the signal: a widget that repaints on `ready` must find the cover here, or it
    // would start another read.
    reading_.remove(key);
    covers_.insert(key, new QImage(image));
    Q_EMIT ready();
}

} // namespace DrumKitCovers

CoverLarge::CoverLarge(const QString& path, int side, QWidget* parent)
    : QWidget(parent)
    , path_(path)
    , side_(side)
{
    // Room for the shadow below the square.
    setFixedSize(side + 10, side + 12);
    connect(&DrumKitCovers::Shelf::shared(), &DrumKitCovers::Shelf::ready, this, qOverload<>(&QWidget::update));
}

void CoverLarge::setPath(const QString& path)
{
    path_ = path;
    update();
}

// Asking is not passive: like a paint, it can start the read.
bool CoverLarge::showsPlaceholder() const
{
    const std::optional<QImage> cover = DrumKitCovers::Shelf::shared().cover(path_, QSize(side_, side_));
    return !cover || cover->isNull();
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
        // The alpha grows inwards, from 3 at step 5 to 16 at step 1. The widest layer spans 0 to
        // side + 10 on both axes and so fits the widget.
        QPainterPath layer;
        layer.addRoundedRect(square.translated(0, 3).adjusted(-step, -step, step, step), 16 + step, 16 + step);
        painter.fillPath(layer, QColor(0, 0, 0, int(0.33 * 255 / 5 / step)));
    }
    // Set after the shadow, whose visible part lies outside this path and would be cut away.
    painter.setClipPath(rounded);
    const std::optional<QImage> cover = DrumKitCovers::Shelf::shared().cover(path_, QSize(side_, side_));
    if (cover && !cover->isNull()) {
        painter.drawImage(square, *cover);
        return;
    }
    const QColor accent = InterfaceTheme::shared().accent();
    painter.fillPath(rounded, QColor(accent.red(), accent.green(), accent.blue(), 26));
    // Two fifths of the side: 36 for a cover of 92, 88 for one of 220.
    const int symbol = side_ * 2 / 5;
    painter.drawPixmap(QRectF(square.center().x() - symbol / 2.0, square.center().y() - symbol / 2.0, symbol, symbol).toRect(),
                       Symbols::pixmap(QStringLiteral("square.grid.3x3.fill"), symbol, accent, devicePixelRatioF()));
}

} // namespace zd::ui
