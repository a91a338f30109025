/*
 * Holds the chosen accent palette as a name and works out its colour on each request. The name is
 * read from the settings at construction; setName() writes it back and signals a change, after
 * which listeners ask for the colour again.
 */
#include "ui/design/InterfaceTheme.h"

#include "platform/Settings.h"
#include "ui/design/DesignSystem.h"

#include <array>

namespace zd::ui {

namespace {

const SettingKey<QString> paletteKey{"interface.palette", InterfaceTheme::defaultName};

struct Palette {
    const char16_t* name;
    float red, green, blue;
};

// "Синий" has no entry: it shares the colour every unknown name gets.
constexpr std::array<Palette, 6> palettes{{
    {u"Лёд", 0.08f, 0.36f, 0.72f},
    {u"Лайм", 0.82f, 0.95f, 0.25f},
    {u"Зелёный", 0.19f, 0.78f, 0.45f},
    {u"Оранжевый", 1.0f, 0.48f, 0.18f},
    {u"Фиолетовый", 0.65f, 0.4f, 1.0f},
    {u"Розовый", 1.0f, 0.35f, 0.59f},
}};

} // namespace

// settings_ must be set before name_, whose initialiser reads through settings().
InterfaceTheme::InterfaceTheme(Settings* settings, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , name_(this->settings().get(paletteKey))
{
}

InterfaceTheme& InterfaceTheme::shared()
{
    // Never deleted, so it stays usable for objects destroyed late in the program's exit.
    static InterfaceTheme* instance = new InterfaceTheme();
    return *instance;
}

Settings& InterfaceTheme::settings() const { return settings_ ? *settings_ : Settings::shared(); }

void InterfaceTheme::setName(const QString& name)
{
    settings().set(paletteKey, name);
    if (name == name_)
        return;
    // Updated before the signal, because slots read the new colour through name_.
    name_ = name;
    Q_EMIT nameChanged(name_);
}

QColor InterfaceTheme::accentText(const QColor& background) const
{
    return DS::readable(accent(), background);
}

QColor InterfaceTheme::color(const QString& name)
{
    for (const Palette& palette : palettes) {
        if (name == QStringView(palette.name))
            return QColor::fromRgbF(palette.red, palette.green, palette.blue);
    }
    // Reached by a stored name that matches no entry exactly, so an outdated setting still gives a
    // usable colour.
    return QColor::fromRgbF(0.28f, 0.39f, 1.0f);
}

const QStringList& InterfaceTheme::paletteNames()
{
    // Kept by hand beside the table: a palette added there is offered only once it is named here
    // too.
    static const QStringList names = {
        QStringLiteral("Лёд"), QStringLiteral("Лайм"), QStringLiteral("Синий"), QStringLiteral("Зелёный"),
        QStringLiteral("Оранжевый"), QStringLiteral("Фиолетовый"), QStringLiteral("Розовый"),
    };
    return names;
}

} // namespace zd::ui
