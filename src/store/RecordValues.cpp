#include "store/RecordValues.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace zd {

namespace {

// Bit for bit: a -0.0 or a NaN is kept as it was put, never taken for the blank 0.
template <class T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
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
    case FieldKind::Decimal:
    case FieldKind::ToOne:
        break;
    }
    return Value {};
}

bool isBlank(const FieldSpec& field, const Value& value)
{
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

RecordValues::RecordValues(const EntityInfo& entity, Value* first, std::size_t count)
{
    if (count > maxFields || count > entity.fields.size())
        throw std::logic_error("record values: too many fields for " + entity.name);
    for (std::size_t field = 0; field < count; ++field) {
        if (!isBlank(entity.fields[field], first[field]))
            kept_ |= std::uint64_t(1) << field;
    }
    if (kept_ == 0)
        return;
    slots_ = std::make_unique<Value[]>(keptCount());
    std::size_t slot = 0;
    for (std::size_t field = 0; field < count; ++field) {
        if (kept(field))
            slots_[slot++] = std::move(first[field]);
    }
}

RecordValues::RecordValues(const RecordValues& other)
    : kept_(other.kept_)
{
    const std::size_t count = keptCount();
    if (count == 0)
        return;
    slots_ = std::make_unique<Value[]>(count);
    std::copy(other.slots_.get(), other.slots_.get() + count, slots_.get());
}

RecordValues& RecordValues::operator=(const RecordValues& other)
{
    if (this != &other)
        *this = RecordValues(other);
    return *this;
}

std::size_t RecordValues::keptCount() const
{
    return static_cast<std::size_t>(std::popcount(kept_));
}

void RecordValues::clear()
{
    kept_ = 0;
    slots_.reset();
}

// Makes room for `field`'s slot (keep) or closes it, moving the other kept values over.
void RecordValues::resize(std::size_t count, std::size_t field, bool keep)
{
    const std::size_t at = slotOf(field);
    std::unique_ptr<Value[]> moved = count ? std::make_unique<Value[]>(count) : nullptr;
    const std::size_t before = keptCount();
    for (std::size_t from = 0, to = 0; from < before; ++from) {
        if (from == at && keep)
            ++to;
        if (from == at && !keep)
            continue;
        moved[to++] = std::move(slots_[from]);
    }
    slots_ = std::move(moved);
    if (keep)
        kept_ |= std::uint64_t(1) << field;
    else
        kept_ &= ~(std::uint64_t(1) << field);
}

void RecordValues::set(const EntityInfo& entity, std::size_t field, Value value)
{
    const bool blank = isBlank(entity.fields[field], value);
    if (kept(field)) {
        if (blank)
            resize(keptCount() - 1, field, false);
        else
            slots_[slotOf(field)] = std::move(value);
        return;
    }
    if (blank)
        return;
    resize(keptCount() + 1, field, true);
    slots_[slotOf(field)] = std::move(value);
}

} // namespace zd
