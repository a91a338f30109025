#include "ui/design/DesignSystem.h"

#include <QLocale>

#include <cmath>

namespace zd::ui {

namespace DS {

const QColor& canvas()
{
    static const QColor colour = QColor::fromRgbF(0.86f, 0.933f, 1.0f);
    return colour;
}

const QColor& lavender()
{
    static const QColor colour = QColor::fromRgbF(0.914f, 0.8f, 1.0f);
    return colour;
}

const QColor& ink()
{
    static const QColor colour = QColor::fromRgbF(0.055f, 0.06f, 0.07f);
    return colour;
}

const QColor& secondaryText()
{
    // Dark enough to be read on every light surface of the design (lavender included).
    static const QColor colour(0, 0, 0, 158);
    return colour;
}

const QColor& warningText()
{
    static const QColor colour = readable(QColor(255, 149, 0), canvas());
    return colour;
}

const QColor& detailBackground()
{
    static const QColor colour = QColor::fromRgbF(0.96f, 0.976f, 0.99f);
    return colour;
}

QFont font(double pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QFont captionFont() { return font(10); }
QFont calloutFont() { return font(12); }
QFont title3Font() { return font(15); }

QColor withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

namespace {

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

QColor over(const QColor& color, const QColor& background)
{
    const double alpha = color.alphaF();
    const auto mix = [alpha](double top, double bottom) { return float(alpha * top + (1 - alpha) * bottom); };
    return QColor::fromRgbF(mix(color.redF(), background.redF()), mix(color.greenF(), background.greenF()),
                            mix(color.blueF(), background.blueF()));
}

double contrast(const QColor& text, const QColor& background)
{
    const double a = luminance(over(text, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor& color, const QColor& background)
{
    if (contrast(color, background) >= minimumTextContrast)
        return color;
    // Towards black on a light background, towards white on a dark one, in small steps, so that
    // the text keeps as much of its colour as legibility allows.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor opaque = over(color, background);
    for (int step = 1; step <= 20; ++step) {
        const QColor shade = over(withOpacity(target, step / 20.0), opaque);
        if (contrast(shade, background) >= minimumTextContrast)
            return shade;
    }
    return target;
}

QColor onAccent(const QColor& accent)
{
    return contrast(Qt::white, accent) >= minimumTextContrast ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace DS

QString money(const Decimal& amount, const QLocale& locale)
{
    // The locale's own sign for the euro when its currency is the euro, else the euro sign.
    const QString symbol = locale.currencySymbol(QLocale::CurrencyIsoCode) == QLatin1String("EUR")
        ? locale.currencySymbol(QLocale::CurrencySymbol)
        : QStringLiteral("€");
    return locale.toCurrencyString(amount.convert_to<double>(), symbol);
}

QString money(const Decimal& amount) { return money(amount, QLocale::system()); }

} // namespace zd::ui
