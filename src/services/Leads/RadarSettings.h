#pragma once

#include "platform/Settings.h"

#include <limits>

namespace zd::RadarSettings {

// The artist radar's stored choices. The number of channels to check is not among them: every
// new radar starts at 25.
inline const SettingKey<QString> style { "radar.style", QString() };
inline const SettingKey<QString> language { "radar.language", QStringLiteral("en") };
inline const SettingKey<qint64> days { "radar.days", 90 };
inline const SettingKey<qint64> maxFollowers { "radar.maxFollowers", 100000 };
inline const SettingKey<bool> emailOnly { "radar.requireEmail.v2", false };

inline constexpr int defaultLimit = 25;
// "Без лимита": no subscriber count exceeds it.
inline constexpr qint64 unlimitedFollowers = std::numeric_limits<qint64>::max();

} // namespace zd::RadarSettings
