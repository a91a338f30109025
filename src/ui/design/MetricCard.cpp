/*
 * Lays out one dashboard figure as a column: an icon and a right-aligned title on top, the value
 * below, then a note that takes no room while empty. The constructor builds the child widgets and
 * fixes their fonts and wrapping. Later calls change only the value and note, and the getters read
 * from the children, so the card holds no second copy of its texts that could fall out of step.
 */
#include "ui/design/MetricCard.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/ShrinkingLabel.h"
#include "ui/design/SymbolTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Plain text format keeps markup characters in a title or note literal. The colour goes into this
// label's own copy of the palette, so other widgets keep theirs.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    label->setPalette(palette);
    return label;
}

} // namespace

MetricCard::MetricCard(const QString& title, const QString& value, const QString& note, const QString& icon,
                       QWidget* parent)
    : QWidget(parent)
    , icon_(new SymbolTile(icon, SymbolTile::Look{16, 10, 0, 12, 0.12}, this))
    , title_(secondaryLabel(title, DS::font(12, QFont::Medium), this))
    , value_(new ShrinkingLabel(value, DS::font(30, QFont::DemiBold), 0.6, this))
    , note_(secondaryLabel(note, DS::captionFont(), this))
{
    title_->setObjectName(QStringLiteral("metricTitle"));
    // A narrow card breaks a long title over lines rather than cutting it.
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setObjectName(QStringLiteral("metricValue"));
    // A figure never loses a digit: the card asks for the room of its value.
    value_->keepWhole();
    note_->setObjectName(QStringLiteral("metricNote"));

    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(icon_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(title_, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addLayout(top);
    column->addWidget(value_);
    column->addWidget(note_);
    // A hidden widget gets neither height nor the column's spacing, so a card without a note ends
    // at its value. setNote keeps the same rule.
    note_->setVisible(!note.isEmpty());
}

QString MetricCard::title() const { return title_->text(); }
QString MetricCard::value() const { return value_->text(); }
QString MetricCard::note() const { return note_->text(); }
QString MetricCard::icon() const { return icon_->symbolName(); }

void MetricCard::setValue(const QString& value) { value_->setText(value); }

void MetricCard::setNote(const QString& note)
{
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

} // namespace zd::ui
