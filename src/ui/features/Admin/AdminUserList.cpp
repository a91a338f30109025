/*
 * Supplies the account list and draws its rows. The model keeps the accounts in the order received
 * plus the id of the highlighted one, and the delegate reads both through the model's roles alone.
 * The highlight is thus model data, separate from the view's own selection, and it moves when
 * setSelected announces a change of that role.
 */
#include "ui/features/Admin/AdminUserList.h"

#include "services/Admin/AdminReplies.h"
#include "services/Plural.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

// A list has no child rows, so a valid parent has none.
int AdminUserListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(users_.size());
}

QVariant AdminUserListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CloudUser& user = users_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return user.name;
    case idRole: return user.id;
    case emailRole: return user.email;
    case summaryRole: return summary(user);
    // An account without a name gives an empty string, and its avatar square stays blank.
    case initialRole: return user.name.isEmpty() ? QString() : user.name.left(1).toUpper();
    case selectedRole: return selected_ && *selected_ == user.id;
    default: return {};
    }
}

// The highlighted id is kept, so the same account is highlighted again if the new list contains
// it.
void AdminUserListModel::replace(std::vector<CloudUser> users)
{
    beginResetModel();
    users_ = std::move(users);
    endResetModel();
}

void AdminUserListModel::append(std::vector<CloudUser> users)
{
    // An empty page must stop here, because the range below would end before it starts.
    if (users.empty())
        return;
    const int first = rowCount();
    // The range names the first and last new row, both included: 20 accounts added to 50 take rows
    // 50 to 69.
    beginInsertRows({}, first, first + static_cast<int>(users.size()) - 1);
    users_.insert(users_.end(), std::make_move_iterator(users.begin()), std::make_move_iterator(users.end()));
    endInsertRows();
}

// The old and the new highlighted row both change, and announcing the whole range saves looking
// for them. An empty list has no valid index to announce.
void AdminUserListModel::setSelected(const std::optional<QString>& id)
{
    selected_ = id;
    if (!users_.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {selectedRole});
}

QString AdminUserListModel::summary(const CloudUser& user)
{
    // Russian needs three forms, as in 1 лид, 2 лида and 5 лидов; an unknown lead count is written
    // as 0.
    static const PluralForms leads { QStringLiteral("лид"), QStringLiteral("лида"), QStringLiteral("лидов") };
    return countText(user.leadCount.value_or(0), leads) + QStringLiteral(" · ") + roleLabel(user.role);
}

void AdminUserRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QColor accent = InterfaceTheme::color(InterfaceTheme::shared().name());
    const bool selected = index.data(AdminUserListModel::selectedRole).toBool();
    // Taking 4 off the top and bottom of a 74 high row leaves a card of 66, the value of
    // rowHeight, and a gap of 8 between cards.
    const QRectF card = QRectF(option.rect).adjusted(0, 4, 0, -4);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(card, 12, 12);
    painter->fillPath(background, selected ? DS::withOpacity(accent, 0.2) : DS::withOpacity(Qt::black, 0.025));

    const QRectF avatar(card.left() + 12, card.center().y() - 21, 42, 42);
    QPainterPath square;
    square.addRoundedRect(avatar, 12, 12);
    painter->fillPath(square, DS::withOpacity(accent, 0.18));
    painter->setPen(DS::ink());
    painter->setFont(DS::font(22, QFont::Bold));
    painter->drawText(avatar, Qt::AlignCenter, index.data(AdminUserListModel::initialRole).toString());

    const qreal left = avatar.right() + 12;
    // The text keeps 12 from the avatar and from the card's right edge. On a card from 0 to 326
    // the avatar ends at 54, so the text starts at 66 and is 248 wide.
    const qreal width = card.right() - 12 - left;
    const auto line = [&](const QString& text, const QFont& font, const QColor& color, qreal top, qreal height) {
        painter->setFont(font);
        painter->setPen(color);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(width));
        painter->drawText(QRectF(left, top, width, height), Qt::AlignLeft | Qt::AlignVCenter, shown);
    };
    // The three lines are 18, 16 and 16 high, 50 together, so starting 25 above the middle centres
    // them.
    const qreal top = card.center().y() - 25;
    line(index.data(Qt::DisplayRole).toString(), DS::font(13, QFont::DemiBold), DS::ink(), top, 18);
    line(index.data(AdminUserListModel::emailRole).toString(), DS::captionFont(), DS::secondaryText(), top + 18, 16);
    line(index.data(AdminUserListModel::summaryRole).toString(), DS::font(11), DS::secondaryText(), top + 34, 16);
    painter->restore();
}

QSize AdminUserRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The extra 8 is the space that paint leaves free above and below the card.
    return {option.rect.width(), rowHeight + 8};
}

} // namespace zd::ui
