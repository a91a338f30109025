/*
 * Draws a rounded, tinted card with a symbol, a status and a count on its top row and a list of
 * names below. The constructor sets up the frame with a count of 0 and no lines, and showLeads()
 * then replaces the count, the names and the colour together as often as needed. The colour is
 * shared with paintEvent(), which fills the background from it.
 */
#include "ui/features/Dashboard/LeadStatusCard.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* plain(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

// names_ starts without a parent and belongs to the card's layout only once addLayout() has taken
// it.
LeadStatusCard::LeadStatusCard(const QString& status, const QString& symbol, QWidget* parent)
    : QFrame(parent)
    , symbol_(new SymbolImage(symbol, 16, this))
    , status_(plain(status, DS::font(13, QFont::DemiBold), this))
    , count_(plain(QStringLiteral("0"), DS::font(20, QFont::Bold), this))
    , names_(new QVBoxLayout())
{
    setObjectName(QStringLiteral("leadCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(9);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    top->addWidget(symbol_);
    top->addWidget(status_);
    top->addStretch(1);
    top->addWidget(count_);
    column->addLayout(top);
    names_->setSpacing(9);
    column->addLayout(names_);
    column->addStretch(1);
}

// The count and the names are independent: a count of 12 with three names shows 12 above three
// lines, as nothing is derived from the length of the list.
void LeadStatusCard::showLeads(qsizetype count, const QStringList& names, const QColor& color)
{
    color_ = color;
    symbol_->setColor(color);
    count_->setText(QString::number(count));
    while (QLayoutItem* item = names_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One line each: a long name is cut at its end rather than widening the card.
    for (const QString& name : names) {
        auto* line = new ElidedLabel(name, Qt::ElideRight, this);
        line->setFont(DS::captionFont());
        names_->addWidget(line);
    }
    if (names.isEmpty()) {
        QLabel* none = plain(noLeads, DS::captionFont(), this);
        QPalette palette = none->palette();
        palette.setColor(QPalette::WindowText, DS::secondaryText());
        none->setPalette(palette);
        names_->addWidget(none);
    }
    // The background is painted from color_, so a new colour needs an explicit repaint.
    update();
}

QString LeadStatusCard::status() const { return status_->text(); }
QString LeadStatusCard::count() const { return count_->text(); }

// Read back from the widgets, so it returns the placeholder too when there are no names.
QStringList LeadStatusCard::lines() const
{
    QStringList out;
    for (int i = 0; i < names_->count(); ++i) {
        if (const auto* label = qobject_cast<QLabel*>(names_->itemAt(i)->widget()))
            out << label->text();
    }
    return out;
}

// Replaces the frame's own painting altogether; the corners outside the rounded path are left
// unpainted and show what lies behind.
void LeadStatusCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 22, 22);
    painter.fillPath(background, DS::withOpacity(color_, 0.10));
}

} // namespace zd::ui
