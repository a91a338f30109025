#pragma once

#include "services/Leads/PublishedContacts.h"

#include <QStyledItemDelegate>

#include <vector>

class QMenu;

namespace zd::ui {

// Paints the radar's result rows, buttons included, and turns clicks on those buttons into
// requests: no widget per row, and the contact menu is built only when it is clicked.
class RadarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Control { none, contactMenu, why, handOver, mail, exclude };

    explicit RadarRowDelegate(QObject* parent = nullptr);

    // Where a control sits in its cell; empty for a control the column does not hold.
    static QRect controlRect(Control control, const QRect& cell);
    static Control controlAt(int column, const QRect& cell, const QPoint& point);
    static bool isEnabled(Control control, const QModelIndex& index);

    // One link per contact whose address may be opened, and one copy action per contact.
    static QMenu* contactMenu(const std::vector<PublishedContact>& contacts, QWidget* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

Q_SIGNALS:
    void triggered(zd::ui::RadarRowDelegate::Control control, int row, const QPoint& globalPosition);

private:
    void paintButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QString& text,
                     bool enabled, const QIcon& icon = {}) const;
};

} // namespace zd::ui
