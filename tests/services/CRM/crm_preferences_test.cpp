/*
 * Checks how CRMPreferences turns typed text into a list of types, and what its settings read as
 * while nothing is stored. The first test is plain parsing; the second reads the shared Settings
 * object under a temporary home and stores a value only as its last step, since the checks before
 * it need an empty store.
 */
#include "support/TemporaryHome.h"

#include "services/CRM/CRMPreferences.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(CRMPreferencesTest, TypesFromTextSplitsAtEachLineBreakAndTrimsSpaceSeparators)
{
    struct Case {
        const char* name;
        QString text;
        QStringList entries;
    };
    const QString nbsp = QString(QChar(0x00A0));
    const QString thin = QString(QChar(0x2009));
    // Text is split at line breaks, each piece is trimmed, and empty pieces are dropped. So "
    // A\n\nB\nA" gives A, B, A: the blank line vanishes, but the repeat stays and the order is
    // kept.
    const Case cases[] = {
        {"empty", QString(), {}},
        {"blank lines and spaces", QStringLiteral("  \n\n \t \n"), {}},
        {"order and repeats kept", QStringLiteral("  A\n\nB\nA"), {"A", "B", "A"}},
        {"CR LF reads as LF", QStringLiteral("A\r\nB\r\n"), {"A", "B"}},
        {"lone CR", QStringLiteral("A\rB"), {"A", "B"}},
        {"line and paragraph separators", QStringLiteral("A") + QChar(0x2028) + "B" + QChar(0x2029) + "C", {"A", "B", "C"}},
        {"next line, vertical tab, form feed", QStringLiteral("A") + QChar(0x0085) + "B\vC\fD", {"A", "B", "C", "D"}},
        {"Unicode spaces and tabs trimmed", nbsp + QStringLiteral("\tKiro Vantell") + thin + QStringLiteral(" \n"),
         {"Kiro Vantell"}},
        {"inner spaces and case kept", QStringLiteral(" dezmond  VALE "), {"dezmond  VALE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRMPreferences::types(c.text), c.entries);
    }
}

TEST(CRMPreferencesTest, EveryReaderSeesTheDefaultsWithNothingStored)
{
    // Has to exist before the settings are read, or values already stored for the user running the
    // tests could replace the defaults.
    test::TemporaryHome home;
    const Settings& settings = Settings::shared();
    EXPECT_TRUE(settings.keys().isEmpty());
    EXPECT_EQ(settings.get(CRMPreferences::layout), QStringLiteral("cards"));
    EXPECT_EQ(settings.get(CRMPreferences::customTypes), QStringLiteral("Kiro Vantell\nOrrinax\nDezmond Vale"));
    EXPECT_EQ(CRMPreferences::storedTypes(),
              (QStringList{QStringLiteral("Kiro Vantell"), QStringLiteral("Orrinax"), QStringLiteral("Dezmond Vale")}));

    QStringList shown;
    QStringList hidden;
    QStringList keys;
    // Both lists follow the order of columnFlags(), so the expected values below pin the order of
    // the columns as well as their visibility.
    for (const auto& flag : CRMPreferences::columnFlags()) {
        (CRMPreferences::shows(flag.column) ? shown : hidden) << QString::fromUtf8(flag.title);
        keys << QString::fromUtf8(flag.key.name);
    }
    EXPECT_EQ(shown, (QStringList{"Type", "Дата добавления", "Последний комментарий", "Email", "Статус", "Score"}));
    EXPECT_EQ(hidden, (QStringList{"Instagram", "Страна", "Жанр"}));
    EXPECT_EQ(keys, (QStringList{"crm.column.type", "crm.column.date", "crm.column.comment", "crm.column.email",
                                 "crm.column.instagram", "crm.column.country", "crm.column.genre", "crm.column.status",
                                 "crm.column.score"}));

    // A stored value of another type reads as the default too.
    Settings::shared().setValue(QStringLiteral("crm.column.instagram"), QStringLiteral("yes"));
    // Qt's own conversion turns the text "yes" into true, so a hidden column here shows that the
    // stored type is checked and not converted.
    EXPECT_FALSE(CRMPreferences::shows(CRMPreferences::Column::Instagram));
}
