/*
 * Keeps a record's values and its links to other records in step. Edits go through setValue, which
 * drops a write that changes nothing, copies the last saved values before the first edit of a
 * stored record, and then tells the context. A link is stored in the child's owner field, and
 * setOwner also updates the lists of the old and the new owner, so appendChild and removeChild
 * work by calling it on the child. Owners hold children by shared_ptr and children hold owners by
 * weak_ptr, so links form no ownership cycle.
 */
#include "store/Record.h"

#include "store/ModelContext.h"

#include <algorithm>

namespace zd {

namespace {

RecordValues defaultValues(const EntityInfo& entity)
{
    std::vector<Value> values;
    values.reserve(entity.fields.size());
    for (const FieldSpec& field : entity.fields)
        values.push_back(field.makeDefault());
    return RecordValues(entity, values.data(), values.size());
}

} // namespace

Record::Record(const EntityInfo& entity)
    : entity_(&entity)
    , values_(defaultValues(entity))
{
    // Without to-many relations children_ stays null, so a relation index is only valid for a type
    // that declares it.
    if (!entity.toMany.empty())
        children_ = std::make_unique<ChildList[]>(entity.toMany.size());
}

Record::Record(const EntityInfo& entity, RecordValues storedValues)
    : entity_(&entity)
    , values_(std::move(storedValues))
{
    if (!entity.toMany.empty())
        children_ = std::make_unique<ChildList[]>(entity.toMany.size());
}

Record::~Record() = default;

ModelContext* Record::context() const
{
    // Null before the record joins a context and, through QPointer, again once that context is
    // destroyed.
    return context_.data();
}

void Record::rememberSavedValues()
{
    // Later edits find dirty_ set and leave the first copy alone.
    if (!dirty_ && state_ == State::Stored) {
        savedValues_ = std::make_unique<RecordValues>(values_);
        dirty_ = true;
    }
}

void Record::setValue(int field, Value value)
{
    if (values_.holds(*entity_, static_cast<size_t>(field), value))
        return;
    // Must run before the write, or the copy would already hold the new value.
    rememberSavedValues();
    values_.set(*entity_, static_cast<size_t>(field), std::move(value));
    if (context_)
        context_->noteChange(this, field);
}

std::shared_ptr<Record> Record::owner(int field) const
{
    // An empty field and an owner that no longer exists both give nullptr.
    if (const auto* p = valueAs<std::weak_ptr<Record>>(field))
        return p->lock();
    return nullptr;
}

void Record::setOwner(int field, const std::shared_ptr<Record>& newOwner)
{
    const FieldSpec& fieldInfo = entity_->fields[static_cast<size_t>(field)];
    const std::shared_ptr<Record> oldOwner = owner(field);
    if (oldOwner == newOwner)
        return;
    // Detach while the field still names the old owner; the local oldOwner keeps it alive
    // meanwhile.
    if (oldOwner)
        oldOwner->detachChild(fieldInfo.inverseRelation, this);
    setValue(field, newOwner ? Value(std::weak_ptr<Record>(newOwner)) : Value {});
    if (newOwner) {
        newOwner->attachChild(fieldInfo.inverseRelation, shared_from_this());
        // A record linked to one in a context joins that context, as a new child of a stored owner must.
        if (newOwner->context_ && !context_ && state_ == State::New)
            newOwner->context_->insert(shared_from_this());
        else if (context_ && !newOwner->context_ && newOwner->state_ == State::New)
            context_->insert(newOwner);
    }
}

const std::vector<std::shared_ptr<Record>>& Record::children(int relation) const
{
    // The children's type is loaded first. The result refers to the live list, so later links and
    // unlinks change it.
    if (context_)
        context_->ensureLoaded(entity_->toMany[static_cast<size_t>(relation)].childEntityIndex);
    return children_[static_cast<size_t>(relation)];
}

void Record::appendChild(int relation, const std::shared_ptr<Record>& child)
{
    if (child)
        child->setOwner(entity_->toMany[static_cast<size_t>(relation)].inverseFieldIndex, shared_from_this());
}

void Record::removeChild(int relation, const std::shared_ptr<Record>& child)
{
    const int back = entity_->toMany[static_cast<size_t>(relation)].inverseFieldIndex;
    // A child that has since moved to another owner keeps that link.
    if (child && child->owner(back).get() == this)
        child->setOwner(back, nullptr);
}

void Record::attachChild(int relation, const std::shared_ptr<Record>& child)
{
    auto& list = children_[static_cast<size_t>(relation)];
    // Linking the same child twice leaves one entry.
    if (std::find(list.begin(), list.end(), child) == list.end())
        list.push_back(child);
}

void Record::detachChild(int relation, const Record* child)
{
    auto& list = children_[static_cast<size_t>(relation)];
    list.erase(std::remove_if(list.begin(), list.end(), [child](const auto& r) { return r.get() == child; }), list.end());
}

} // namespace zd
