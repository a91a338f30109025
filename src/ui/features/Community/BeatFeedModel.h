#pragma once

#include "services/Community/CommunityRecords.h"

#include <QAbstractListModel>

#include <vector>

namespace zd::ui {

// The posts of the beat feed in the server's order. A reload that brings the same posts in the
// same order changes only the rows whose content differs (a like), so the cards on screen stay.
class BeatFeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit BeatFeedModel(QObject* parent = nullptr);

    void setPosts(std::vector<BeatFeedPost> posts);
    const std::vector<BeatFeedPost>& posts() const { return posts_; }
    const BeatFeedPost& at(int row) const { return posts_.at(static_cast<std::size_t>(row)); }
    // The row of a post id, or -1.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<BeatFeedPost> posts_;
};

} // namespace zd::ui
