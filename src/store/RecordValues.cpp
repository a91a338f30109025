/*
 * Stores a record's values in one heap block that holds only those differing from their field's
 * blank. The block is ordered by slot kind, then by field index, and kept_ has one bit mask per
 * slot kind saying which fields are present. A value's address is therefore the offset of its kind
 * plus the slots of the lower fields in that mask. Building, setting, copying and freeing all
 * depend on masks and block agreeing, so the two are replaced together, and the old masks must
 * last until the old block is released.
 */
#include "store/RecordValues.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

namespace zd {

// release runs no destructor for these slots, and moveSlot and the copy constructor use memcpy on
// them.
static_assert(std::is_trivially_copyable_v<QUuid> && std::is_trivially_copyable_v<Timestamp>,
              "ids and times are kept in slots copied bit for bit");

namespace {

// Bit for bit: a -0.0 or a NaN is kept as it was put, never taken for the blank 0.
template <class T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Puts `value` into a slot of the size its kind takes (build and relayout chose it by its kind).
void place(std::byte* at, Value& value, bool whole)
{
    // The slot must hold no live text or whole Value, as construction here destroys nothing first.
    if (whole) {
        new (at) Value(std::move(value));
        return;
    }
    std::visit(
        [at](auto& held) {
            using V = std::decay_t<decltype(held)>;
            // Decimals, links and the empty value do nothing here: slotFor sends them to
            // WholeSlot, which was handled above.
            if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, QUuid> || std::is_same_v<V, std::int64_t>
                          || std::is_same_v<V, double> || std::is_same_v<V, bool> || std::is_same_v<V, Timestamp>)
                new (at) V(std::move(held));
        },
        value);
}

} // namespace

Value zeroBlank(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Uuid:
        return QUuid();
    case FieldKind::Date:
        return Timestamp {};
    case FieldKind::Text:
        return QString();
    case FieldKind::Integer:
        return std::int64_t(0);
    case FieldKind::Double:
        return 0.0;
    case FieldKind::Boolean:
        return false;
    // These have the empty Value as blank, so even a decimal of 0 takes a slot while an unset link
    // takes none.
    case FieldKind::Decimal:
    case FieldKind::ToOne:
        break;
    }
    return Value {};
}

bool isBlank(const FieldSpec& field, const Value& value)
{
    // With equal indexes the std::get below can't throw. It also means a value of another type
    // than the blank is always kept.
    if (value.index() != field.blank.index())
        return false;
    return std::visit(
        [&](const auto& blank) {
            using V = std::decay_t<decltype(blank)>;
            const V& held = std::get<V>(value);
            if constexpr (std::is_same_v<V, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<V, double>)
                return sameBits(held, blank);
            else if constexpr (std::is_same_v<V, Timestamp>)
                return sameBits(held.msSince1970, blank.msSince1970);
            else if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, QUuid> || std::is_same_v<V, bool>
                               || std::is_same_v<V, std::int64_t>)
                return held == blank;
            else
                return false; // a decimal or a link is always kept
        },
        field.blank);
}

// The compact slots record no type, so they only take a value that matches the field's kind.
// Anything else, such as a text in an Integer field, is kept as a whole Value that knows its own
// type.
RecordValues::Slot RecordValues::slotFor(const FieldSpec& field, const Value& value)
{
    switch (field.kind) {
    case FieldKind::Text:
        return std::holds_alternative<QString>(value) ? TextSlot : WholeSlot;
    case FieldKind::Uuid:
        return std::holds_alternative<QUuid>(value) ? IdSlot : WholeSlot;
    case FieldKind::Integer:
        return std::holds_alternative<std::int64_t>(value) ? WordSlot : WholeSlot;
    case FieldKind::Double:
        return std::holds_alternative<double>(value) ? WordSlot : WholeSlot;
    case FieldKind::Boolean:
        return std::holds_alternative<bool>(value) ? WordSlot : WholeSlot;
    case FieldKind::Date:
        return std::holds_alternative<Timestamp>(value) ? WordSlot : WholeSlot;
    case FieldKind::Decimal:
    case FieldKind::ToOne:
        break;
    }
    return WholeSlot;
}

RecordValues::RecordValues(const EntityInfo& entity, Value* first, std::size_t count)
{
    // Each field needs its own bit in a 64-bit mask. Fewer values than fields is allowed: the rest
    // have no bit set and count as blank.
    if (count > maxFields || count > entity.fields.size())
        throw std::logic_error("record values: too many fields for " + entity.name);
    // If only fields 0 and 2 differ from their blanks, keep becomes binary 101.
    std::uint64_t keep = 0;
    for (std::size_t field = 0; field < count; ++field) {
        if (!isBlank(entity.fields[field], first[field]))
            keep |= std::uint64_t(1) << field;
    }
    build(entity, keep, first, count);
}

// Moves the kept values out of `values`, leaving the caller's array with moved-from entries.
void RecordValues::build(const EntityInfo& entity, std::uint64_t keep, Value* values, std::size_t count)
{
    std::uint64_t kept[SlotKinds] = {};
    for (std::size_t field = 0; field < count; ++field) {
        if ((keep >> field) & 1U)
            kept[slotFor(entity.fields[field], values[field])] |= std::uint64_t(1) << field;
    }
    std::size_t bytes = 0;
    for (std::size_t s = 0; s < SlotKinds; ++s)
        bytes += countBits(kept[s]) * slotSize[s];
    // A record whose values are all blank allocates nothing and has a null data_.
    std::byte* data = bytes ? static_cast<std::byte*>(::operator new(bytes)) : nullptr;
    std::byte* at = data;
    // Kinds outside, fields inside: this gives the order that offsetOf and countBelow assume when
    // a value is looked up.
    for (std::size_t s = 0; s < SlotKinds; ++s) {
        for (std::size_t field = 0; field < count; ++field) {
            if (!((kept[s] >> field) & 1U))
                continue;
            place(at, values[field], s == WholeSlot);
            at += slotSize[s];
        }
    }
    // release counts what to destroy from kept_, so the new masks may only be copied in after it.
    release();
    std::copy(std::begin(kept), std::end(kept), std::begin(kept_));
    data_ = data;
}

void RecordValues::release()
{
    if (!data_)
        return;
    // Texts are taken to start the block, so TextSlot must stay the first kind.
    QString* texts = std::launder(reinterpret_cast<QString*>(data_));
    std::destroy_n(texts, countBits(kept_[TextSlot]));
    std::destroy_n(std::launder(reinterpret_cast<Value*>(data_ + offsetOf(WholeSlot))), countBits(kept_[WholeSlot]));
    ::operator delete(data_);
    data_ = nullptr;
    std::fill(std::begin(kept_), std::end(kept_), 0);
}

RecordValues::RecordValues(const RecordValues& other)
{
    // The masks come first because offsetOf works out the block's size from them.
    std::copy(std::begin(other.kept_), std::end(other.kept_), std::begin(kept_));
    const std::size_t bytes = offsetOf(SlotKinds);
    if (bytes == 0)
        return;
    data_ = static_cast<std::byte*>(::operator new(bytes));
    const std::size_t texts = countBits(kept_[TextSlot]);
    // Texts and whole values need real copy constructors, as they may share counted data; a byte
    // copy would leave the counts wrong and free that data twice.
    std::uninitialized_copy_n(std::launder(reinterpret_cast<const QString*>(other.data_)), texts,
                              reinterpret_cast<QString*>(data_));
    const std::size_t plainFrom = offsetOf(WordSlot);
    const std::size_t plainTo = offsetOf(WholeSlot);
    std::memcpy(data_ + plainFrom, other.data_ + plainFrom, plainTo - plainFrom);
    std::uninitialized_copy_n(std::launder(reinterpret_cast<const Value*>(other.data_ + plainTo)),
                              countBits(kept_[WholeSlot]), reinterpret_cast<Value*>(data_ + plainTo));
}

RecordValues& RecordValues::operator=(const RecordValues& other)
{
    // The copy is complete before this object gives up its own block, so a failed allocation
    // leaves the old values in place.
    if (this != &other)
        *this = RecordValues(other);
    return *this;
}

RecordValues::RecordValues(RecordValues&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
{
    std::copy(std::begin(other.kept_), std::end(other.kept_), std::begin(kept_));
    // Masks left set beside a null block would make the source look up values that are gone;
    // cleared, it counts as all blank.
    std::fill(std::begin(other.kept_), std::end(other.kept_), 0);
}

RecordValues& RecordValues::operator=(RecordValues&& other) noexcept
{
    if (this != &other) {
        // Frees the old block while kept_ still describes it.
        release();
        std::copy(std::begin(other.kept_), std::end(other.kept_), std::begin(kept_));
        std::fill(std::begin(other.kept_), std::end(other.kept_), 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

RecordValues::~RecordValues()
{
    release();
}

Value RecordValues::at(const EntityInfo& entity, std::size_t field) const
{
    return visit(entity, field, [](const auto& held) { return Value(held); });
}

bool RecordValues::holds(const EntityInfo& entity, std::size_t field, const Value& value) const
{
    return std::visit(
        [&](const auto& wanted) {
            using V = std::decay_t<decltype(wanted)>;
            // find gives nullptr when the field holds another alternative, so a change of type,
            // such as from empty to a text, counts as a difference.
            const V* held = find<V>(entity, field);
            if (!held)
                return false;
            // Decimals compare by number, not by pointer, so an equal amount in a new allocation
            // is no change. If either pointer is null, only two nulls match.
            if constexpr (std::is_same_v<V, std::shared_ptr<const Decimal>>)
                return (*held && wanted) ? **held == *wanted : *held == wanted;
            else if constexpr (std::is_same_v<V, std::weak_ptr<Record>>)
                return held->lock() == wanted.lock();
            else if constexpr (std::is_same_v<V, std::monostate>)
                return true;
            else
                return *held == wanted;
        },
        value);
}

// Leaves a moved-from text or Value at `from`, which still has to be destroyed; relayout leaves
// that to release.
void RecordValues::moveSlot(Slot slot, std::byte* from, std::byte* to)
{
    if (slot == TextSlot)
        new (to) QString(std::move(*std::launder(reinterpret_cast<QString*>(from))));
    else if (slot == WholeSlot)
        new (to) Value(std::move(*std::launder(reinterpret_cast<Value*>(from))));
    else
        std::memcpy(to, from, slotSize[slot]);
}

// A new home for the values as `kept` lays them out, which differs from the present layout only in
// `field`: taken out, or put in from `value`. The others move over slot by slot.
void RecordValues::relayout(const std::uint64_t (&kept)[SlotKinds], std::size_t field, Value* value)
{
    std::size_t bytes = 0;
    for (std::size_t s = 0; s < SlotKinds; ++s)
        bytes += countBits(kept[s]) * slotSize[s];
    std::byte* const data = bytes ? static_cast<std::byte*>(::operator new(bytes)) : nullptr;
    std::byte* to = data;
    for (std::size_t s = 0; s < SlotKinds; ++s) {
        const Slot slot = static_cast<Slot>(s);
        std::byte* from = data_ ? data_ + offsetOf(slot) : nullptr;
        // Walks the fields of the old and new layout together, lowest first; each step clears the
        // lowest set bit. `from` advances only past fields in the old layout and `to` only past
        // those in the new. With texts in fields 0 and 3 and field 1 added, field 0 moves to slot
        // 0, field 1 is placed in slot 1 while `from` waits, and field 3 moves from old slot 1 to
        // new slot 2.
        for (std::uint64_t fields = kept[s] | kept_[s]; fields; fields &= fields - 1) {
            const auto f = static_cast<std::size_t>(std::countr_zero(fields));
            const bool wasHere = (kept_[s] >> f) & 1U;
            if ((kept[s] >> f) & 1U) {
                if (f == field)
                    place(to, *value, slot == WholeSlot);
                else
                    moveSlot(slot, from, to);
                to += slotSize[s];
            }
            if (wasHere)
                from += slotSize[s];
        }
    }
    // Also destroys the value of a field taken out, which the loop stepped over without moving.
    release();
    std::copy(std::begin(kept), std::end(kept), std::begin(kept_));
    data_ = data;
}

void RecordValues::set(const EntityInfo& entity, std::size_t field, Value value)
{
    const std::uint64_t bit = std::uint64_t(1) << field;
    const bool blank = isBlank(entity.fields[field], value);
    const Slot slot = slotFor(entity.fields[field], value);
    // `field` must be below 64 and within the entity's fields, as neither the shift nor the lookup
    // checks it.
    if (!blank && (kept_[slot] & bit)) {
        // The same size of slot: the value takes it over in place.
        std::byte* at = data_ + offsetOf(slot) + countBelow(kept_[slot], field) * slotSize[slot];
        // The slot holds a live Value or text, so it is assigned to; constructing over it would
        // leak what it owned. Plain slots can simply be overwritten.
        if (slot == WholeSlot)
            *std::launder(reinterpret_cast<Value*>(at)) = std::move(value);
        else if (slot == TextSlot)
            *std::launder(reinterpret_cast<QString*>(at)) = std::move(std::get<QString>(value));
        else
            place(at, value, false);
        return;
    }
    // Already blank and staying so: no bit and no bytes to change.
    if (blank && !(keptAny() & bit))
        return;
    std::uint64_t kept[SlotKinds];
    // The bit is cleared in every mask because the field may be changing kind, for instance from a
    // whole Value to a text; it must never be set in two. A blank value then gets no bit at all,
    // and its slot disappears.
    for (std::size_t s = 0; s < SlotKinds; ++s)
        kept[s] = kept_[s] & ~bit;
    if (!blank)
        kept[slot] |= bit;
    relayout(kept, field, &value);
}

} // namespace zd
