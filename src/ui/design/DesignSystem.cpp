#include "ui/design/DesignSystem.h"

#include <QLocale>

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
    static const QColor colour(0, 0, 0, 128);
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
