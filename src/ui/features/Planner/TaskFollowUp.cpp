/*
 * Awaits the steps one after another, so that the sync starts once the reminders' update has
 * finished and no two steps overlap.
 */
#include "ui/features/Planner/TaskFollowUp.h"

#include "platform/NotificationCenter.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Planner/ReminderService.h"

namespace zd::ui {

QCoro::Task<> followUpTaskSave(CloudAccount& account, ReminderService& reminders, bool askPermission)
{
    if (askPermission)
        co_await reminders.center().requestAuthorization();
    co_await reminders.update();
    co_await account.sync();
}

} // namespace zd::ui
