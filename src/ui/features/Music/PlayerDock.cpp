/*
 * Draws the playback bar: what is playing, the transport buttons with a seek slider, and the
 * volume. The dock holds no playback state of its own. Its controls call the player, the player's
 * changed signal runs refresh, and refresh rewrites the widgets from the player. The refreshing_
 * flag separates the two directions, so a slider moved by refresh is not taken for the user's
 * move. Titles come from the library store when one is set, otherwise from the file, and are
 * cached until the store's context changes.
 */
#include "ui/features/Music/PlayerDock.h"

#include "services/Music/AudioPlayerService.h"
#include "services/Music/AudioTitles.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/ShrinkingLabel.h"
#include "ui/design/Symbols.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd::ui {

namespace {

// Sliders hold integers, so the player's fractions from 0 to 1 are scaled by these: a progress of
// 0.25 is position 2500, and a volume of 0.5 is position 500.
constexpr int progressSteps = 10000;
constexpr int volumeSteps = 1000;
const QString kLocalLibrary = QStringLiteral("Локальная библиотека");

QFont headlineFont() { return DS::font(13, QFont::Bold); }

QFont clockFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

// The 48-point accent tile that shows whether something plays.
class NowPlayingTile : public QWidget {
public:
    explicit NowPlayingTile(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dockTile"));
        setFixedSize(48, 48);
        // The accent is read at paint time, so a change of theme needs only a repaint.
        connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
    }
    void setSymbol(const QString& symbol)
    {
        setProperty("symbolName", symbol);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(tile, InterfaceTheme::shared().accent());
        constexpr int symbolSize = 22;  // title-2 text size
        const QRect symbolRect((width() - symbolSize) / 2, (height() - symbolSize) / 2, symbolSize, symbolSize);
        painter.drawPixmap(symbolRect, Symbols::pixmap(property("symbolName").toString(), symbolSize, Qt::white,
                                                       devicePixelRatioF()));
    }
};

QToolButton* plainButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, while a mouse click does not take the focus from where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

// The symbol in one colour, faded while the button is disabled (nothing loaded).
QIcon transportIcon(const QString& symbol, const QColor& color, int size)
{
    QIcon icon;
    // One pixmap for plain and one for double-density screens, so the icon need not be scaled up
    // on either.
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(Symbols::pixmap(symbol, size, color, ratio), QIcon::Normal);
        icon.addPixmap(Symbols::pixmap(symbol, size, DS::withOpacity(color, 0.3), ratio), QIcon::Disabled);
    }
    return icon;
}

// Returns early when the symbol is already shown, so that refresh does not rebuild the icon every
// time. The comparison covers the symbol alone: the same symbol in another colour or size would be
// ignored.
void showSymbol(QToolButton* button, const QString& symbol, const QColor& color, int size)
{
    if (button->property("symbolName").toString() == symbol)
        return;
    button->setProperty("symbolName", symbol);
    button->setIcon(transportIcon(symbol, color, size));
    button->setIconSize(QSize(size, size));
}

QSlider* unitSlider(const QString& name, int steps, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, steps);
    // An arrow key moves by 1 % and a page step by 10 %: 100 and 1000 of the 10000 progress steps.
    slider->setSingleStep(steps / 100);
    slider->setPageStep(steps / 10);
    return slider;
}

QLabel* clockLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(PlayerDock::time(0), parent);
    label->setObjectName(name);
    label->setFont(clockFont());
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    label->setPalette(palette);
    return label;
}

} // namespace

PlayerDock::PlayerDock(QWidget* parent) : PlayerDock(AudioPlayerService::shared(), parent) { }

// The player is held by reference and must outlive the dock. The three blocks are built before the
// first refresh, which writes to widgets in each of them.
PlayerDock::PlayerDock(AudioPlayerService& player, QWidget* parent) : QWidget(parent), player_(player)
{
    setObjectName(QStringLiteral("playerDock"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(24);
    rowLayout->addWidget(buildNowPlaying());
    rowLayout->addStretch(1);
    rowLayout->addWidget(buildVolume());

    transport_ = buildTransport();

    // Two layers, both centred: the row across the bar and the transport column over it.
    auto* layers = new QGridLayout(this);
    layers->setContentsMargins(24, 14, 24, 14);
    layers->addWidget(row, 0, 0);
    // Shares the grid cell with the row, so the transport is centred on the whole bar and not on
    // the space left between two side blocks of unequal width (230 and 180).
    layers->addWidget(transport_, 0, 0, Qt::AlignCenter);
    transport_->raise();
    transport_->setFixedWidth(transportWidth(width()));

    connect(&player_, &AudioPlayerService::changed, this, &PlayerDock::refresh);
    refresh();
}

QWidget* PlayerDock::buildNowPlaying()
{
    auto* block = new QWidget(this);
    block->setFixedWidth(230);
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    tile_ = new NowPlayingTile(block);
    layout->addWidget(tile_);

    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    title_ = new ShrinkingLabel(QString(), headlineFont(), 1.0, block);
    title_->setObjectName(QStringLiteral("dockTitle"));
    subtitle_ = new ShrinkingLabel(QString(), DS::captionFont(), 1.0, block);
    subtitle_->setObjectName(QStringLiteral("dockSubtitle"));
    QPalette secondary = subtitle_->palette();
    secondary.setColor(QPalette::WindowText, DS::secondaryText());
    subtitle_->setPalette(secondary);
    column->addStretch(1);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    column->addStretch(1);
    layout->addLayout(column, 1);
    return block;
}

QWidget* PlayerDock::buildVolume()
{
    auto* block = new QWidget(this);
    block->setFixedWidth(180);
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    speaker_ = new SymbolImage(QStringLiteral("speaker.wave.2"), 16, block);
    speaker_->setColor(DS::secondaryText());
    layout->addWidget(speaker_);
    volume_ = unitSlider(QStringLiteral("dockVolume"), volumeSteps, block);
    volume_->setFixedWidth(85);
    layout->addWidget(volume_);
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        // setValue emits valueChanged at once; without the check refresh would send the rounded
        // slider position back to the player as a new volume.
        if (!refreshing_)
            player_.setVolume(double(value) / volumeSteps);
    });
    return block;
}

// Builds the buttons over the progress bar. The play button gets no symbol here, because refresh
// chooses it by the playing state.
QWidget* PlayerDock::buildTransport()
{
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("dockTransport"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(25);
    back_ = plainButton(QStringLiteral("dockBack"), column);
    playPause_ = plainButton(QStringLiteral("dockPlayPause"), column);
    playPause_->setFixedSize(34, 34);
    // Replaces the style set by plainButton. A radius of 17 on a 34-pixel square makes a circle.
    playPause_->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 17px; background: white; padding: 0; }"));
    forward_ = plainButton(QStringLiteral("dockForward"), column);
    showSymbol(back_, QStringLiteral("gobackward.10"), DS::ink(), 18);
    showSymbol(forward_, QStringLiteral("goforward.10"), DS::ink(), 18);
    buttons->addStretch(1);
    buttons->addWidget(back_);
    buttons->addWidget(playPause_);
    buttons->addWidget(forward_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    elapsed_ = clockLabel(QStringLiteral("dockElapsed"), column);
    progress_ = unitSlider(QStringLiteral("dockProgress"), progressSteps, column);
    total_ = clockLabel(QStringLiteral("dockTotal"), column);
    bar->addWidget(elapsed_);
    bar->addWidget(progress_, 1);
    bar->addWidget(total_);
    layout->addLayout(bar);

    connect(back_, &QToolButton::clicked, this, [this] { player_.skip(-10); });
    connect(forward_, &QToolButton::clicked, this, [this] { player_.skip(10); });
    connect(playPause_, &QToolButton::clicked, this, [this] { player_.togglePlayback(); });
    // Every move of the handle seeks, also while the file is paused.
    connect(progress_, &QSlider::valueChanged, this, [this](int value) {
        // Same rule as for the volume: a position written by refresh must not turn into a seek.
        if (!refreshing_)
            player_.seek(double(value) / progressSteps);
    });
    return column;
}

// Cuts fractions off and has no hours: 125.9 seconds become 125, that is 2 minutes and 5, shown as
// "2:05"; 3600 seconds show as "60:00".
QString PlayerDock::time(double seconds)
{
    const auto whole = static_cast<long long>(std::trunc(seconds));
    const long long minutes = whole / 60;
    const long long rest = whole - 60 * minutes;
    return QString::asprintf("%lld:%02lld", minutes, rest);
}

// Leaves 540 pixels to the sides within limits: a bar of 1000 gives 460, one of 700 would give 160
// and gets 200, one of 1200 would give 660 and gets 550.
int PlayerDock::transportWidth(int barWidth) { return std::clamp(barWidth - 540, 200, 550); }

// Sets the store that titles are looked up in. Null is allowed, and titles then come from the
// files.
void PlayerDock::followTitlesIn(std::shared_ptr<ModelContainer> store)
{
    store_ = std::move(store);
    titles_.clear();
    if (store_)
        connect(&store_->mainContext(), &ModelContext::changed, this, [this] {
            // The cache is emptied before refresh, which would otherwise find the old title there
            // and miss a renamed record.
            titles_.clear();
            refresh();
        });
    refresh();
}

// Looks in the cache, then in the store, and falls back to the title taken from the file. The
// fallback is cached too, so a file unknown to the library is not searched for on every refresh; a
// later change in the context clears it.
QString PlayerDock::titleOf(const QString& path)
{
    const auto known = titles_.constFind(path);
    if (known != titles_.constEnd())
        return *known;
    const std::optional<QString> held = store_ ? libraryTitle(store_->mainContext(), path) : std::nullopt;
    return titles_.insert(path, held.value_or(AudioPlayerService::fileTitle(path))).value();
}

// Which file failed is said with the error, since the title names the file still held.
QString PlayerDock::subtitle()
{
    if (player_.error().isEmpty())
        return kLocalLibrary;
    // The file is named only when the failure concerns another one than the title shows. The
    // result is then the error, a colon and the failed file's title.
    const std::optional<QString>& failed = player_.errorPath();
    if (!failed || failed == player_.playingPath())
        return player_.error();
    return player_.error() + QStringLiteral(": ") + titleOf(*failed);
}

// Writes the player's whole state into the widgets. It runs on every change the player reports and
// can be called at any time after construction.
void PlayerDock::refresh()
{
    // Raised until the sliders are set, so that their valueChanged handlers stay quiet.
    refreshing_ = true;
    // Without a loaded file there is no path to look up, so the player's own title is shown and
    // the transport controls are disabled. The volume stays usable.
    const bool loaded = player_.playingPath().has_value();
    title_->setText(loaded ? titleOf(*player_.playingPath()) : player_.title());
    subtitle_->setText(subtitle());
    // tile_ was created as a NowPlayingTile in buildNowPlaying, which makes the cast valid; the
    // class has no Q_OBJECT, so qobject_cast cannot be used for it.
    static_cast<NowPlayingTile*>(tile_)->setSymbol(player_.isPlaying() ? QStringLiteral("waveform")
                                                                       : QStringLiteral("music.note"));
    showSymbol(playPause_, player_.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
               Qt::black, 14);
    for (QWidget* control : {static_cast<QWidget*>(back_), static_cast<QWidget*>(playPause_),
                             static_cast<QWidget*>(forward_), static_cast<QWidget*>(progress_)})
        control->setEnabled(loaded);
    // Progress is a fraction of the length: 0.5 of 240 seconds shows as "2:00".
    elapsed_->setText(time(player_.progress() * player_.duration()));
    total_->setText(time(player_.duration()));
    // Leave the handle alone while the user holds it.
    if (!progress_->isSliderDown())
        progress_->setValue(int(std::lround(player_.progress() * progressSteps)));
    // Clamped before scaling, so a volume outside 0 to 1 lands on an end of the slider.
    volume_->setValue(int(std::lround(std::clamp(player_.volume(), 0.0, 1.0) * volumeSteps)));
    refreshing_ = false;
}

void PlayerDock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::canvas());
    // A line one pixel high along the top edge, drawn over the canvas to set the bar off from what
    // lies above.
    painter.fillRect(QRect(0, 0, width(), 1), DS::withOpacity(DS::ink(), 0.18));
}

void PlayerDock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grid cell only centres the transport and does not stretch it, so its width has to be
    // worked out again for each new bar width.
    transport_->setFixedWidth(transportWidth(width()));
}

} // namespace zd::ui
