/*
 * Finds out what text a widget or a paint function shows by painting it onto a device that records
 * text and drops the rest, and measures whether text fits a label or stands out in a picture. Both
 * paintedLines overloads paint into a RecordingSurface, whose TextRecorder collects runs in paint
 * order, and lines() joins them. showsAllOf works from font metrics and strongestContrast from
 * pixels, without the recorder.
 */
#include "PaintedText.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/TextFit.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <climits>

namespace zd::test {

namespace {

// A paint engine that keeps the text it is asked to draw and draws nothing.
class TextRecorder : public QPaintEngine {
public:
    struct Run {
        QString text;
        // In device coordinates, so that runs painted by different child widgets can be compared.
        qreal baseline;
    };

    // Claims every feature, so that QPainter has no cause to emulate one and text arrives as text
    // items.
    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    // Only runs drawn whole inside what the painter may paint count: text a widget or a rect cuts
    // off is not seen.
    void drawTextItem(const QPointF& position, const QTextItem& item) override
    {
        const QTransform toDevice = painter()->deviceTransform();
        // The position is the left end of the baseline: at y 20, with ascent 12 and descent 4, the
        // box spans 8 to 24.
        const QRectF box = toDevice.mapRect(
            QRectF(position.x(), position.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // Allows 1.5 pixels of overhang on each side for rounding: in an area from 0 to 100, a box
        // from -1 to 101 counts and one starting at -2 does not.
        const auto holds = [&box](const QRectF& area) { return area.adjusted(-1.5, -1.5, 1.5, 1.5).contains(box); };
        if (painter()->hasClipping() && !holds(toDevice.mapRect(painter()->clipBoundingRect())))
            return;
        // Already in device coordinates, unlike the painter's own clip above, so it is not mapped.
        // An empty region means no limit.
        if (!systemClip().isEmpty() && !holds(QRectF(systemClip().boundingRect())))
            return;
        runs.push_back({ item.text(), toDevice.map(position).y() });
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Run> runs;
};

class RecordingSurface : public QPaintDevice {
public:
    explicit RecordingSurface(const QSize& size)
        : size_(size)
    {
    }

    QPaintEngine* paintEngine() const override { return &engine_; }
    TextRecorder& recorder() const { return engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // 25.4 mm to 96 pixels in whole numbers, matching the 96 dpi below: 480 pixels give 127
        // mm.
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    mutable TextRecorder engine_;
};

QStringList lines(const std::vector<TextRecorder::Run>& runs)
{
    QStringList out;
    qreal baseline = -1e9;
    for (const TextRecorder::Run& run : runs) {
        // Each run is compared with the one just before it: baselines 20, 20.3 and 36 give two
        // lines, while a later return to 20 starts a third.
        if (!out.isEmpty() && qAbs(run.baseline - baseline) < 0.5)
            out.last() += run.text;
        else
            out << run.text;
        baseline = run.baseline;
    }
    return out;
}

} // namespace

QStringList paintedLines(QWidget& widget)
{
    RecordingSurface surface(widget.size());
    widget.render(&surface);
    return lines(surface.recorder().runs);
}

QStringList paintedLines(const QSize& size, const std::function<void(QPainter&)>& paint)
{
    RecordingSurface surface(size);
    {
        QPainter painter(&surface);
        paint(painter);
    }
    return lines(surface.recorder().runs);
}

bool showsAllOf(const QLabel& label)
{
    const QRect room = label.contentsRect().marginsRemoved(QMargins(label.margin(), label.margin(), label.margin(), label.margin()));
    if (label.wordWrap()) {
        const QFontMetrics metrics(label.font());
        // The height is as good as unlimited, so the width alone decides the wrapping. A single
        // word wider than the room still makes the needed width too large.
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label.text());
        return needed.width() <= room.width() && needed.height() <= room.height();
    }
    const QFontMetrics metrics(label.font());
    // An empty text still counts as one line, so it needs the height of one.
    const int lines = int(label.text().count(u'\n')) + 1;
    int widest = 0;
    for (const QString& line : label.text().split(u'\n'))
        widest = std::max(widest, ui::TextFit::width(line, label.font()));
    return widest <= room.width() && lines * metrics.height() <= room.height();
}

double strongestContrast(const QImage& image, const QRect& area)
{
    const QRect inside = area & image.rect();
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    // Among equally common colours the first in the hash's order wins, and that order is not
    // fixed.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // The contrast of a colour with itself, which is also the answer for an empty area. Black text
    // on white gives 21.
    double strongest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, ui::DS::contrast(QColor(it.key()), QColor(background)));
    return strongest;
}

} // namespace zd::test
