#pragma once

namespace zd::platform {

// Whether the desktop asks applications to reduce motion (animations switched off in the
// desktop's accessibility or interface settings). Read once through the desktop settings portal;
// without a portal the answer is "no".
bool desktopReducesMotion();

} // namespace zd::platform
