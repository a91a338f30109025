#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QLocale>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <vector>

namespace zd {
class ProducerTask;
}

namespace zd::ui {

// The rows of the task list: the tasks at the given positions of the screen's task list, in that
// order, with the name of each task's linked contact (empty when its contact id names no contact).
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Contact id text to name: the first contact of the store with that id.
    void setTasks(std::shared_ptr<const std::vector<std::shared_ptr<ProducerTask>>> tasks, std::vector<int> rows,
                  QHash<QString, QString> contactNames);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    std::shared_ptr<ProducerTask> taskAt(int row) const;
    QString contactName(int row) const;

private:
    std::shared_ptr<const std::vector<std::shared_ptr<ProducerTask>>> tasks_;
    std::vector<int> rows_;
    QHash<QString, QString> contactNames_;
};

// Paints a task row as a card: the completion mark, the details (title, up to three lines of
// notes, due date and priority, linked contact) and the delete button; reports which of the three
// a click hit.
class TaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Area { None, Completion, Details, Delete };

    explicit TaskRowDelegate(QObject* parent = nullptr);

    void setAccent(const QColor& accent) { accent_ = accent; }
    void setLocale(const QLocale& locale) { locale_ = locale; }
    // "Now" for the overdue colour; read at each paint when unset.
    void setNow(std::optional<double> now) { now_ = now; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The delete button's hover help.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static inline const QString deleteHelp = QStringLiteral("Удалить задачу");

    // Where a point of a row's rectangle falls.
    static Area areaAt(const QRect& row, const QPoint& point);
    static QRect completionRect(const QRect& row);
    static QRect deleteRect(const QRect& row);

    // The texts a row shows, for the screen's tests too.
    QString dateLine(const ProducerTask& task) const;
    bool isOverdue(const ProducerTask& task) const;

Q_SIGNALS:
    void completionClicked(int row);
    void detailsClicked(int row);
    void deleteClicked(int row);

private:
    int notesHeight(const QString& notes, int width) const;

    QColor accent_;
    QLocale locale_;
    std::optional<double> now_;
};

} // namespace zd::ui
