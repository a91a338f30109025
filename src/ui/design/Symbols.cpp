/*
 * Turns dotted symbol names such as "house.fill" into pictures in a chosen colour. icon() asks the
 * bundled drawings first and the icon theme second, pixmap() rasterizes and recolours what icon()
 * found, and tintedIcon() and SymbolImage build on pixmap(). An unknown name is not an error: it
 * becomes a null icon and then a transparent picture of the requested size. The lookup tables and
 * the resource registration are set up once, on first use, and the tables are only read after
 * that.
 */
#include "ui/design/Symbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>

// The drawings bundled with the application (symbols.qrc), for symbols the icon theme draws no
// better than another one: in a static library they are registered by hand.
static void registerBundledSymbols()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, so this wrapper stands outside zd::ui.
    // Without the call the linker may leave the drawings of a static library unregistered.
    Q_INIT_RESOURCE(symbols);
}

namespace zd::ui {

namespace Symbols {

namespace {

// Several symbols may share one theme icon. A key also answers for longer names that have no entry
// of their own, so adding a short one such as "chevron" would change the result for "chevron.up"
// too. Of a key listed twice, the last entry wins.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> map = {
        // Sections.
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("timer"), QStringLiteral("alarm-symbolic")},
        {QStringLiteral("at"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("house"), QStringLiteral("go-home-symbolic")},
        {QStringLiteral("music.mic"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("music.note.list"), QStringLiteral("folder-music-symbolic")},
        {QStringLiteral("repeat"), QStringLiteral("media-playlist-repeat-symbolic")},
        {QStringLiteral("square.grid.3x3"), QStringLiteral("view-app-grid-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("star.square"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("star"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("eurosign.circle"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("banknote"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("doc.badge.gearshape"), QStringLiteral("document-properties-symbolic")},
        {QStringLiteral("scope"), QStringLiteral("find-location-symbolic")},
        {QStringLiteral("chart.bar"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("key"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        // Player and library.
        {QStringLiteral("play"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("play.circle"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("pause"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("goforward.10"), QStringLiteral("media-seek-forward-symbolic")},
        {QStringLiteral("gobackward.10"), QStringLiteral("media-seek-backward-symbolic")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("music.note"), QStringLiteral("emblem-music-symbolic")},
        {QStringLiteral("waveform.path"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("waveform.circle"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("archivebox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("play.rectangle"), QStringLiteral("video-x-generic-symbolic")},
        // Actions and status.
        {QStringLiteral("arrow.up.right"), QStringLiteral("go-jump-symbolic")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("go-jump-symbolic")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.up.circle"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.down.to.line"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("xmark.circle"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("paperplane"), QStringLiteral("mail-send-symbolic")},
        {QStringLiteral("paperclip"), QStringLiteral("mail-attachment-symbolic")},
        {QStringLiteral("megaphone"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("message"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("text.bubble"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("phone"), QStringLiteral("call-start-symbolic")},
        {QStringLiteral("bell.badge"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("heart"), QStringLiteral("emote-love-symbolic")},
        {QStringLiteral("trophy"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("bolt"), QStringLiteral("power-profile-performance-symbolic")},
        {QStringLiteral("lock.rotation"), QStringLiteral("system-lock-screen-symbolic")},
        {QStringLiteral("moon.zzz"), QStringLiteral("weather-clear-night-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other-symbolic")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-sort-descending-symbolic")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-show-right-symbolic")},
        {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("network-wireless-symbolic")},
        {QStringLiteral("circle"), QStringLiteral("radio-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("sparkle"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("tag"), QStringLiteral("user-bookmarks-symbolic")},
        // Planner, sales and dashboard.
        {QStringLiteral("eurosign"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("cart"), QStringLiteral("emblem-documents-symbolic")},
        {QStringLiteral("checklist"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("preferences-system-time-symbolic")},
    };
    return map;
}

} // namespace

// Tries the full name first, so the longest listed prefix wins: "play.rectangle.fill" is cut to
// "play.rectangle" and gets the video icon before "play" is reached. The result is empty when
// nothing matches, as for "chevron.down", which is cut to "chevron" and then has no dot left.
QString themeName(const QString& symbol)
{
    // "house.fill", "person.crop.circle.badge.xmark": drop trailing parts until an entry matches.
    QString key = symbol;
    while (!key.isEmpty()) {
        const auto it = table().constFind(key);
        if (it != table().constEnd())
            return *it;
        const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        // A dot in first place leaves an empty key, which ends the loop.
        key.truncate(dot);
    }
    return {};
}

// Matches the whole name only and does not shorten it: "waveform" has a drawing, while
// "waveform.circle" goes on to the theme.
QString bundledFile(const QString& symbol)
{
    // The comma expression turns a void call into an initialiser, so the registration runs once,
    // on the first lookup, and before QFile::exists() asks for a ":/" path.
    static const bool registered = (registerBundledSymbols(), true);
    (void)registered;
    // A sound being played: bars of a waveform, where the theme would draw a second music note.
    static const QHash<QString, QString> drawings = {
        {QStringLiteral("waveform"), QStringLiteral(":/symbols/waveform.svg")},
    };
    const QString file = drawings.value(symbol);
    // A drawing that is not in the resources counts as not listed, so icon() falls through to the
    // theme.
    return !file.isEmpty() && QFile::exists(file) ? file : QString();
}

QIcon icon(const QString& symbol)
{
    // Asked first, so a drawing overrides an entry for the same name in table().
    if (const QString file = bundledFile(symbol); !file.isEmpty())
        return QIcon(file);
    const QString name = themeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    const QSize size(pixelSize, pixelSize);
    const QIcon source = icon(symbol);
    // Counted in device pixels: 16 at a ratio of 2 makes a 32 x 32 bitmap. Once the ratio is set
    // on it, the painter works in logical pixels, so the 16 x 16 rectangles below cover it all.
    QPixmap out(size * devicePixelRatio);
    out.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined, and the SourceIn fill below would colour whatever
    // alpha was left in it.
    out.fill(Qt::transparent);
    if (source.isNull())
        return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QIcon::pixmap() may return less than the size asked for; drawing into the full rectangle
    // scales it up, smoothly thanks to the hint.
    painter.drawPixmap(QRect(QPoint(0, 0), size), source.pixmap(size, devicePixelRatio));
    // Symbolic icons are one-colour shapes: keep their coverage, replace their colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the new colour by the alpha already there: with an opaque colour, an
    // edge pixel at 50% stays at 50% and an empty one stays empty. A plain fill would leave a
    // solid square.
    painter.fillRect(QRect(QPoint(0, 0), size), color);
    return out;
}

// The colour is baked in, so the icon has to be built again when the colour changes. Even for an
// unknown symbol the result holds two transparent pixmaps, so isNull() does not tell that the
// symbol was not found.
QIcon tintedIcon(const QString& symbol, const QColor& color, int pixelSize)
{
    QIcon out;
    // One logical size at two densities: a pixelSize of 16 gives bitmaps of 16 and 32 device
    // pixels, between which QIcon chooses for the screen.
    for (const qreal ratio : {1.0, 2.0})
        out.addPixmap(pixmap(symbol, pixelSize, color, ratio));
    return out;
}

} // namespace Symbols

// The symbol is drawn in black until setColor() is called.
SymbolImage::SymbolImage(const QString& symbol, int pixelSize, QWidget* parent)
    : QLabel(parent)
    , symbol_(symbol)
    , color_(Qt::black)
    , pixelSize_(pixelSize)
{
    setAlignment(Qt::AlignCenter);
    render();
}

void SymbolImage::setSymbolName(const QString& symbol)
{
    symbol_ = symbol;
    render();
}

void SymbolImage::setColor(const QColor& color)
{
    color_ = color;
    render();
}

void SymbolImage::setPixelSize(int pixelSize)
{
    pixelSize_ = pixelSize;
    render();
}

// Has to follow each change of the symbol, colour or size, since the label holds a finished pixmap
// and does not draw the symbol while painting. The pixel ratio is the one the widget has at the
// time of the call.
void SymbolImage::render()
{
    setPixmap(Symbols::pixmap(symbol_, pixelSize_, color_, devicePixelRatioF()));
}

} // namespace zd::ui
