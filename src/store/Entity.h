#pragma once

#include "store/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zd {

class Record;
class RecordValues;

// What a field holds; optional fields hold std::monostate when absent.
enum class FieldKind { Text, Integer, Double, Decimal, Boolean, Date, Uuid, ToOne };

struct EntityInfo;

struct FieldSpec {
    std::string name;
    FieldKind kind = FieldKind::Text;
    bool optional = false;
    std::function<Value()> makeDefault;   // evaluated for every new record (new UUIDs, "now")
    // ToOne only: the owner's type and the name of the owner's to-many list that mirrors this field.
    std::string targetEntity;
    std::string inverseList;
    int inverseRelation = -1;             // index of that list in the owner's toMany, resolved by Schema
    int targetEntityIndex = -1;           // the owner's type's position in the schema, resolved by Schema
    // The value a record does not keep but reads back when the field holds it: the default of a
    // number or a flag as the program started, else an absent optional, an empty text, a null
    // id, the time zero.
    Value blank;
};

// A to-many list: owned records with cascade delete; the owned side holds a ToOne field back.
struct ToManySpec {
    std::string name;
    std::string childEntity;
    std::string inverseField;
    int childEntityIndex = -1;            // resolved by Schema
    int inverseFieldIndex = -1;           // resolved by Schema
};

struct EntityInfo {
    std::string name;
    int index = -1;                       // position in the schema
    std::vector<FieldSpec> fields;        // declaration order; ToOne fields come last
    std::vector<ToManySpec> toMany;
    std::function<std::shared_ptr<Record>()> make;   // a record with every declared default
    // A record as the store holds it: the values in field order, no default evaluated.
    std::function<std::shared_ptr<Record>(RecordValues)> makeStored;

    int fieldIndex(const std::string& fieldName) const;
};

// An ordered list of entity types with a version; builds and checks the inverse links once.
class Schema {
public:
    Schema(std::string version, std::vector<EntityInfo*> entities);

    const std::string& version() const { return version_; }
    const std::vector<EntityInfo*>& entities() const { return entities_; }
    const EntityInfo& entity(int index) const { return *entities_.at(static_cast<size_t>(index)); }
    const EntityInfo* find(const std::string& name) const;

private:
    std::string version_;
    std::vector<EntityInfo*> entities_;
};

} // namespace zd
