/*
 * Paints the sign-in column's picture and keeps a text card in its lower left corner. paintEvent()
 * draws the picture afresh from the current size and accent colour, with nothing cached, so a
 * theme change needs only a repaint. The card is a child widget, so it is drawn over the picture;
 * no layout manages it, and each resize places it again through placeCard().
 */
#include "ui/features/Account/SignInArtwork.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/features/Account/AccountForm.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace zd::ui {

namespace {

constexpr int cardPadding = 34;
constexpr int cardSpacing = 20;

// The card's background: the canvas colour, nearly opaque, so the picture shows faintly through.
class BrandCard : public QWidget {
public:
    explicit BrandCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("brandCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
        layout->setSpacing(cardSpacing);

        QLabel* brand = AccountForm::plainLabel(QStringLiteral("VELMORA"), QStringLiteral("brandWord"), this);
        QFont brandFont = DS::font(38, QFont::Black);
        brandFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
        brand->setFont(brandFont);
        // Without wrapping, the card's size hint follows the natural width of the text and its
        // explicit line breaks; placeCard() sizes the card by that hint.
        brand->setWordWrap(false);

        QLabel* headline = AccountForm::plainLabel(QStringLiteral("Создавай звук.\nНаходи своих."),
                                                   QStringLiteral("brandHeadline"), this);
        headline->setFont(DS::font(30, QFont::Bold));
        headline->setWordWrap(false);

        QLabel* tagline = AccountForm::plainLabel(QStringLiteral("Твоя музыка, люди и идеи —\nв одном пространстве."),
                                                  QStringLiteral("brandTagline"), this);
        tagline->setFont(DS::font(13));
        tagline->setWordWrap(false);

        for (QLabel* label : {brand, headline}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, DS::ink());
            label->setPalette(palette);
        }
        QPalette taglinePalette = tagline->palette();
        taglinePalette.setColor(QPalette::WindowText, DS::withOpacity(DS::ink(), 0.75));
        tagline->setPalette(taglinePalette);

        layout->addWidget(brand);
        layout->addWidget(headline);
        layout->addWidget(tagline);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Lets 6% of the parent's picture through; the parent has already painted when this runs.
        painter.fillRect(rect(), DS::withOpacity(DS::canvas(), 0.94));
    }
};

// A deep blue field lit from above by the accent colour, with a waveform of rounded bars and a
// few rings spreading from it: sound leaving a speaker.
void paintPicture(QPainter& painter, const QRectF& area, const QColor& accent)
{
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, QColor(24, 44, 110));
    sky.setColorAt(0.55, QColor(38, 86, 196));
    sky.setColorAt(1.0, QColor(120, 170, 240));
    painter.fillRect(area, sky);

    // The common centre of glow, rings and bars, 36% of the way down: y = 360 in an area 1000 high
    // that starts at 0.
    const QPointF source(area.center().x(), area.top() + area.height() * 0.36);
    QRadialGradient glow(source, area.width() * 0.9);
    glow.setColorAt(0.0, DS::withOpacity(accent.lighter(150), 0.55));
    glow.setColorAt(1.0, Qt::transparent);
    painter.fillRect(area, glow);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 6; ++ring) {
        // Radii grow from 0.16 to 0.96 of the width. From the fourth ring (0.64) on they pass the
        // side edges and show only as arcs.
        const double radius = area.width() * 0.16 * ring;
        // Opacity falls from 0.195 at the first ring to 0.07 at the sixth. A ninth would make it
        // negative, so more rings need a smaller step.
        painter.setPen(QPen(DS::withOpacity(Qt::white, 0.22 - ring * 0.025), 1.5));
        painter.drawEllipse(source, radius, radius);
    }

    // The waveform: a fixed, hand-shaped envelope, so the picture is the same on every start.
    constexpr int bars = 23;
    // With gaps of 0.8 bar, the row takes 23 + 22 * 0.8 = 40.6 bar widths out of 41.4. An area 414
    // wide gives bars of 10, gaps of 8, a total of 406 and a margin of 4 on each side.
    const double barWidth = area.width() / (bars * 1.8);
    const double gap = barWidth * 0.8;
    const double total = bars * barWidth + (bars - 1) * gap;
    double x = area.center().x() - total / 2;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < bars; ++i) {
        // Runs from 0 at the first bar to exactly 1 at the last, so the envelope is symmetric and
        // peaks at the middle bar, i = 11.
        const double t = static_cast<double>(i) / (bars - 1);
        const double envelope = std::sin(t * M_PI);
        // Varies neighbouring bars between 0.55 and 1 of the envelope, using the index alone and
        // no random numbers.
        const double ripple = 0.55 + 0.45 * std::abs(std::sin(i * 1.7));
        // The added bar width is the minimum height: the end bars, where the envelope is 0, become
        // round dots instead of vanishing.
        const double height = area.height() * 0.2 * envelope * ripple + barWidth;
        const QRectF bar(x, source.y() - height / 2, barWidth, height);
        painter.setBrush(DS::withOpacity(Qt::white, 0.55 + 0.35 * envelope));
        painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
        x += barWidth + gap;
    }
}

} // namespace

SignInArtwork::SignInArtwork(QWidget* parent)
    : QWidget(parent)
    , card_(new BrandCard(this))
{
    setObjectName(QStringLiteral("signInArtwork"));
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // update() is overloaded; qOverload<>() selects the version without arguments, which repaints
    // the whole widget.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
}

void SignInArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    paintPicture(painter, QRectF(rect()), InterfaceTheme::shared().accent());
}

void SignInArtwork::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void SignInArtwork::placeCard()
{
    // Limited to the column in both directions, so a small window shrinks the card instead of
    // pushing it outside.
    const QSize size = card_->sizeHint().boundedTo(this->size());
    // Flush with the left and bottom edges: a card 300 high in a column of 800 starts at y = 500.
    card_->setGeometry(QRect(QPoint(0, height() - size.height()), size));
}

} // namespace zd::ui
