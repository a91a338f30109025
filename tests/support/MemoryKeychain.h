#pragma once

#include "platform/SecureCredentialStore.h"

#include <map>

namespace zd::test {

// A keychain in memory that answers at once, for accounts that sign in during a test.
class MemoryKeychain : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(APICredential slot) override
    {
        const auto found = items_.find(slot);
        co_return found == items_.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QCoro::Task<> save(QString value, APICredential slot) override
    {
        items_[slot] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(APICredential slot) override
    {
        items_.erase(slot);
        co_return;
    }

private:
    std::map<APICredential, QString> items_;
};

} // namespace zd::test
