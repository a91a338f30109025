#include "services/Cloud/SyncState.h"

#include "store/ModelContext.h"

namespace zd {

namespace {

const std::string versionKey = "sync.version";
const std::string baselineKey = "sync.baseline";

} // namespace

std::optional<SyncState> SyncState::read(ModelContext& context)
{
    const std::optional<QByteArray> version = context.storeValue(versionKey);
    const std::optional<QByteArray> baseline = context.storeValue(baselineKey);
    if (!version || !baseline || baseline->isEmpty())
        return std::nullopt;
    bool number = false;
    const qint64 agreed = version->toLongLong(&number);
    if (!number || agreed < 0)
        return std::nullopt;
    return SyncState { agreed, *baseline };
}

void SyncState::stage(ModelContext& context) const
{
    context.stageStoreValue(versionKey, QByteArray::number(version));
    context.stageStoreValue(baselineKey, baseline);
}

} // namespace zd
