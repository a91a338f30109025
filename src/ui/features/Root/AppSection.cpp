/*
 * Holds one constant table of sections, with the Russian title and icon name of each, and answers
 * lookups in both directions from it. A section's numeric value is its row number, so title and
 * icon index straight into the table through info. Going from text back to a section scans the
 * titles instead. A compile-time check guards the order that the indexing depends on.
 */
#include "ui/features/Root/AppSection.h"

namespace zd::ui {

namespace {

struct SectionInfo {
    AppSection section;
    const char16_t* title;
    const char* icon;
};

constexpr std::array<SectionInfo, appSectionCount> sections{{
    {AppSection::contracts, u"Договоры", "doc.text"},
    {AppSection::focus, u"Творческая сессия", "timer"},
    {AppSection::xDiscovery, u"X · запросы", "at"},
    {AppSection::community, u"Сообщество", "bubble.left.and.bubble.right.fill"},
    {AppSection::account, u"Аккаунт", "person.crop.circle"},
    {AppSection::administration, u"Администрирование", "person.2.badge.key.fill"},
    {AppSection::dashboard, u"Главная", "house.fill"},
    {AppSection::artists, u"Артисты", "music.mic"},
    {AppSection::producers, u"Продюсеры", "waveform"},
    {AppSection::tasks, u"Календарь и задачи", "checkmark.circle"},
    {AppSection::calendar, u"Календарь", "calendar"},
    {AppSection::beats, u"База битов", "music.note.list"},
    {AppSection::loops, u"Лупы", "repeat"},
    {AppSection::drumKits, u"Драм-киты", "square.grid.3x3.fill"},
    {AppSection::projects, u"Проекты", "folder"},
    {AppSection::credits, u"Кредиты", "star.square.fill"},
    {AppSection::files, u"Файлы", "externaldrive"},
    {AppSection::sales, u"Продажи", "eurosign.circle"},
    {AppSection::licenses, u"Лицензии", "doc.badge.gearshape"},
    {AppSection::leadGenerator, u"Лидогенератор", "scope"},
    {AppSection::analytics, u"Аналитика", "chart.bar"},
    {AppSection::apiSettings, u"API и интеграции", "key.fill"},
    {AppSection::settings, u"Настройки", "gearshape"},
}};

// Compares each row's section with its position: tasks has the value 9 and must sit at index 9. A
// missing row leaves a zeroed entry at the end, which reads as contracts (0) and fails as well.
constexpr bool inDeclarationOrder()
{
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (static_cast<std::size_t>(sections[i].section) != i)
            return false;
    }
    return true;
}
static_assert(inDeclarationOrder(), "the table is indexed by the section's value");

// Has no range check, so appSectionCount and the table must grow together with the enum.
const SectionInfo& info(AppSection section) { return sections[static_cast<std::size_t>(section)]; }

} // namespace

const std::array<AppSection, appSectionCount>& allSections()
{
    // Filled once, on the first call; callers share the same array by reference.
    static const auto list = [] {
        std::array<AppSection, appSectionCount> out{};
        for (std::size_t i = 0; i < sections.size(); ++i)
            out[i] = sections[i].section;
        return out;
    }();
    return list;
}

QString title(AppSection section) { return QString::fromUtf16(info(section).title); }

QString icon(AppSection section) { return QString::fromLatin1(info(section).icon); }

std::optional<AppSection> sectionFromTitle(const QString& text)
{
    for (const SectionInfo& entry : sections) {
        if (text == QStringView(entry.title))
            return entry.section;
    }
    return std::nullopt;
}

} // namespace zd::ui
