#pragma once

#include "store/ModelContext.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zd::ui {

// The signal of every RecordList (a template cannot declare one).
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, StatusRole, AddressRole };

    using QAbstractListModel::QAbstractListModel;

Q_SIGNALS:
    // Records came or went: the rows were rebuilt.
    void reloaded();
};

// Every record of a type, newest first, following the store: the records are read again only
// when some come or go, and an edit repaints the row of its record, so a list keeps its selection
// and does not move while a name is being typed.
template <class T>
class RecordList : public RecordListModel {
public:
    // What a row shows of its record for a role.
    using Describe = std::function<QVariant(const T&, int role)>;

    RecordList(ModelContext& context, Describe describe, QObject* parent = nullptr)
        : RecordListModel(parent)
        , context_(context)
        , describe_(std::move(describe))
    {
        connect(&context_, &ModelContext::recordChanged, this, [this](Record* record, int) {
            if (&record->entity() == &T::entityInfo())
                touched_.insert(record);
        });
        connect(&context_, &ModelContext::changed, this, &RecordList::applyChanges);
        reload();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(records_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const std::shared_ptr<T> record = recordAt(index.row());
        if (!index.isValid() || !record)
            return {};
        if (role == IdRole)
            return record->id();
        return describe_(*record, role);
    }

    std::shared_ptr<T> recordAt(int row) const
    {
        return row >= 0 && row < static_cast<int>(records_.size()) ? records_[static_cast<size_t>(row)] : nullptr;
    }

    // The row of the live record with this id, or -1.
    int rowOf(const QUuid& id) const
    {
        for (size_t row = 0; row < records_.size(); ++row) {
            if (records_[row]->id() == id)
                return static_cast<int>(row);
        }
        return -1;
    }

private:
    void applyChanges()
    {
        if (context_.membershipRevision(T::entityInfo()) != membershipSeen_) {
            reload();
            return;
        }
        const auto touched = std::exchange(touched_, {});
        for (size_t row = 0; row < records_.size(); ++row) {
            if (touched.count(records_[row].get()))
                Q_EMIT dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
        }
    }

    void reload()
    {
        beginResetModel();
        records_ = context_.fetch<T>();
        std::stable_sort(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
            return b->createdAt().msSince1970 < a->createdAt().msSince1970;
        });
        touched_.clear();
        membershipSeen_ = context_.membershipRevision(T::entityInfo());
        endResetModel();
        Q_EMIT reloaded();
    }

    ModelContext& context_;
    Describe describe_;
    std::vector<std::shared_ptr<T>> records_;
    std::unordered_set<const Record*> touched_;
    quint64 membershipSeen_ = 0;
};

} // namespace zd::ui
