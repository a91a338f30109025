#include "services/Planner/ReminderService.h"

namespace zd {

ReminderService& ReminderService::shared()
{
    static ReminderService instance;
    return instance;
}

void ReminderService::cancelAll()
{
    scheduled_.clear();
}

void ReminderService::update() { }

} // namespace zd
