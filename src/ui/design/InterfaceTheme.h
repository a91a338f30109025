#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zd {
class Settings;
}

namespace zd::ui {

// The user's accent palette. Every screen tints its controls with
// InterfaceTheme::color(InterfaceTheme::shared().name()) and follows nameChanged, so that a
// palette change re-tints every open window at once. Main thread only.
class InterfaceTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
public:
    static inline const QString defaultName = QStringLiteral("Лёд");

    // Reads the palette name from "interface.palette" of the given settings (none: the shared ones).
    explicit InterfaceTheme(Settings* settings = nullptr, QObject* parent = nullptr);

    // The process-wide theme, created on first use.
    static InterfaceTheme& shared();

    QString name() const { return name_; }
    // Stores the name, also when it is unchanged; nameChanged only when it differs.
    void setName(const QString& name);
    // The accent colour of the current palette.
    QColor accent() const { return color(name_); }
    // Text meant in the accent on a background: the accent where it reads there, else the
    // nearest legible shade of it (the light palettes on white).
    QColor accentText(const QColor& background = Qt::white) const;

    // The accent colour of a palette name; "Синий" and every unknown name give the blue.
    static QColor color(const QString& name);
    // The palette names in the order the theme picker offers them.
    static const QStringList& paletteNames();

Q_SIGNALS:
    void nameChanged(const QString& name);

private:
    Settings& settings() const;

    Settings* settings_;
    QString name_;
};

} // namespace zd::ui
