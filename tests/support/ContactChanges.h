#pragma once

#include "models/Models.h"
#include "store/ModelContext.h"

#include <QString>

#include <functional>
#include <vector>

namespace zd::test {

// What the store may do to its contacts between two slices of a pass spread over the event loop's
// turns (a count, a picker's reading): each such pass is held to the result of one pass after it.
struct ContactChange {
    const char* name;
    std::function<void(ModelContext&)> apply;
};

inline std::vector<ContactChange> contactChangesBetweenSlices()
{
    return {
        { "nothing", [](ModelContext&) {} },
        { "a contact inserted",
          [](ModelContext& context) {
              context.insert(Contact::create(QStringLiteral("Аня"), ContactKind::Artist, {}, {}, LeadStatus::Vip));
          } },
        { "a read contact deleted and saved",
          [](ModelContext& context) {
              context.remove(context.fetch<Contact>().front());
              context.save();
          } },
    };
}

} // namespace zd::test
