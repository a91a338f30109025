#pragma once

#include "store/Entity.h"
#include "store/Value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zd {

// The blank of a field whose default is not a constant: an absent optional, a null id, the time
// zero.
Value zeroBlank(FieldKind kind);
// Whether `value` is exactly its field's blank (FieldSpec::blank); a text equals it as QString
// compares, so an empty text is a text field's blank.
bool isBlank(const FieldSpec& field, const Value& value);

// A record's values in field order, keeping only those that are not their field's blank: a lead
// of a file fills a dozen of its 32 fields, and a million leads held whole took 1 KB each in
// values alone. An empty text reads back as a null QString, as the store file keeps it.
class RecordValues {
public:
    static constexpr std::size_t maxFields = 64;

    RecordValues() = default;
    // Takes `count` values starting at `first`, moving them out.
    RecordValues(const EntityInfo& entity, Value* first, std::size_t count);
    RecordValues(const RecordValues& other);
    RecordValues& operator=(const RecordValues& other);
    RecordValues(RecordValues&&) noexcept = default;
    RecordValues& operator=(RecordValues&&) noexcept = default;
    ~RecordValues() = default;

    const Value& at(const EntityInfo& entity, std::size_t field) const
    {
        if (!kept(field))
            return entity.fields[field].blank;
        return slots_[slotOf(field)];
    }
    void set(const EntityInfo& entity, std::size_t field, Value value);
    void clear();
    std::size_t keptCount() const;

private:
    bool kept(std::size_t field) const { return (kept_ >> field) & 1U; }
    // The bits of the kept fields before `field`, counted in place: without the processor's own
    // instruction, which the build does not assume, std::popcount is a call into the compiler's
    // library, and every read of a field counts them.
    std::size_t slotOf(std::size_t field) const
    {
        std::uint64_t bits = kept_ & ((std::uint64_t(1) << field) - 1);
        bits -= (bits >> 1) & 0x5555555555555555ULL;
        bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
    }
    void resize(std::size_t count, std::size_t field, bool keep);

    std::uint64_t kept_ = 0;         // a bit per field whose value is in slots_
    std::unique_ptr<Value[]> slots_; // the kept values, in field order
};

} // namespace zd
