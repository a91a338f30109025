#include "ui/design/ApplicationLook.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QStyleFactory>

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

void applyApplicationLook(QApplication& app)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    useIconTheme();
    InterfaceTheme& theme = InterfaceTheme::shared();
    QApplication::setPalette(lightPalette(theme.accent()));
    static QMetaObject::Connection retint;
    QObject::disconnect(retint);
    retint = QObject::connect(&theme, &InterfaceTheme::nameChanged, &app,
                              [] { QApplication::setPalette(lightPalette(InterfaceTheme::shared().accent())); });
}

} // namespace zd::ui
