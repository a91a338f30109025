/*
 * Decides whether animations are dropped: a process-wide override wins while set, even when false;
 * otherwise each call asks the desktop.
 */
#include "ui/design/Motion.h"

#include "platform/DesktopMotion.h"

namespace zd::ui::Motion {

namespace {
std::optional<bool>& overrideValue()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

bool reduceMotion()
{
    if (overrideValue())
        return *overrideValue();
    return platform::desktopReducesMotion();
}

void setReduceMotionOverride(std::optional<bool> reduce) { overrideValue() = reduce; }

} // namespace zd::ui::Motion
