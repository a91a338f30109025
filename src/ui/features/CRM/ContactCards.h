#pragma once

#include "ui/design/CardGrid.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QUuid>

namespace zd::ui {

class ContactListModel;

// Paints one contact card: avatar, name, genre or Type, checkbox, status badge, score, newest
// comment, "Открыть контакт" and the "…" menu. No widget per card: the parts are drawn and
// their places are told by layout(), which the grid's clicks and the tests both use.
class ContactCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int minimumCardWidth = 280;
    static constexpr int gap = 16;
    static constexpr int cardHeight = 222;

    // Where the parts of a card sit inside the item rectangle the view gives it.
    struct Layout {
        QRect card;
        QRect avatar;
        QRect title;
        QRect subtitle;
        QRect checkbox;
        QRect badge;
        QRect score;
        QRect comment;
        QRect openButton;
        QRect menuButton;
    };
    static Layout layout(const QRect& itemRect);

    explicit ContactCardDelegate(ContactListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void openRequested(const QUuid& id, int row);
    void menuRequested(const QUuid& id, const QPoint& globalPosition);

private:
    ContactListModel& model_;
};

// The card grid: as many columns of at least 280 points as the width holds, 16 points apart,
// with a margin of 24 around them; one card per contact, drawn by ContactCardDelegate.
class ContactCardGrid : public CardGrid {
    Q_OBJECT
public:
    static constexpr int margin = 24;

    explicit ContactCardGrid(ContactListModel& model, QWidget* parent = nullptr);

    ContactCardDelegate* cardDelegate() const { return delegate_; }

private:
    ContactCardDelegate* delegate_;
};

} // namespace zd::ui
