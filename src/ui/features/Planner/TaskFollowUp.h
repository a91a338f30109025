#pragma once

#include <QCoro/QCoroTask>

namespace zd {
class CloudAccount;
class ReminderService;
}

namespace zd::ui {

// What follows every saved change of the planner, in this order: for a task with a reminder the
// question whether notifications can be shown (its answer changes nothing), the reminders, then a
// workspace sync. Never fails. The account and the service must outlive it.
QCoro::Task<> followUpTaskSave(CloudAccount& account, ReminderService& reminders, bool askPermission);

} // namespace zd::ui
