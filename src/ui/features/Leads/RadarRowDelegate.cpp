/*
 * Draws the radar table's cells and treats painted rectangles as buttons. controlRect() is the one
 * source of button geometry: paint() draws there and controlAt() tests the pointer against the
 * same rectangles. A left-button release goes through controlAt() and isEnabled(), and an enabled
 * control is announced by triggered() with its row and global position. Acting on the request is
 * left to whoever is connected, who can use contactMenu() to build the menu of links and copy
 * actions.
 */
#include "ui/features/Leads/RadarRowDelegate.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/Symbols.h"
#include "ui/features/Leads/RadarResultsModel.h"
#include "ui/features/Shared/PublishedContactList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>

namespace zd::ui {

namespace {

    constexpr int margin = 6;
    constexpr int buttonHeight = 24;
    // Has to hold a button with a caption under it: the caption starts at 6 + 24 + 2 = 32 and the
    // inner area ends at 58 - 6 = 52, which leaves 20 pixels for text.
    constexpr int rowHeight = 58;
    const QString excludeSymbol = QStringLiteral("person.crop.circle.badge.xmark");
    const QString excludeHelp = QStringLiteral("Исключить из будущих поисков");

    QRect buttonRow(const QRect& cell, int left, int width)
    {
        return QRect(cell.left() + left, cell.top() + margin, width, buttonHeight);
    }

} // namespace

RadarRowDelegate::RadarRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Returns view coordinates, since `cell` is the item's rectangle in the view. The three action
// buttons start 84 pixels apart and the first two are 80 wide, so they cover offsets 6–86, 90–170
// and 174–204 with gaps of 4.
QRect RadarRowDelegate::controlRect(Control control, const QRect& cell)
{
    switch (control) {
    // Fills the cell between its margins up to 150 pixels: a cell 120 wide gives 108, one 200 wide
    // gives 150.
    case Control::contactMenu: return buttonRow(cell, margin, std::min(cell.width() - 2 * margin, 150));
    case Control::why: return buttonRow(cell, margin, cell.width() - 2 * margin);
    case Control::handOver: return buttonRow(cell, margin, 80);
    case Control::mail: return buttonRow(cell, margin + 84, 80);
    case Control::exclude: return buttonRow(cell, margin + 168, 30);
    case Control::none: break;
    }
    return {};
}

// Tests just the controls that the column holds. This matters because controlRect() knows nothing
// of columns and would return a rectangle for a control that is not painted there.
RadarRowDelegate::Control RadarRowDelegate::controlAt(int column, const QRect& cell, const QPoint& point)
{
    std::vector<Control> controls;
    if (column == RadarResultsModel::ContactColumn)
        controls = { Control::contactMenu };
    else if (column == RadarResultsModel::CheckColumn)
        controls = { Control::why };
    else if (column == RadarResultsModel::ActionsColumn)
        controls = { Control::handOver, Control::mail, Control::exclude };
    for (Control control : controls) {
        if (controlRect(control, cell).contains(point))
            return control;
    }
    return Control::none;
}

// Used for both the look and the click, so a button painted as disabled also ignores the mouse.
// `none` counts as disabled, which is how clicks beside the buttons are dropped.
bool RadarRowDelegate::isEnabled(Control control, const QModelIndex& index)
{
    if (control == Control::handOver)
        return !index.data(RadarResultsModel::HandedOverRole).toBool();
    if (control == Control::mail)
        return index.data(RadarResultsModel::HasEmailRole).toBool();
    return control != Control::none;
}

QMenu* RadarRowDelegate::contactMenu(const std::vector<PublishedContact>& contacts, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The menu deletes itself once closed, so the caller must show it and not keep the pointer
    // beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(RadarResultsModel::menuTitle(contacts.size()));
    for (const PublishedContact& contact : contacts) {
        // A menu takes "&" for the mark of a shortcut key: "&&" shows one.
        QString label = contact.channel + QStringLiteral(": ") + contact.value;
        // Changes the label alone: "R&B" becomes "R&&B" and is displayed as "R&B", while the copy
        // action below takes the unescaped contact.value.
        label.replace(u'&', QStringLiteral("&&"));
        if (PublishedContactList::isOpenable(contact.url)) {
            QAction* open = menu->addAction(label);
            const QUrl url(contact.url, QUrl::StrictMode);
            QObject::connect(open, &QAction::triggered, open, [url] { QDesktopServices::openUrl(url); });
        }
        QAction* copy = menu->addAction(QStringLiteral("Копировать ") + label);
        // Copied into the handler, as the reference to the contacts may not outlive this call
        // while the menu stays open.
        const QString value = contact.value;
        QObject::connect(copy, &QAction::triggered, copy, [value] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(value);
        });
    }
    return menu;
}

void RadarRowDelegate::paintButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                   const QString& text, bool enabled, const QIcon& icon) const
{
    QStyleOptionButton button;
    button.rect = rect;
    button.text = text;
    button.icon = icon;
    button.iconSize = QSize(16, 16);
    button.palette = option.palette;
    // The state flag below tells the style that the button is disabled; the palette group makes
    // its colours follow.
    if (!enabled)
        button.palette.setCurrentColorGroup(QPalette::Disabled);
    button.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
    button.fontMetrics = option.fontMetrics;
    const QWidget* widget = option.widget;
    // The view's own style is preferred, so that a style set on that widget also applies to the
    // painted buttons.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

void RadarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    const QString text = index.data().toString();
    painter->save();
    // The action buttons have fixed offsets and reach 204 pixels into the cell, so in a narrower
    // column they would otherwise run over the neighbouring cell.
    painter->setClipRect(cell);
    const QRect inner = cell.adjusted(margin, margin, -margin, -margin);
    switch (index.column()) {
    case RadarResultsModel::ArtistColumn: {
        painter->setFont(DS::font(13, QFont::Bold));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter->setFont(DS::captionFont());
        painter->setPen(DS::secondaryText());
        // Puts the style phrase 20 pixels below the top of the name, inside the same margins.
        painter->drawText(inner.adjusted(0, 20, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(RadarResultsModel::QueryRole).toString());
        break;
    }
    case RadarResultsModel::ContactColumn: {
        paintButton(painter, option, controlRect(Control::contactMenu, cell), text + QStringLiteral(" ▾"), true);
        painter->setFont(DS::captionFont());
        painter->setPen(DS::secondaryText());
        painter->drawText(inner.adjusted(0, buttonHeight + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          index.data(RadarResultsModel::SummaryRole).toString());
        break;
    }
    case RadarResultsModel::CheckColumn:
        paintButton(painter, option, controlRect(Control::why, cell), text, true);
        break;
    case RadarResultsModel::ActionsColumn:
        // The model supplies the text, "В CRM" or "В CRM ✓"; the enabled state comes from
        // HandedOverRole, which rests on the same CRM contact id.
        paintButton(painter, option, controlRect(Control::handOver, cell), text, isEnabled(Control::handOver, index));
        paintButton(painter, option, controlRect(Control::mail, cell), QStringLiteral("Письмо…"),
                    isEnabled(Control::mail, index));
    {
        // Without the symbol in the icon theme the button still shows what it does.
        const bool drawn = !Symbols::icon(excludeSymbol).isNull();
        paintButton(painter, option, controlRect(Control::exclude, cell), drawn ? QString() : QStringLiteral("✕"), true,
                    drawn ? Symbols::tintedIcon(excludeSymbol, DS::ink()) : QIcon());
    }
        break;
    default:
        // Reached by the priority and publication columns, which show plain text on one line,
        // centred vertically.
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        break;
    }
    painter->restore();
}

QSize RadarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight);
}

bool RadarRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Acts on the release, so one click sends one request; presses, moves and other events keep
    // the base class's handling.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The mouse position and option.rect are both in viewport coordinates, so they can be compared
    // directly.
    const Control control = controlAt(index.column(), option.rect, mouse->position().toPoint());
    if (!isEnabled(control, index))
        return false;
    Q_EMIT triggered(control, index.row(), mouse->globalPosition().toPoint());
    return true;
}

bool RadarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // The exclude button normally shows just an icon, so it gets an explanation here; elsewhere
    // the base class shows the model's tooltip, if it has one.
    if (event->type() == QEvent::ToolTip && controlAt(index.column(), option.rect, event->pos()) == Control::exclude) {
        QToolTip::showText(event->globalPos(), excludeHelp, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace zd::ui
