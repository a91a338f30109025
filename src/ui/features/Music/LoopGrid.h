#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

#include <memory>
#include <unordered_set>
#include <vector>

namespace zd {
class AudioPlayerService;
class Loop;
class ModelContext;
class Record;
}

namespace zd::ui {

// The loops of a store, newest first, narrowed by a search over name and genre (letter case
// ignored, the text used as typed). The store is read again only when loops come or go; an edit
// of a loop repaints its own card, and refilters only when it touched the name or genre under a
// search, so typing in the open editor never reads every loop again.
class LoopListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, StatusRole, PathRole };

    explicit LoopListModel(ModelContext& context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    // Every loop of the store, whatever the search.
    int totalCount() const { return static_cast<int>(all_.size()); }
    std::shared_ptr<Loop> loopAt(int row) const;
    std::shared_ptr<Loop> loop(const QUuid& id) const;
    // How often the store's loops were read (tests: an edit must not read them again).
    int readCount() const { return reads_; }

    // The search rule on its own.
    static bool matches(const Loop& loop, const QString& search);
    // "120 BPM · C min", or "120 BPM · Тональность не указана" without a key.
    static QString subtitle(const Loop& loop);

Q_SIGNALS:
    // The loops or the shown ones changed (not for an edit that only repaints a card).
    void reloaded();

private:
    void noteChange(Record* record, int field);
    void applyChanges();
    void readAll();
    void refilter();

    ModelContext& context_;
    QString search_;
    std::vector<std::shared_ptr<Loop>> all_;
    std::vector<std::shared_ptr<Loop>> shown_;
    QHash<const Record*, int> rows_;
    std::unordered_set<const Record*> touched_;
    bool filterStale_ = false;
    bool orderStale_ = false;
    quint64 membershipSeen_ = 0;
    int reads_ = 0;
};

// Paints a loop's card as the library cards look: the artwork with the status and the round
// preview button, the name and "BPM · key" with the open arrow. Only the cards in view are
// painted; a click on the preview button plays the loop, anywhere else opens it.
class LoopCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 272;
    static constexpr int gap = 18;
    static constexpr int narrowestCard = 260;
    static constexpr int widestCard = 420;

    LoopCardDelegate(AudioPlayerService& player, QObject* parent = nullptr);

    // The preview button of the card painted in a cell.
    static QRect previewRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    AudioPlayerService& player_;
};

} // namespace zd::ui
