/*
 * Resolves the names linking entity types into indexes while a Schema is built, writing them into
 * the caller's EntityInfo objects, which the schema points to but does not own. A broken link
 * throws std::logic_error.
 */
#include "store/Entity.h"

#include <stdexcept>

namespace zd {

int EntityInfo::fieldIndex(const std::string& fieldName) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == fieldName)
            return static_cast<int>(i);
    }
    return -1;
}

Schema::Schema(std::string version, std::vector<EntityInfo*> entities)
    : version_(std::move(version))
    , entities_(std::move(entities))
{
    // Positions come first: a list may name a child type that stands later in the schema, and its
    // index is copied below.
    for (size_t i = 0; i < entities_.size(); ++i)
        entities_[i]->index = static_cast<int>(i);
    for (EntityInfo* owner : entities_) {
        for (size_t r = 0; r < owner->toMany.size(); ++r) {
            ToManySpec& list = owner->toMany[r];
            const EntityInfo* child = find(list.childEntity);
            if (!child)
                throw std::logic_error("schema: unknown child type " + list.childEntity);
            list.childEntityIndex = child->index;
            list.inverseFieldIndex = child->fieldIndex(list.inverseField);
            if (list.inverseFieldIndex < 0)
                throw std::logic_error("schema: unknown inverse " + list.inverseField);
            // Reached through entities_ because find returns a const pointer and this field is
            // modified.
            FieldSpec& back = entities_[static_cast<size_t>(child->index)]->fields[static_cast<size_t>(list.inverseFieldIndex)];
            if (back.kind != FieldKind::ToOne || back.targetEntity != owner->name)
                throw std::logic_error("schema: inverse mismatch for " + list.name);
            // For the second list of the type at position 3, the child's field gets
            // inverseRelation 1 and targetEntityIndex 3.
            back.inverseRelation = static_cast<int>(r);
            back.targetEntityIndex = owner->index;
        }
    }
}

const EntityInfo* Schema::find(const std::string& name) const
{
    for (const EntityInfo* e : entities_) {
        if (e->name == name)
            return e;
    }
    return nullptr;
}

} // namespace zd
