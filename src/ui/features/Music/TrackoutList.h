#pragma once

#include "ui/design/BackgroundWork.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QGroupBox>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace zd {
class Beat;
class ModelContext;
class Trackout;
}

namespace zd::ui {

// A beat's stems in the order its list yields them, for the trackout list.
class TrackoutListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CategoryRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    // Shows these stems: the same ones only repaint (a renamed stem), another list is a reset.
    void show(std::vector<std::shared_ptr<Trackout>> trackouts);
    std::shared_ptr<Trackout> trackoutAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::shared_ptr<Trackout>> shown_;
};

// One stem's row, painted: its tile, name, category badge and the delete button (the trash).
class TrackoutRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int tileSide = 52;
    static constexpr int rowSpacing = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a row of this rect draws its delete button.
    static QRect deleteRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The group "Trackouts и stems" of the beat detail: the beat's stems, and the import of files,
// whole folders and ZIP archives into the beat's "Trackouts" folder, one Trackout per audio file,
// each with a category guessed from its name. The copying and unpacking run in the background
// while the add button shows that they run; a failure is handed to `showError`. The stems are one
// list view over a model, whatever their number.
class TrackoutList : public QGroupBox {
    Q_OBJECT
public:
    static inline const QString dialogTitle = QStringLiteral("Добавить trackouts и stems");
    static inline const QString dialogMessage = QStringLiteral("Выберите аудиофайлы, ZIP-архив или целую папку");
    static inline const QString addTitle = QStringLiteral("Добавить WAV, папку или ZIP");
    // At most this many rows show at once; more scroll inside the list.
    static constexpr int visibleRows = 8;

    // `generation`: the account's (null: none changes); stems copied under another one land nothing.
    TrackoutList(std::shared_ptr<Beat> beat, ModelContext& context, std::function<void(const QString&)> showError,
                 Generation generation = {}, QWidget* parent = nullptr);

    // The category of a stem from its file name: the first of kick, snare, 808, bass, vocal,
    // melod, drum, fx found in it (any letter case), else "Stem".
    static QString trackoutCategory(const QString& name);

    // Asks for the items and imports them.
    QCoro::Task<> chooseTrackouts();
    // Copies the picked items in order in the background and then creates their trackouts; stops
    // at the first failure (what came before it is attached, nothing is saved). Saves once when
    // any audio file came in. The stems land in the beat found again by its id, and only while the
    // account is the same; else what was copied for them is removed.
    QCoro::Task<> importTrackouts(QStringList items);

    bool busy() const { return busy_->busy(); }
    QListView* list() const { return list_; }
    TrackoutListModel* model() const { return model_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* addButton() const { return add_; }
    // Deletes a stem's record (no question; its file stays on disk): the row's trash.
    void deleteTrackout(const std::shared_ptr<Trackout>& trackout);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fitList();

    std::shared_ptr<Beat> beat_;
    ModelContext& context_;
    std::function<void(const QString&)> showError_;
    Generation generation_;
    TrackoutListModel* model_;
    QListView* list_;
    QLabel* empty_;
    QPushButton* add_;
    BusyButton* busy_;
};

} // namespace zd::ui
