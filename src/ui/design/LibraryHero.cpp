/*
 * Builds a header row with a symbol tile on the left and a title, subtitle and count line stacked
 * beside it. Only the count line changes later: setCount() rewrites its text, and a palette change
 * in the shared theme recolours it.
 */
#include "ui/design/LibraryHero.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/SymbolTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace zd::ui {

namespace {

// An invalid colour leaves the label's own palette in place, as the title uses it. Plain text
// keeps markup in a title from being interpreted.
QLabel* textLabel(const QString& name, const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

LibraryHero::LibraryHero(const QString& title, const QString& subtitle, const QString& symbol, int count,
                         PluralForms unit, QWidget* parent)
    : QWidget(parent), unit_(std::move(unit))
{
    setObjectName(QStringLiteral("libraryHero"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(18);

    SymbolTile::Look look;
    look.symbolPixelSize = 30;
    look.side = 72;
    look.cornerRadius = 24;
    look.backgroundOpacity = 0.09;
    auto* tile = new SymbolTile(symbol, look, this);
    tile->setObjectName(QStringLiteral("heroTile"));
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    column->addWidget(textLabel(QStringLiteral("heroTitle"), title, DS::font(28, QFont::Bold), QColor(), this));
    column->addWidget(textLabel(QStringLiteral("heroSubtitle"), subtitle, DS::calloutFont(), DS::secondaryText(), this));
    // Created empty, as setCount() below fills it; it must exist before that call.
    countLine_ = textLabel(QStringLiteral("heroCount"), QString(), DS::captionFont(),
                           InterfaceTheme::shared().accentText(DS::detailBackground()), this);
    column->addWidget(countLine_);
    row->addLayout(column);
    // Takes up the spare width, so the tile and the texts stay together at the leading edge.
    row->addStretch(1);

    setCount(count);
    // The theme outlives this widget; with `this` as the receiver the connection ends with it.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &LibraryHero::tintCountLine);
}

void LibraryHero::setCount(int count)
{
    // The zd:: is needed: the member countText(), which takes no arguments, hides the free
    // function here.
    countLine_->setText(zd::countText(count, unit_) + QStringLiteral(" · На этом компьютере"));
}

// Gives the whole line as shown, suffix included, not just the number.
QString LibraryHero::countText() const { return countLine_->text(); }

void LibraryHero::tintCountLine()
{
    QPalette palette = countLine_->palette();
    // Asks for the accent again, fitted to the background, as a light palette may need a different
    // shade to be legible there.
    palette.setColor(QPalette::WindowText, InterfaceTheme::shared().accentText(DS::detailBackground()));
    countLine_->setPalette(palette);
}

} // namespace zd::ui
