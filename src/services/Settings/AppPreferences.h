#pragma once

#include "platform/Settings.h"

namespace zd::AppPreferences {

// The preferred currency code, one of currencyCodes(). Kept for the user only: every amount is
// still shown in euros.
inline const SettingKey<QString> currencyKey { "currency", QStringLiteral("EUR") };

inline const QStringList& currencyCodes()
{
    static const QStringList codes { QStringLiteral("EUR"), QStringLiteral("USD"), QStringLiteral("GBP"), QStringLiteral("UAH") };
    return codes;
}

} // namespace zd::AppPreferences
