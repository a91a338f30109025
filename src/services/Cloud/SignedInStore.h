#pragma once

#include "services/Cloud/CloudAccount.h"
#include "services/Planner/ReminderService.h"

namespace zd {

// The account's store as the reminders read it: only while a user is signed in and the store is
// open. The account must outlive what holds the source.
inline ReminderService::StoreSource signedInStore(const CloudAccount& account)
{
    return [&account]() -> std::shared_ptr<ModelContainer> { return account.user() ? account.container() : nullptr; };
}

} // namespace zd
