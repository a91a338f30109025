#pragma once

#include "store/Entity.h"
#include "store/RecordValues.h"
#include "store/Value.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zd {

class ModelContext;

// A stored object: its values in declaration order, its to-many lists, and its place in a context.
// Screens may keep a shared_ptr to a record after it was deleted under them: isDeleted() tells them.
class Record : public std::enable_shared_from_this<Record> {
public:
    enum class State : std::uint8_t { New, Inserted, Stored, Deleted };

    explicit Record(const EntityInfo& entity);
    // A record the store loaded: it takes the stored values as they are, in field order, and
    // evaluates no default (a new id, the time now) only to replace it.
    Record(const EntityInfo& entity, RecordValues storedValues);
    virtual ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    const EntityInfo& entity() const { return *entity_; }
    State state() const { return state_; }
    bool isDeleted() const { return state_ == State::Deleted; }
    bool hasUnsavedChanges() const { return dirty_ || state_ == State::Inserted; }
    ModelContext* context() const;

    // The field's value as a copy; valueAs and visitValue read it in place.
    Value value(int field) const { return values_.at(*entity_, static_cast<size_t>(field)); }
    // The field's value where it is a T (an alternative of Value), else nullptr.
    template <class T>
    const T* valueAs(int field) const { return values_.find<T>(*entity_, static_cast<size_t>(field)); }
    // Calls visit(const V&) with the field's value in place; V is its alternative of Value.
    template <class Visit>
    decltype(auto) visitValue(int field, Visit&& visit) const
    {
        return values_.visit(*entity_, static_cast<size_t>(field), std::forward<Visit>(visit));
    }
    void setValue(int field, Value value);

    std::shared_ptr<Record> owner(int field) const;
    void setOwner(int field, const std::shared_ptr<Record>& owner);
    const std::vector<std::shared_ptr<Record>>& children(int relation) const;
    void appendChild(int relation, const std::shared_ptr<Record>& child);
    void removeChild(int relation, const std::shared_ptr<Record>& child);

protected:
    template <class T>
    static std::vector<std::shared_ptr<T>> castList(const std::vector<std::shared_ptr<Record>>& list)
    {
        std::vector<std::shared_ptr<T>> out;
        out.reserve(list.size());
        for (const auto& r : list)
            out.push_back(std::static_pointer_cast<T>(r));
        return out;
    }

private:
    friend class ModelContext;

    void attachChild(int relation, const std::shared_ptr<Record>& child);
    void detachChild(int relation, const Record* child);
    void rememberSavedValues();

    const EntityInfo* entity_;
    RecordValues values_;
    std::unique_ptr<RecordValues> savedValues_; // values at the last save, kept only while dirty
    using ChildList = std::vector<std::shared_ptr<Record>>;
    // One list per to-many relation of the type; most types have none, and a million records
    // would each carry an empty vector of lists.
    std::span<ChildList> childLists() const { return { children_.get(), entity_->toMany.size() }; }

    std::unique_ptr<ChildList[]> children_;
    QPointer<ModelContext> context_;
    qint64 primaryKey_ = 0;
    State state_ = State::New;
    State stateBeforeDelete_ = State::New;
    bool dirty_ = false;
};

// Conversions between a field's C++ type and the stored Value, one per field kind.
template <class T> struct FieldTraits;

template <> struct FieldTraits<QString> {
    static QString get(const Value& v) { return std::holds_alternative<QString>(v) ? std::get<QString>(v) : QString(); }
    static QString read(const Record& r, int f) { const auto* v = r.valueAs<QString>(f); return v ? *v : QString(); }
    static Value wrap(const QString& v) { return v; }
};
template <> struct FieldTraits<qint64> {
    static qint64 get(const Value& v) { return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0; }
    static qint64 read(const Record& r, int f) { const auto* v = r.valueAs<std::int64_t>(f); return v ? *v : 0; }
    static Value wrap(qint64 v) { return std::int64_t(v); }
};
template <> struct FieldTraits<double> {
    static double get(const Value& v) { return std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0; }
    static double read(const Record& r, int f) { const auto* v = r.valueAs<double>(f); return v ? *v : 0.0; }
    static Value wrap(double v) { return v; }
};
template <> struct FieldTraits<bool> {
    static bool get(const Value& v) { return std::holds_alternative<bool>(v) && std::get<bool>(v); }
    static bool read(const Record& r, int f) { const auto* v = r.valueAs<bool>(f); return v && *v; }
    static Value wrap(bool v) { return v; }
};
template <> struct FieldTraits<Decimal> {
    static Decimal get(const Value& v)
    {
        if (auto p = std::get_if<std::shared_ptr<const Decimal>>(&v); p && *p)
            return **p;
        return Decimal(0);
    }
    static Decimal read(const Record& r, int f)
    {
        const auto* v = r.valueAs<std::shared_ptr<const Decimal>>(f);
        return v && *v ? **v : Decimal(0);
    }
    static Value wrap(const Decimal& v) { return std::make_shared<const Decimal>(v); }
};
template <> struct FieldTraits<Timestamp> {
    static Timestamp get(const Value& v) { return std::holds_alternative<Timestamp>(v) ? std::get<Timestamp>(v) : Timestamp {}; }
    static Timestamp read(const Record& r, int f) { const auto* v = r.valueAs<Timestamp>(f); return v ? *v : Timestamp {}; }
    static Value wrap(Timestamp v) { return v; }
};
template <> struct FieldTraits<QUuid> {
    static QUuid get(const Value& v) { return std::holds_alternative<QUuid>(v) ? std::get<QUuid>(v) : QUuid(); }
    static QUuid read(const Record& r, int f) { const auto* v = r.valueAs<QUuid>(f); return v ? *v : QUuid(); }
    static Value wrap(const QUuid& v) { return v; }
};
template <class T> struct FieldTraits<std::optional<T>> {
    static std::optional<T> get(const Value& v)
    {
        if (std::holds_alternative<std::monostate>(v))
            return std::nullopt;
        return FieldTraits<T>::get(v);
    }
    static std::optional<T> read(const Record& r, int f)
    {
        if (r.valueAs<std::monostate>(f))
            return std::nullopt;
        return FieldTraits<T>::read(r, f);
    }
    static Value wrap(const std::optional<T>& v) { return v ? FieldTraits<T>::wrap(*v) : Value {}; }
};

// FieldKind and optionality of a C++ field type, for the schema.
template <class T> struct KindOf;
template <> struct KindOf<QString> { static constexpr FieldKind kind = FieldKind::Text; static constexpr bool optional = false; };
template <> struct KindOf<qint64> { static constexpr FieldKind kind = FieldKind::Integer; static constexpr bool optional = false; };
template <> struct KindOf<double> { static constexpr FieldKind kind = FieldKind::Double; static constexpr bool optional = false; };
template <> struct KindOf<bool> { static constexpr FieldKind kind = FieldKind::Boolean; static constexpr bool optional = false; };
template <> struct KindOf<Decimal> { static constexpr FieldKind kind = FieldKind::Decimal; static constexpr bool optional = false; };
template <> struct KindOf<Timestamp> { static constexpr FieldKind kind = FieldKind::Date; static constexpr bool optional = false; };
template <> struct KindOf<QUuid> { static constexpr FieldKind kind = FieldKind::Uuid; static constexpr bool optional = false; };
template <class T> struct KindOf<std::optional<T>> { static constexpr FieldKind kind = KindOf<T>::kind; static constexpr bool optional = true; };

// A field's blank: for a number or a flag its default as the program found it at the start,
// which most records keep; new ids and times differ from record to record. Any value fixed for
// the program's run would do, as a record reads its blank fields back as the blank. A text's is the
// empty text even where the default is another: with a status's "New" as the blank, the
// dashboard's pass over a million contacts took 80-130 ms instead of 50, one gap of the window.
template <class T>
Value fieldBlank(const FieldSpec& field)
{
    if constexpr (KindOf<T>::optional)
        return Value {};
    else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, double> || std::is_same_v<T, bool>)
        return field.makeDefault();
    else
        return zeroBlank(field.kind);
}

} // namespace zd

// Record declarations are written once as X-macro lists; these expand them.
//   FIELD(Type, name, setter, default expression)
//   TO_ONE(name, setter, OwnerType, owner's list name)
//   TO_MANY(name, appender, remover, ChildType, child's field name)
#define ZD_FIELD_ENUM(Type, name, setter, def) f_##name,
#define ZD_TO_ONE_ENUM(name, setter, Owner, list) f_##name,
#define ZD_TO_MANY_ENUM(name, appender, remover, Child, back) r_##name,
#define ZD_FIELD_ACCESSORS(Type, name, setter, def)                                                    \
    Type name() const { return ::zd::FieldTraits<Type>::read(*this, f_##name); }                       \
    void setter(const Type& v) { setValue(f_##name, ::zd::FieldTraits<Type>::wrap(v)); }
#define ZD_TO_ONE_ACCESSORS(name, setter, Owner, list)                                                 \
    std::shared_ptr<Owner> name() const;                                                               \
    void setter(const std::shared_ptr<Owner>& owner);
#define ZD_TO_MANY_ACCESSORS(name, appender, remover, Child, back)                                     \
    std::vector<std::shared_ptr<Child>> name() const;                                                  \
    void appender(const std::shared_ptr<Child>& child);                                                \
    void remover(const std::shared_ptr<Child>& child);

#define ZD_RECORD_BODY(Class, FIELDS, TO_ONE, TO_MANY)                                                 \
public:                                                                                                \
    enum Field { FIELDS(ZD_FIELD_ENUM) TO_ONE(ZD_TO_ONE_ENUM) FieldCount };                            \
    enum Relation { TO_MANY(ZD_TO_MANY_ENUM) RelationCount };                                          \
    static ::zd::EntityInfo& entityInfo();                                                             \
    Class();                                                                                           \
    explicit Class(::zd::RecordValues storedValues);                                                   \
    FIELDS(ZD_FIELD_ACCESSORS)                                                                         \
    TO_ONE(ZD_TO_ONE_ACCESSORS)                                                                        \
    TO_MANY(ZD_TO_MANY_ACCESSORS)

#define ZD_FIELD_SPEC(Type, name, setter, def)                                                         \
    info.fields.push_back(::zd::FieldSpec { #name, ::zd::KindOf<Type>::kind, ::zd::KindOf<Type>::optional, \
        [] { return ::zd::Value(::zd::FieldTraits<Type>::wrap(def)); }, {}, {}, -1, -1, {} });            \
    info.fields.back().blank = ::zd::fieldBlank<Type>(info.fields.back());
#define ZD_TO_ONE_SPEC(name, setter, Owner, list)                                                      \
    info.fields.push_back(::zd::FieldSpec { #name, ::zd::FieldKind::ToOne, true, [] { return ::zd::Value {}; }, \
        #Owner, #list, -1, -1, {} });
#define ZD_TO_MANY_SPEC(name, appender, remover, Child, back)                                          \
    info.toMany.push_back(::zd::ToManySpec { #name, #Child, #back, -1, -1 });
#define ZD_TO_ONE_DEFINE(Class, name, setter, Owner, list)                                             \
    std::shared_ptr<Owner> Class::name() const { return std::static_pointer_cast<Owner>(owner(f_##name)); } \
    void Class::setter(const std::shared_ptr<Owner>& o) { setOwner(f_##name, o); }
#define ZD_TO_MANY_DEFINE(Class, name, appender, remover, Child, back)                                 \
    std::vector<std::shared_ptr<Child>> Class::name() const { return castList<Child>(children(r_##name)); } \
    void Class::appender(const std::shared_ptr<Child>& c) { appendChild(r_##name, c); }               \
    void Class::remover(const std::shared_ptr<Child>& c) { removeChild(r_##name, c); }

// Defines entityInfo() and the default constructor of a record class.
#define ZD_RECORD_DEFINE(Class, FIELDS, TO_ONE, TO_MANY)                                               \
    ::zd::EntityInfo& Class::entityInfo()                                                              \
    {                                                                                                  \
        static ::zd::EntityInfo info = [] {                                                            \
            ::zd::EntityInfo info;                                                                     \
            info.name = #Class;                                                                        \
            FIELDS(ZD_FIELD_SPEC)                                                                      \
            TO_ONE(ZD_TO_ONE_SPEC)                                                                     \
            TO_MANY(ZD_TO_MANY_SPEC)                                                                   \
            info.make = [] { return std::static_pointer_cast<::zd::Record>(std::make_shared<Class>()); }; \
            info.makeStored = [](::zd::RecordValues values) {                                    \
                return std::static_pointer_cast<::zd::Record>(std::make_shared<Class>(std::move(values))); \
            };                                                                                         \
            return info;                                                                               \
        }();                                                                                           \
        return info;                                                                                   \
    }                                                                                                  \
    Class::Class() : ::zd::Record(schemaEntity(entityInfo())) { }                                      \
    Class::Class(::zd::RecordValues storedValues)                                                \
        : ::zd::Record(schemaEntity(entityInfo()), std::move(storedValues)) { }
