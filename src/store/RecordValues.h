#pragma once

#include "store/Entity.h"
#include "store/Value.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace zd {

// The blank of a field whose default is not a constant: an absent optional, a null id, the time
// zero.
Value zeroBlank(FieldKind kind);
// Whether `value` is exactly its field's blank (FieldSpec::blank); a text equals it as QString
// compares, so an empty text is a text field's blank.
bool isBlank(const FieldSpec& field, const Value& value);

// A record's values in field order, keeping only those that are not their field's blank, each in
// a slot of its own size: a text 24 bytes, a number, a flag or a time 8, an id 16. A lead of a
// file fills a dozen of its 32 fields, and a million leads held whole took 1 KB each in values
// alone; a slot of the size of the largest kind for each still took 460 bytes a lead. A decimal,
// a link and a value of another kind than its field's (an absent value where the field is not
// optional) are kept whole. An empty text reads back as a null QString, as the store file keeps
// it.
//
// Reads stay in place (find, visit): a copy of a text for every comparison made a sort of a
// million contacts a fifth slower.
class RecordValues {
public:
    static constexpr std::size_t maxFields = 64;

    RecordValues() = default;
    // Takes `count` values starting at `first`, moving them out.
    RecordValues(const EntityInfo& entity, Value* first, std::size_t count);
    RecordValues(const RecordValues& other);
    RecordValues& operator=(const RecordValues& other);
    RecordValues(RecordValues&& other) noexcept;
    RecordValues& operator=(RecordValues&& other) noexcept;
    ~RecordValues();

    Value at(const EntityInfo& entity, std::size_t field) const;
    // The field's value where it is a T, else nullptr.
    template <class T>
    const T* find(const EntityInfo& entity, std::size_t field) const;
    // Calls visit(const V&) with the field's value where it is, V its alternative of Value.
    template <class Visit>
    decltype(auto) visit(const EntityInfo& entity, std::size_t field, Visit&& visitor) const;
    // Whether the field holds `value`; a decimal compares by number, a link by the record.
    bool holds(const EntityInfo& entity, std::size_t field, const Value& value) const;

    void set(const EntityInfo& entity, std::size_t field, Value value);

private:
    enum Slot : std::size_t { TextSlot, WordSlot, IdSlot, WholeSlot, SlotKinds };
    static constexpr std::size_t slotSize[SlotKinds] = { sizeof(QString), 8, sizeof(QUuid), sizeof(Value) };

    // The bits of `mask` below `field`, counted in place: without the processor's own
    // instruction, which the build does not assume, std::popcount is a call into the compiler's
    // library, and every read of a field counts them.
    static std::size_t countBelow(std::uint64_t mask, std::size_t field)
    {
        return countBits(mask & ((std::uint64_t(1) << field) - 1));
    }
    static std::size_t countBits(std::uint64_t bits)
    {
        bits -= (bits >> 1) & 0x5555555555555555ULL;
        bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
    }
    static Slot slotFor(const FieldSpec& field, const Value& value);

    std::uint64_t keptAny() const { return kept_[TextSlot] | kept_[WordSlot] | kept_[IdSlot] | kept_[WholeSlot]; }
    // Where the slots of a size start: texts first, as most reads are of texts.
    std::size_t offsetOf(Slot slot) const
    {
        std::size_t offset = 0;
        for (std::size_t s = 0; s < slot; ++s)
            offset += countBits(kept_[s]) * slotSize[s];
        return offset;
    }
    template <class T>
    const T* slotAt(Slot slot, std::size_t field) const
    {
        return std::launder(reinterpret_cast<const T*>(data_ + offsetOf(slot) + countBelow(kept_[slot], field) * slotSize[slot]));
    }
    // Lays out `values` (field order; those of `keep` taken) in a new home, moving them out.
    void build(const EntityInfo& entity, std::uint64_t keep, Value* values, std::size_t count);
    void relayout(const std::uint64_t (&kept)[SlotKinds], std::size_t field, Value* value);
    static void moveSlot(Slot slot, std::byte* from, std::byte* to);
    void release();

    std::uint64_t kept_[SlotKinds] = {}; // a bit per field kept, in the slots of that size
    std::byte* data_ = nullptr;
};

// The alternative of Value a field of the kind holds when it has a value of its own kind.
template <class T>
constexpr bool isWordOf(FieldKind kind)
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return kind == FieldKind::Integer;
    else if constexpr (std::is_same_v<T, double>)
        return kind == FieldKind::Double;
    else if constexpr (std::is_same_v<T, bool>)
        return kind == FieldKind::Boolean;
    else if constexpr (std::is_same_v<T, Timestamp>)
        return kind == FieldKind::Date;
    else
        return false;
}

template <class T>
const T* RecordValues::find(const EntityInfo& entity, std::size_t field) const
{
    const std::uint64_t bit = std::uint64_t(1) << field;
    if constexpr (std::is_same_v<T, QString>) {
        if (kept_[TextSlot] & bit)
            return slotAt<QString>(TextSlot, field);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        if (kept_[IdSlot] & bit)
            return slotAt<QUuid>(IdSlot, field);
    } else if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= 8) {
        if (kept_[WordSlot] & bit)
            return isWordOf<T>(entity.fields[field].kind) ? slotAt<T>(WordSlot, field) : nullptr;
    }
    if (kept_[WholeSlot] & bit)
        return std::get_if<T>(slotAt<Value>(WholeSlot, field));
    if (keptAny() & bit)
        return nullptr;
    return std::get_if<T>(&entity.fields[field].blank);
}

template <class Visit>
decltype(auto) RecordValues::visit(const EntityInfo& entity, std::size_t field, Visit&& visitor) const
{
    const std::uint64_t bit = std::uint64_t(1) << field;
    if (kept_[TextSlot] & bit)
        return visitor(*slotAt<QString>(TextSlot, field));
    if (kept_[IdSlot] & bit)
        return visitor(*slotAt<QUuid>(IdSlot, field));
    if (kept_[WordSlot] & bit) {
        switch (entity.fields[field].kind) {
        case FieldKind::Integer:
            return visitor(*slotAt<std::int64_t>(WordSlot, field));
        case FieldKind::Double:
            return visitor(*slotAt<double>(WordSlot, field));
        case FieldKind::Boolean:
            return visitor(*slotAt<bool>(WordSlot, field));
        default:
            return visitor(*slotAt<Timestamp>(WordSlot, field));
        }
    }
    if (kept_[WholeSlot] & bit)
        return std::visit(visitor, *slotAt<Value>(WholeSlot, field));
    return std::visit(visitor, entity.fields[field].blank);
}

} // namespace zd
