#pragma once

#include <optional>

namespace zd::ui::Motion {

// True when the shell and the shared components should drop their animations and movements:
// the desktop's reduce-motion setting, unless an override is set.
bool reduceMotion();
// Replaces the desktop's answer (tests; nullopt restores it).
void setReduceMotionOverride(std::optional<bool> reduce);

} // namespace zd::ui::Motion
