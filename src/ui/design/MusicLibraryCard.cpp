/*
 * Draws and runs one library tile: a custom-painted surface holds the artwork, with its badge and
 * preview button, above a button for the details. A preview click goes to the audio player, and
 * the player's changed signal brings the card back through refresh, so the icon follows the
 * player's state and not the click. Pointer enter and leave switch the border at once and start an
 * animation that calls setLift at each step. A theme change hands the new accent to children that
 * store a colour and repaints the rest.
 */
#include "ui/design/MusicLibraryCard.h"

#include "services/Music/AudioPlayerService.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Motion.h"
#include "ui/design/ShrinkingLabel.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace zd::ui {

namespace {

constexpr int padding = 16;
constexpr int spacing = 17;
constexpr double cornerRadius = 25;
constexpr int artworkHeight = 145;
constexpr double artworkRadius = 20;
constexpr int artworkSymbolSize = 54;
constexpr int previewSide = 48;
constexpr int previewSymbolSize = 18;  // title-3 text size
constexpr int titleLines = 2;
// Compared with the theme's name to choose the preview symbol's colour, so the spelling must match
// exactly or the symbol stays white on lime.
const QString kLimePalette = QStringLiteral("Лайм");

// Asked anew on each call: widgets that paint with it need only an update() after a theme change,
// while those that store a colour must be given the new one.
QColor accent() { return InterfaceTheme::shared().accent(); }

// The white rounded card; its border turns to the accent colour while the pointer is over it.
class CardSurface : public QWidget {
public:
    explicit CardSurface(QWidget* parent) : QWidget(parent) { }
    void setHighlighted(bool highlighted)
    {
        highlighted_ = highlighted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole border
        // inside the widget: at a width of 200 the path runs from 0.5 to 199.5 and the stroke from
        // 0 to 200.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(highlighted_ ? accent() : DS::withOpacity(DS::ink(), 0.15), 1));
        painter.drawPath(shape);
    }

private:
    bool highlighted_ = false;
};

// The lavender artwork with the item's symbol.
class Artwork : public QWidget {
public:
    Artwork(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol)
    {
        setObjectName(QStringLiteral("cardArtwork"));
        // A readable copy only: painting uses symbol_, so changing this property alters nothing on
        // screen.
        setProperty("symbolName", symbol);
        setFixedHeight(artworkHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), artworkRadius, artworkRadius);
        painter.fillPath(shape, DS::lavender());
        const QRect symbolRect(rect().center().x() - artworkSymbolSize / 2, rect().center().y() - artworkSymbolSize / 2,
                               artworkSymbolSize, artworkSymbolSize);
        // The pixmap is requested for the screen's pixel ratio, so the symbol stays sharp on a
        // scaled display.
        painter.drawPixmap(symbolRect, Symbols::pixmap(symbol_, artworkSymbolSize, DS::withOpacity(accent(), 0.65),
                                                       devicePixelRatioF()));
    }

private:
    QString symbol_;
};

// The round accent button that plays or pauses the preview.
class PreviewButton : public QAbstractButton {
public:
    explicit PreviewButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("cardPreview"));
        setFixedSize(previewSide, previewSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // Hides QWidget::show() for this class, so a plain show() needs a QWidget or QAbstractButton
    // pointer. The symbolName property is the button's state: paintEvent reads it back to choose
    // the icon, and an empty one is avoided because the card's constructor ends with refresh.
    void show(bool playing)
    {
        setProperty("symbolName", playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
        setAccessibleName(playing ? QStringLiteral("Пауза") : QStringLiteral("Прослушать луп"));
        update();
    }
    // Black on the light lime accent, white on every other palette.
    static QColor symbolColor()
    {
        return InterfaceTheme::shared().name() == kLimePalette ? QColor(Qt::black) : QColor(Qt::white);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so the disc and the symbol fade together on a card that
        // has no file.
        if (!isEnabled())
            painter.setOpacity(0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent());
        painter.drawEllipse(QRectF(rect()));
        const QRect symbolRect((width() - previewSymbolSize) / 2, (height() - previewSymbolSize) / 2,
                               previewSymbolSize, previewSymbolSize);
        painter.drawPixmap(symbolRect, Symbols::pixmap(property("symbolName").toString(), previewSymbolSize,
                                                       symbolColor(), devicePixelRatioF()));
    }
};

// The lower part of the card: the whole label opens the item's detail.
class DetailButton : public QAbstractButton {
public:
    DetailButton(const QString& title, const QString& subtitle, QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("cardDetail"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(title);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        auto* titleLabel = new ClampedText(title, DS::font(17, QFont::DemiBold), titleLines, this);
        titleLabel->setObjectName(QStringLiteral("cardTitle"));
        column->addWidget(titleLabel);

        auto* row = new QHBoxLayout;
        auto* subtitleLabel = new ShrinkingLabel(subtitle, DS::captionFont(), 1.0, this);
        subtitleLabel->setObjectName(QStringLiteral("cardSubtitle"));
        QPalette secondary = subtitleLabel->palette();
        secondary.setColor(QPalette::WindowText, DS::secondaryText());
        subtitleLabel->setPalette(secondary);
        // Inside a button a child would otherwise draw with the button's text role.
        subtitleLabel->setForegroundRole(QPalette::WindowText);
        arrow_ = new SymbolImage(QStringLiteral("arrow.up.right"), 12, this);
        arrow_->setColor(accent());
        row->addWidget(subtitleLabel, 1);
        row->addWidget(arrow_);
        column->addLayout(row);
        // Mouse events pass through the children to the button, which then gets hover, press and
        // release over its whole area.
        for (QWidget* child : {static_cast<QWidget*>(titleLabel), static_cast<QWidget*>(subtitleLabel),
                               static_cast<QWidget*>(arrow_)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The arrow stores its colour, so a theme change has to hand it over again; a repaint alone
    // would keep the old one.
    void retint() { arrow_->setColor(accent()); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so a body is needed even though the child
    // widgets draw everything there is to see.
    void paintEvent(QPaintEvent*) override { }

private:
    SymbolImage* arrow_;
};

} // namespace

MusicLibraryCard::MusicLibraryCard(const QString& title, const QString& subtitle, const QString& status,
                                   const QString& symbol, const std::optional<QString>& path,
                                   std::function<void()> detail, QWidget* parent)
    : MusicLibraryCard(title, subtitle, status, symbol, path, std::move(detail), AudioPlayerService::shared(), parent)
{
}

// The player is kept by reference and used on clicks and refreshes, so it must outlive the card.
// The path is copied and stays fixed for the card's life.
MusicLibraryCard::MusicLibraryCard(const QString& title, const QString& subtitle, const QString& status,
                                   const QString& symbol, const std::optional<QString>& path,
                                   std::function<void()> detail, AudioPlayerService& player, QWidget* parent)
    : QWidget(parent), player_(player), path_(path)
{
    setObjectName(QStringLiteral("musicLibraryCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The card keeps room above itself to rise into while hovered.
    outer_ = new QVBoxLayout(this);
    outer_->setSpacing(0);
    // Needs outer_ to exist. Gives the resting margins, 3 above and 0 below.
    setLift(0);
    auto* surface = new CardSurface(this);
    surface_ = surface;
    outer_->addWidget(surface_);

    auto* column = new QVBoxLayout(surface_);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* artwork = new Artwork(symbol, surface_);
    // This layout sits on the artwork itself, so the badge at the top left and the button at the
    // bottom right lie over the painted picture; the stretches hold them in their corners.
    auto* overlay = new QVBoxLayout(artwork);
    overlay->setContentsMargins(15, 15, 15, 15);
    auto* top = new QHBoxLayout;
    badge_ = new StatusBadge(status, accent(), artwork);
    badge_->setObjectName(QStringLiteral("cardStatus"));
    badge_->setSurface(DS::lavender());
    top->addWidget(badge_);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    auto* preview = new PreviewButton(artwork);
    preview_ = preview;
    bottom->addStretch(1);
    bottom->addWidget(preview_);
    overlay->addLayout(top);
    overlay->addStretch(1);
    overlay->addLayout(bottom);
    column->addWidget(artwork);

    detail_ = new DetailButton(title, subtitle, surface_);
    column->addWidget(detail_);
    // A card stretched by its grid row keeps its content at the top.
    column->addStretch(1);

    // path_ does not change after construction, so setting this once is enough.
    preview_->setEnabled(path_.has_value());
    connect(preview_, &QAbstractButton::clicked, this, [this] {
        if (path_)
            player_.toggle(*path_);
    });
    // The callback moves into the connection, which owns it from here on. It may be empty, and a
    // click then does nothing.
    connect(detail_, &QAbstractButton::clicked, this, [detail = std::move(detail)] {
        if (detail)
            detail();
    });

    liftAnimation_ = new QVariantAnimation(this);
    // A spring of response 0.35 s with damping 0.8 overshoots a 3-point move by a twentieth of a
    // pixel: a quick ease-out is the same to the eye.
    liftAnimation_->setDuration(350);
    liftAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setLift(value.toDouble()); });

    connect(&player_, &AudioPlayerService::changed, this, &MusicLibraryCard::refresh);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, [this, surface] {
        // The badge and the arrow hold their colour and are given the new one. Updating the
        // surface also repaints the artwork and preview button inside it, which ask for the accent
        // as they paint.
        badge_->setColor(accent());
        static_cast<DetailButton*>(detail_)->retint();
        surface->update();
        update();
    });
    // No signal has come yet, so the button takes its icon and name from the player's present
    // state: a card built while its file plays starts with pause.
    refresh();
}

MusicLibraryCard::~MusicLibraryCard() = default;

bool MusicLibraryCard::isPlaying() const
{
    // A path match alone is not enough: while the player is paused on this file the card shows
    // play. Two cards with the same path both count as playing. The optional is tested before it
    // is read, as the player may have no path.
    return path_ && player_.playingPath() && *player_.playingPath() == *path_ && player_.isPlaying();
}

QAbstractButton* MusicLibraryCard::previewButton() const { return preview_; }

QAbstractButton* MusicLibraryCard::detailButton() const { return detail_; }

// The cast holds because the constructor makes preview_ a PreviewButton; that class is local to
// this file, so the header can name only its base.
void MusicLibraryCard::refresh() { static_cast<PreviewButton*>(preview_)->show(isPlaying()); }

void MusicLibraryCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void MusicLibraryCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void MusicLibraryCard::setHovered(bool hovered)
{
    // A repeated state is dropped, so it does not restart an animation already under way.
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    static_cast<CardSurface*>(surface_)->setHighlighted(hovered);
    liftAnimation_->stop();
    // With reduce motion only the border changes.
    if (Motion::reduceMotion()) {
        // Puts the card at rest at once, even if motion was reduced while it was part of the way
        // up.
        setLift(0);
        return;
    }
    // Starts from the present height, so a pointer that leaves at a lift of 1.8 sends the card
    // down from 1.8 without a jump. The duration is the same however short the way.
    liftAnimation_->setStartValue(lift_);
    liftAnimation_->setEndValue(hovered ? hoverLift : 0.0);
    liftAnimation_->start();
}

void MusicLibraryCard::setLift(double lift)
{
    lift_ = lift;
    // Margins are whole pixels and add up to 3, so the surface moves without changing size: a lift
    // of 1.8 rounds to 2 and gives 1 above and 2 below. lift_ keeps the unrounded value for the
    // next animation to start from. A lift outside 0 to hoverLift could make a margin negative.
    const int up = int(std::lround(lift));
    outer_->setContentsMargins(0, int(hoverLift) - up, 0, up);
}

} // namespace zd::ui
