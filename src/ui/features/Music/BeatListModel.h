#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QUuid>

#include <memory>
#include <vector>

namespace zd {
class Beat;
class ModelContext;
}

namespace zd::ui {

// The beats of a store, newest first, narrowed by a search over title and genre (letter case
// ignored, the text used as typed). Rebuilt when the store's changes settle and when the search
// changes, never while painting. A list of the same records only announces changed rows, so the
// view keeps its selection while a title is being typed.
class BeatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, StatusRole };

    explicit BeatListModel(ModelContext& context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    // Whether the store holds any beat at all, whatever the search.
    bool storeIsEmpty() const { return all_.empty(); }
    // Whether a live beat has this id.
    bool contains(const QUuid& id) const;
    std::shared_ptr<Beat> beat(const QUuid& id) const;
    std::shared_ptr<Beat> beatAt(int row) const;
    // The row showing the beat, or -1.
    int rowOf(const QUuid& id) const;

    // The search rule on its own.
    static bool matches(const Beat& beat, const QString& search);
    // "120 BPM · C min".
    static QString subtitle(const Beat& beat);

Q_SIGNALS:
    // The list was rebuilt from the store.
    void reloaded();

private:
    void reload();
    void refilter();

    ModelContext& context_;
    QString search_;
    std::vector<std::shared_ptr<Beat>> all_;
    std::vector<std::shared_ptr<Beat>> shown_;
};

// Paints a beat row: the waveform tile, the title over "BPM · key", the status capsule.
class BeatRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int tileSide = 52;
    static constexpr int verticalPadding = 10;
    static constexpr int spacing = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zd::ui
