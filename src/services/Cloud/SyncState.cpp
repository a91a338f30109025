#include "services/Cloud/SyncState.h"

#include "store/ModelContext.h"

namespace zd {

namespace {

const std::string versionKey = "sync.version";
const std::string baselineKey = "sync.baseline";
const std::string accountKey = "sync.account";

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
    const std::optional<QByteArray> account = context.storeValue(accountKey);
    return SyncState { agreed, *baseline, account ? QString::fromUtf8(*account) : QString() };
}

void SyncState::stage(ModelContext& context) const
{
    context.stageStoreValue(versionKey, QByteArray::number(version));
    context.stageStoreValue(baselineKey, baseline);
    context.stageStoreValue(accountKey, account.toUtf8());
}

} // namespace zd
