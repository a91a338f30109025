/*
 * Reads the sources under src/services as text and fails on an include that crosses from one area
 * to another without an entry in the table. Nothing is compiled or followed: only direct includes
 * count. The test does not search for circles itself, so a new entry must keep the table free of
 * them.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// The areas of src/services and which others each may include, as docs/ARCHITECTURE.md's table
// has them: every include of another area is one the table allows, so no include runs in a circle.
TEST(ServiceAreas, EachAreaIncludesOnlyTheAreasTheTableAllows)
{
    // Permission does not pass along: CRM may include Leads, and Leads may include Cloud, but CRM
    // may not include Cloud.
    const QHash<QString, QSet<QString>> allowed = {
        { QStringLiteral("Cloud"), { QStringLiteral("Music"), QStringLiteral("Planner") } },
        { QStringLiteral("Leads"), { QStringLiteral("Cloud") } },
        { QStringLiteral("Music"), {} },
        { QStringLiteral("Planner"), {} },
        { QStringLiteral("Admin"), { QStringLiteral("Cloud") } },
        { QStringLiteral("Community"), { QStringLiteral("Cloud") } },
        { QStringLiteral("CRM"), { QStringLiteral("Leads") } },
        { QStringLiteral("Account"), { QStringLiteral("Cloud") } },
        { QStringLiteral("Settings"), {} },
    };
    const QDir services(QStringLiteral(ZD_SOURCE_DIR "/src/services"));
    // The multiline option lets ^ match at each line start, not just at the start of the file. The
    // slash after the name leaves out headers lying directly in services.
    const QRegularExpression include(QStringLiteral("^#include \"services/([A-Za-z]+)/"), QRegularExpression::MultilineOption);
    int files = 0;
    for (const QString& area : services.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ASSERT_TRUE(allowed.contains(area)) << "an area the table does not list: " << area.toStdString();
        QDirIterator it(services.filePath(area), { QStringLiteral("*.h"), QStringLiteral("*.cpp") }, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            ++files;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = include.globalMatch(text); match.hasNext();) {
                const QString other = match.next().captured(1);
                EXPECT_TRUE(other == area || allowed.value(area).contains(other))
                    << file.fileName().toStdString() << " includes services/" << other.toStdString();
            }
        }
    }
    // A wrong path gives an empty listing, and the loops would then pass without checking
    // anything.
    EXPECT_GT(files, 50);
}
