#pragma once

#include "store/Value.h"

#include <QString>

namespace zd::ui::CRMDates {

// Dates the CRM writes as text (creation dates, comment times) follow the user's system locale,
// calendar and time zone; the interface locale the views fix applies to their own texts only.
QString abbreviatedDate(const Timestamp& time);
QString abbreviatedDateShortTime(const Timestamp& time);
QString shortTime(const Timestamp& time);
QString longDateShortTime(const Timestamp& time);

} // namespace zd::ui::CRMDates
