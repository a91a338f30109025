#pragma once

#include "store/ModelContext.h"

#include <QPointer>
#include <QUuid>

#include <memory>

namespace zd {

// The live record of a type with this id in the context, or null.
template <class T>
std::shared_ptr<T> findLive(ModelContext& context, const QUuid& id)
{
    for (const auto& record : context.fetch<T>()) {
        if (record->id() == id)
            return record;
    }
    return nullptr;
}

// A record a screen edits, followed by its id: a sync that takes the server's copy deletes every
// record and inserts new ones with the same ids, so the object the screen opened may be gone while
// the record lives on in another. current() is the object to read and write now, or null once
// no record of that id is left; a screen never writes to a deleted record through it.
template <class T>
class LiveRecord {
public:
    LiveRecord(ModelContext& context, std::shared_ptr<T> record)
        : context_(&context)
        , record_(std::move(record))
        , id_(record_ ? record_->id() : QUuid())
    {
    }

    const QUuid& id() const { return id_; }

    std::shared_ptr<T> current()
    {
        if (!context_) {
            record_.reset();
            return nullptr;
        }
        if (record_ && !record_->isDeleted() && record_->context() == context_)
            return record_;
        record_ = findLive<T>(*context_, id_);
        return record_;
    }

    // Whether current() would hand out another object than the one held (or none).
    bool isStale() const
    {
        return !context_ || !record_ || record_->isDeleted() || record_->context() != context_;
    }

private:
    QPointer<ModelContext> context_;
    std::shared_ptr<T> record_;
    QUuid id_;
};

} // namespace zd
