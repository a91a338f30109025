#include "ui/design/ApplicationLook.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QPointer>
#include <QStyleOptionSlider>

#include <optional>

namespace zd::ui {

void useIconTheme()
{
    // Some platform plugins (offscreen among them) search only the resources: add the system folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir(dataDir).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

QPalette lightPalette(const QColor& accent)
{
    QPalette palette;
    const QColor text = DS::ink();
    const QColor disabledText(0, 0, 0, 90);
    palette.setColor(QPalette::Window, DS::detailBackground());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf3, 0xf5, 0xf8));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, DS::secondaryText());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0xf4, 0xf5, 0xf7));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xe6, 0xe8, 0xec));
    palette.setColor(QPalette::Mid, QColor(0xb8, 0xbc, 0xc4));
    palette.setColor(QPalette::Dark, QColor(0x8a, 0x8f, 0x99));
    palette.setColor(QPalette::Shadow, QColor(0x40, 0x44, 0x4c));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, DS::onAccent(accent));
    palette.setColor(QPalette::Link, DS::readable(accent, Qt::white));
    palette.setColor(QPalette::LinkVisited, DS::readable(accent, Qt::white).darker(120));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xb8, 0xbc, 0xc4));
    return palette;
}

namespace {

// A standard icon of the style that is read the first time it is drawn or measured. Qt's own
// symbols are pictures in its resources, and the first picture read by its file name has Qt load
// every picture format's library to ask whether it reads it: the menu bar asks for its overflow
// symbol as it is made, before the first window, and is seldom ever drawn.
class DeferredStandardIcon : public QIconEngine {
public:
    DeferredStandardIcon(const QStyle* style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
        : style_(const_cast<QStyle*>(style))
        , which_(which)
        , direction_(direction)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        icon().addFile(fileName, size, mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("zd.deferredStandardIcon"); }
    QIconEngine* clone() const override { return new DeferredStandardIcon(*this); }

private:
    QIcon& icon()
    {
        if (!icon_) {
            QStyleOption option;
            option.direction = direction_;
            // A look replaced since took its style with it: the symbol is the new look's.
            const QStyle* style = style_ ? style_.data() : QApplication::style();
            icon_ = style->standardIcon(which_, &option);
        }
        return *icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    Qt::LayoutDirection direction_;
    std::optional<QIcon> icon_;
};

// Fusion, but with scroll bars whose handle reads as the handle. Fusion draws a handle of the
// button colour, lighter than its groove, so on the light palette the two pages of the groove
// were the grey blocks a user takes for the handle, and these move against the content (wheel
// down: a grey block grows at the top). Here the groove is the window's own colour and the handle
// a grey that stands out from it at 3:1 (the contrast asked of a control's parts), darker while
// it is hovered or dragged.
class ApplicationStyle : public QProxyStyle {
public:
    ApplicationStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        paintScrollBar(*bar, *painter, widget);
    }

    // A picker of more entries than a screen shows drops a list of a few that scrolls, as
    // Fusion's editable pickers do, not a menu of every entry: Qt measures each entry to size
    // that menu, and the task editor's million contacts took the window four seconds to open.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        if (hint == SH_ComboBox_Popup) {
            const auto* picker = qobject_cast<const QComboBox*>(widget);
            if (picker && (picker->count() > menuEntries || picker->property(longListProperty).toBool()))
                return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (!baseStyle())
            return QProxyStyle::standardIcon(which, option, widget);
        const Qt::LayoutDirection direction = option ? option->direction
            : widget                                 ? widget->layoutDirection()
                                                     : QGuiApplication::layoutDirection();
        return QIcon(new DeferredStandardIcon(baseStyle(), which, direction));
    }

private:
    void paintScrollBar(const QStyleOptionSlider& bar, QPainter& painter, const QWidget* widget) const
    {
        const bool vertical = bar.orientation == Qt::Vertical;
        painter.save();
        painter.fillRect(bar.rect, bar.palette.window());
        // A hairline on the content's side sets the track apart from what it scrolls.
        painter.setPen(bar.palette.color(QPalette::Midlight));
        if (vertical)
            painter.drawLine(bar.rect.topLeft(), bar.rect.bottomLeft());
        else
            painter.drawLine(bar.rect.topLeft(), bar.rect.topRight());
        painter.restore();

        // The arrows as Fusion draws them.
        QStyleOptionSlider arrows = bar;
        arrows.subControls &= (SC_ScrollBarAddLine | SC_ScrollBarSubLine);
        QProxyStyle::drawComplexControl(CC_ScrollBar, &arrows, &painter, widget);

        const QRect slider = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        if (!(bar.subControls & SC_ScrollBarSlider) || slider.isEmpty() || bar.maximum <= bar.minimum)
            return;
        const bool held = (bar.activeSubControls & SC_ScrollBarSlider) && (bar.state & (State_MouseOver | State_Sunken));
        const int inset = 3;
        const QRectF handle = QRectF(slider).adjusted(vertical ? inset : 1, vertical ? 1 : inset,
                                                      vertical ? -inset : -1, vertical ? -1 : -inset);
        const qreal radius = (vertical ? handle.width() : handle.height()) / 2;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(held ? bar.palette.color(QPalette::Shadow) : scrollHandle());
        painter.drawRoundedRect(handle, radius, radius);
        painter.restore();
    }

    static QColor scrollHandle() { return { 0x7d, 0x82, 0x90 }; }
};

} // namespace

void dropAList(QComboBox& picker)
{
    picker.setProperty(longListProperty, true);
    // Its list may be made already, as a menu's, whose scroll bar Qt turns off for good.
    picker.view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void applyApplicationLook(QApplication& app)
{
    QApplication::setStyle(new ApplicationStyle);
    useIconTheme();
    InterfaceTheme& theme = InterfaceTheme::shared();
    QApplication::setPalette(lightPalette(theme.accent()));
    static QMetaObject::Connection retint;
    QObject::disconnect(retint);
    retint = QObject::connect(&theme, &InterfaceTheme::nameChanged, &app,
                              [] { QApplication::setPalette(lightPalette(InterfaceTheme::shared().accent())); });
}

} // namespace zd::ui
