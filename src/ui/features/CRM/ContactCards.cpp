/*
 * Draws a scrolling grid of contact cards with a single delegate and turns left-button releases on
 * a card into model changes or signals. For a row, the view takes its cell size from sizeHint(),
 * then calls paint(), which fetches the contact by row number and draws into the rectangles that
 * layout() computes. editorEvent() computes the same rectangles from the same item rectangle, so a
 * click lands on what was drawn there. The tick of a card lives in the shared ContactListModel and
 * not in the view's selection, while opening and the menu leave as signals carrying the contact's
 * id.
 */
#include "ui/features/CRM/ContactCards.h"

#include "services/CRM/ContactComments.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/design/TextFit.h"
#include "ui/features/CRM/ContactListModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace zd::ui {

namespace {

// Heights and widths in pixels that layout() stacks from the top of the card. Below the avatar
// they add up to 16 + 22 + 16 + 38 + 16 + 28 = 136. Raising one pushes the lower rows down without
// making the card taller, because cardHeight is a constant of its own.
constexpr int rowGap = 16;
constexpr int checkboxSide = 18;
constexpr int badgeHeight = 22;
constexpr int commentHeight = 38;
constexpr int buttonHeight = 28;
constexpr int menuWidth = 22;
constexpr int scoreWidth = 56;

const QString kNoComment = QStringLiteral("Добавь заметку после первого разговора");
const QString kNoName = QStringLiteral("Без имени");
const QString kOpen = QStringLiteral("Открыть контакт");

QFont titleFont() { return DS::font(13, QFont::DemiBold); }
QFont subtitleFont() { return DS::font(11); }
QFont commentFont() { return DS::font(12); }

// The text is measured with the same font it is drawn with, so the ellipsis falls inside the
// rectangle. TextSingleLine keeps a line break in stored text from starting a second row.
void drawLine(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
              int alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, alignment | Qt::TextSingleLine, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

void drawCheckbox(QPainter& painter, const QRect& rect, bool checked, const QWidget* widget)
{
    // The option is filled by hand, as there is no checkbox widget to initialise it from. Without
    // State_Enabled the style would draw the box greyed out.
    QStyleOptionButton box;
    box.rect = rect;
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, widget);
}

void drawOpenButton(QPainter& painter, const QRect& rect, const QWidget* widget)
{
    // The style takes measurements from the option's fontMetrics but draws the label with the
    // painter's font, so both are set to the same font. save() and restore() keep that font from
    // leaking into later drawing.
    QStyleOptionButton button;
    button.rect = rect;
    button.text = kOpen;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.fontMetrics = QFontMetrics(DS::font(12, QFont::Medium));
    painter.save();
    painter.setFont(DS::font(12, QFont::Medium));
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, &painter, widget);
    painter.restore();
}

} // namespace

// Computed from the item rectangle alone. The trailing gap is cut off first: a 296 by 238 cell at
// the origin gives a 280 by 222 card, and neighbouring cards end up 16 apart.
ContactCardDelegate::Layout ContactCardDelegate::layout(const QRect& itemRect)
{
    Layout parts;
    parts.card = itemRect.adjusted(0, 0, -gap, -gap);
    const QRect inside = parts.card.adjusted(StudioCard::padding, StudioCard::padding, -StudioCard::padding,
                                             -StudioCard::padding);
    int y = inside.top();
    parts.avatar = QRect(inside.left(), y, AvatarBadge::side, AvatarBadge::side);
    // QRect::right() is the last pixel inside, left + width - 1, hence the + 1 wherever a part is
    // aligned to the right edge. With inside.right() at 263 the box starts at 246 and its 18
    // pixels end at 263.
    parts.checkbox = QRect(inside.right() - checkboxSide + 1, y + (AvatarBadge::side - checkboxSide) / 2, checkboxSide,
                           checkboxSide);
    const int textLeft = parts.avatar.right() + 13;
    const int textWidth = parts.checkbox.left() - 10 - textLeft;
    // With the avatar's top at 0 the title covers rows 2 to 20, and the subtitle starts at 20 + 5
    // = 25 and ends at 39.
    parts.title = QRect(textLeft, y + 2, textWidth, 19);
    parts.subtitle = QRect(textLeft, parts.title.bottom() + 5, textWidth, 15);
    y += AvatarBadge::side + rowGap;
    parts.score = QRect(inside.right() - scoreWidth + 1, y, scoreWidth, badgeHeight);
    parts.badge = QRect(inside.left(), y, inside.width() - scoreWidth - 8, badgeHeight);
    y += badgeHeight + rowGap;
    parts.comment = QRect(inside.left(), y, inside.width(), commentHeight);
    y += commentHeight + rowGap;
    // Must use the font of drawOpenButton(), or the label no longer fits its button. The 28 extra
    // pixels leave 14 on each side of a centred label.
    const int openWidth = TextFit::width(kOpen, DS::font(12, QFont::Medium)) + 28;
    parts.openButton = QRect(inside.left(), y, openWidth, buttonHeight);
    parts.menuButton = QRect(inside.right() - menuWidth + 1, y, menuWidth, buttonHeight);
    return parts;
}

ContactCardDelegate::ContactCardDelegate(ContactListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
{
}

QSize ContactCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Asks for 296 by 238: the card plus the gap that layout() takes off again.
    return CardGrid::cellFor(option, {minimumCardWidth + gap, cardHeight + gap});
}

void ContactCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto contact = model_.contact(index.row());
    // A row without a contact is left blank.
    if (!contact)
        return;
    const Layout parts = layout(option.rect);
    const QColor accent = InterfaceTheme::shared().accent();
    const QWidget* widget = option.widget;
    painter->save();
    StudioCard::paintFrame(*painter, parts.card);

    const QString name = contact->name();
    AvatarBadge::paint(*painter, QRectF(parts.avatar), name, QImage(), accent);
    drawLine(*painter, parts.title, name.isEmpty() ? kNoName : name, titleFont(), DS::ink());
    const QString genre = contact->genre();
    // A contact without a genre shows its stored type in the second line instead.
    drawLine(*painter, parts.subtitle, genre.isEmpty() ? contact->typeRaw() : genre, subtitleFont(), DS::secondaryText());
    drawCheckbox(*painter, parts.checkbox, model_.isSelected(contact->id()), widget);

    const QString status = contact->statusRaw();
    // The badge takes its natural size, is narrowed to the slot so that it can't run into the
    // score, and is then centred vertically: one 18 high in the 22 high slot moves down by 2.
    QRect badge(parts.badge.topLeft(), StatusBadge::sizeFor(status));
    badge.setWidth(qMin(badge.width(), parts.badge.width()));
    badge.moveTop(parts.badge.top() + (parts.badge.height() - badge.height()) / 2);
    StatusBadge::paint(*painter, badge, status, accent);
    const QString score = QString::number(contact->leadScore());
    const QFont scoreFont = DS::captionFont();
    // The number is laid out from the right edge so that the icon can sit just before it, whatever
    // its digits. With the slot's right at 100 and a number 20 wide, the number starts at 81 and
    // the icon covers 65 to 76, leaving 4 pixels between them.
    const int numberWidth = TextFit::width(score, scoreFont);
    const QRect number(parts.score.right() - numberWidth + 1, parts.score.top(), numberWidth, parts.score.height());
    const QRect sparkle(number.left() - 16, parts.score.center().y() - 6, 12, 12);
    painter->drawPixmap(sparkle, Symbols::pixmap(QStringLiteral("sparkle"), 12, DS::secondaryText(),
                                                 widget ? widget->devicePixelRatioF() : 1.0));
    drawLine(*painter, number, score, scoreFont, DS::secondaryText(), Qt::AlignRight | Qt::AlignVCenter);

    const auto latest = ContactComments::latest(*contact);
    const QFont font = commentFont();
    const int step = QFontMetrics(font).lineSpacing();
    int y = parts.comment.top();
    // Lines are placed by hand, one lineSpacing apart: with a step of 16 the second starts 16
    // below the first. A contact without comments gets the hint text through the same path.
    for (const QString& line : ClampedText::lines(latest ? latest->text() : kNoComment, font, parts.comment.width(), 2)) {
        drawLine(*painter, QRect(parts.comment.left(), y, parts.comment.width(), step), line, font, DS::secondaryText());
        y += step;
    }

    drawOpenButton(*painter, parts.openButton, widget);
    painter->drawPixmap(QRect(parts.menuButton.center().x() - 8, parts.menuButton.center().y() - 8, 16, 16),
                        Symbols::pixmap(QStringLiteral("ellipsis"), 16, DS::ink(), widget ? widget->devicePixelRatioF() : 1.0));
    painter->restore();
}

bool ContactCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    // Acts on the release of the left button. Every other event returns false, which tells the
    // view it was not handled here.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const auto contact = model_.contact(index.row());
    if (!contact)
        return false;
    const Layout parts = layout(option.rect);
    const QPoint at = mouse->position().toPoint();
    // Four extra pixels on each side turn the 18 pixel box into a 26 pixel target. The new state
    // is the opposite of what the model holds now, so the delegate keeps no tick of its own.
    if (parts.checkbox.adjusted(-4, -4, 4, 4).contains(at)) {
        model_.setSelected(contact->id(), !model_.isSelected(contact->id()));
        return true;
    }
    if (parts.openButton.contains(at)) {
        Q_EMIT openRequested(contact->id(), index.row());
        return true;
    }
    if (parts.menuButton.contains(at)) {
        Q_EMIT menuRequested(contact->id(), mouse->globalPosition().toPoint());
        return true;
    }
    return false;
}

ContactCardGrid::ContactCardGrid(ContactListModel& model, QWidget* parent)
    : CardGrid({ ContactCardDelegate::minimumCardWidth + ContactCardDelegate::gap, 0,
                 ContactCardDelegate::cardHeight + ContactCardDelegate::gap },
               parent)
    , delegate_(new ContactCardDelegate(model, this))
{
    setObjectName(QStringLiteral("contactCards"));
    // The view and the delegate work on the same model object, so the row of an index given to
    // paint() is a valid argument for model_.contact().
    setModel(&model);
    setModelColumn(ContactListModel::NameColumn);
    setItemDelegate(delegate_);
    // Items are laid out 500 at a time with control returning to the event loop in between, so a
    // long list doesn't block the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    // Ticks are kept by the model, so the view's own selection would be a second, unrelated one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Each cell already ends with a gap of 16, so the right margin is 24 - 16 = 8, which makes 24
    // beside the last card. The last row's own gap serves as the space below it.
    setViewportMargins(margin, margin, margin - ContactCardDelegate::gap, 0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, DS::detailBackground());
    palette.setColor(QPalette::Window, DS::detailBackground());
    setPalette(palette);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
    // paint() reads the accent colour each time, so a repaint is enough to follow a theme change.
    // It must go to the viewport, since that is the widget the items are drawn on.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, viewport(), qOverload<>(&QWidget::update));
}

} // namespace zd::ui
