#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace zd::ui {

// The workbench's sections, in declaration order. The title (raw value) is the section's Russian
// name; the icon is a system symbol name.
enum class AppSection {
    contracts,
    focus,
    xDiscovery,
    community,
    account,
    administration,
    dashboard,
    artists,
    producers,
    tasks,
    calendar,
    beats,
    loops,
    drumKits,
    projects,
    credits,
    files,
    sales,
    licenses,
    leadGenerator,
    analytics,
    apiSettings,
    settings,
};

inline constexpr int appSectionCount = 23;

// Every section in declaration order.
const std::array<AppSection, appSectionCount>& allSections();
QString title(AppSection section);
QString icon(AppSection section);
// The section whose title is exactly `title` (case-sensitive); none for any other text.
std::optional<AppSection> sectionFromTitle(const QString& title);

} // namespace zd::ui

Q_DECLARE_METATYPE(zd::ui::AppSection)
