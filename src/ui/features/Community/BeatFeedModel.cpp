/*
 * Holds the posts and turns a new list into the smallest signal that fits: none if nothing
 * differs, one dataChanged per changed row if ids and order match, a reset otherwise.
 */
#include "ui/features/Community/BeatFeedModel.h"

namespace zd::ui {

BeatFeedModel::BeatFeedModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void BeatFeedModel::setPosts(std::vector<BeatFeedPost> posts)
{
    if (posts == posts_)
        return;
    // The sizes are compared first because std::equal reads as many elements from posts_ as posts
    // has. Ids A, B against A, B keep the order; B, A or A, B, C reset.
    const bool sameOrder = posts.size() == posts_.size()
        && std::equal(posts.begin(), posts.end(), posts_.begin(),
                      [](const BeatFeedPost& a, const BeatFeedPost& b) { return a.id == b.id; });
    if (!sameOrder) {
        beginResetModel();
        posts_ = std::move(posts);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < posts.size(); ++i) {
        if (posts[i] == posts_[i])
            continue;
        posts_[i] = std::move(posts[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

// Scans from the front, so the first of two equal ids wins.
int BeatFeedModel::rowOf(const QString& id) const
{
    for (std::size_t i = 0; i < posts_.size(); ++i) {
        if (posts_[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

int BeatFeedModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(posts_.size());
}

QVariant BeatFeedModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const BeatFeedPost& post = at(index.row());
    if (role == Qt::DisplayRole)
        return post.title;
    if (role == IdRole)
        return post.id;
    return {};
}

} // namespace zd::ui
