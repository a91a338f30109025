#include "services/Leads/LeadFileImportService.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using LeadFileImportService::FileReadError;
using LeadFileImportService::ImportError;

namespace {

class LeadFileImport : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = dir_.filePath(QStringLiteral("leads-%1.csv").arg(++count_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::vector<ImportedLeadRow> read(const QByteArray& bytes) { return LeadFileImportService::read(write(bytes)); }

    QString errorOf(const QByteArray& bytes)
    {
        try {
            read(bytes);
        } catch (const ImportError& error) {
            return error.message();
        }
        return QStringLiteral("no error");
    }

    QTemporaryDir dir_;
    int count_ = 0;
};

ImportedLeadRow row(const char* name, const char* email, const char* instagram,
                    DiscoveredLeadType type = DiscoveredLeadType::Artist, const char* tags = "", const char* country = "")
{
    return { QString::fromUtf8(name), QString::fromUtf8(email), QString::fromUtf8(instagram), type,
             QString::fromUtf8(tags), QString::fromUtf8(country) };
}

TEST_F(LeadFileImport, DelimiterRule)
{
    const struct {
        const char* label;
        const char* file;
        ImportedLeadRow expected;
    } cases[] = {
        { "semicolons", "Name;E-mail;Instagram\nAnn;ann@x.io;@ann", row("Ann", "ann@x.io", "https://instagram.com/ann") },
        // One semicolon, two commas: split at "," so "Name;Nick" is one unknown column.
        { "more commas than semicolons", "Name;Nick,Email,Instagram\nAnn;A,ann@x.io,",
          row("ann", "ann@x.io", "") },
        { "as many commas as semicolons, with a tab", "Name\tEmail\tTags\tx;y,z\nAnn\tann@x.io\ta;b,c",
          row("Ann", "ann@x.io", "", DiscoveredLeadType::Artist, "a;b,c") },
        { "as many commas as semicolons, no tab", "Email,Name;Tags\nann@x.io,Ann;x",
          row("ann", "ann@x.io", "") },
        { "tabs only", "Email\tName\nann@x.io\tAnn, the artist", row("Ann, the artist", "ann@x.io", "") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read(c.file), std::vector<ImportedLeadRow> { c.expected });
    }
}

TEST_F(LeadFileImport, HeadersAreNormalisedAndTheLeftmostAliasWins)
{
    EXPECT_EQ(read("User Name,E_mail, INSTA ,Artist\nAnn,ANN@X.IO,ann,Other\n"),
              std::vector<ImportedLeadRow> { row("Ann", "ann@x.io", "https://instagram.com/ann") });
}

TEST_F(LeadFileImport, AllColumnsInRussianAndWindows1251)
{
    QStringEncoder encoder("windows-1251");
    ASSERT_TRUE(encoder.isValid());
    const QByteArray bytes = encoder.encode(
        QStringLiteral("Имя;Почта;Инстаграм;Роль;Теги;Страна\r\nИван Петров;ivan@mail.ru;;битмейкер;трэп;Россия\r\n"));
    ASSERT_FALSE(encoder.hasError());
    EXPECT_EQ(read(bytes), std::vector<ImportedLeadRow> {
                               row("Иван Петров", "ivan@mail.ru", "", DiscoveredLeadType::Producer, "трэп", "Россия") });
}

TEST_F(LeadFileImport, Utf8WithByteOrderMark)
{
    EXPECT_EQ(read("\xEF\xBB\xBF" "email\nann@x.io\n"), std::vector<ImportedLeadRow> { row("ann", "ann@x.io", "") });
}

TEST_F(LeadFileImport, ErrorsInTheirOrder)
{
    const struct {
        const char* label;
        QByteArray file;
        const char* message;
    } cases[] = {
        // 0x98 is undefined in Windows-1251, and this is no UTF-8 either.
        { "undefined Windows-1251 byte", QByteArray("email;\xC8\xEC\xFF\n\x98@x.io\n"),
          "Файл должен быть в UTF-8 или Windows-1251." },
        { "nothing at all", QByteArray(), "Файл пуст." },
        { "blank lines only", QByteArray(" \n\t\r\n\r\n   "), "Файл пуст." },
        { "no contact columns, even with data", QByteArray("Name,Country\nAnn,FR\n"),
          "Не найдены колонки email или instagram." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errorOf(c.file), QString::fromUtf8(c.message));
    }
}

TEST_F(LeadFileImport, HeaderOnlyGivesNoRows)
{
    EXPECT_TRUE(read("Name,Email\n\n").empty());
}

TEST_F(LeadFileImport, UnreadableFileFailsWithThePlatformText)
{
    try {
        LeadFileImportService::read(dir_.filePath(QStringLiteral("missing.csv")));
        FAIL() << "no error";
    } catch (const FileReadError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
}

TEST_F(LeadFileImport, TypeCells)
{
    const struct {
        const char* cell;
        DiscoveredLeadType type;
    } cases[] = {
        { "Producer", DiscoveredLeadType::Producer },    { "битмейкер", DiscoveredLeadType::Producer },
        { "Rapper / trap", DiscoveredLeadType::Rapper }, { "Singer-songwriter", DiscoveredLeadType::Singer },
        { "DJ", DiscoveredLeadType::Artist },            { "", DiscoveredLeadType::Artist },
        { "БИТМЕЙКЕР", DiscoveredLeadType::Producer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const auto rows = read(QByteArray("email;type\na@x.io;") + c.cell);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].type, c.type);
    }
}

TEST_F(LeadFileImport, InstagramCellsAndDerivedNames)
{
    const struct {
        const char* line; // name;email;instagram
        const char* name;
        const char* instagram;
    } cases[] = {
        { ";;@handle", "handle", "https://instagram.com/handle" },
        { ";;  @@handle@ ", "handle", "https://instagram.com/handle" },
        { ";;www.Instagram.com/some.one/", "some.one", "https://www.Instagram.com/some.one/" },
        { ";;http://instagram.com/abc", "abc", "http://instagram.com/abc" },
        { "Ann;;handle", "Ann", "https://instagram.com/handle" },
        { ";ANN@X.IO;@handle", "ann", "https://instagram.com/handle" },
        { ";@;@handle", "handle", "https://instagram.com/handle" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto rows = read(QByteArray("name;email;instagram\n") + c.line);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, QString::fromUtf8(c.name));
        EXPECT_EQ(rows[0].instagram, QString::fromUtf8(c.instagram));
    }
}

TEST_F(LeadFileImport, RowsWithoutAWayOfContactAreSkipped)
{
    // An Instagram cell of only "@" names nobody and must not become a link to the front page.
    EXPECT_EQ(read("name;email;instagram\nA;;@\nB;;  \nC\nD;;@@\nE;e@x.io\n"),
              std::vector<ImportedLeadRow> { row("E", "e@x.io", "") });
}

TEST_F(LeadFileImport, QuotedFieldsAndShortOrLongRows)
{
    EXPECT_EQ(read("name,email,tags,country\n"
                   "\"Doe, John\",john@x.io,\"trap, drill\",US,extra,fields\n"
                   "\"a\"\"b\",ab@x.io\n"
                   "x\"y,z\"w,q@x.io\n"),
              std::vector<ImportedLeadRow>({
                  row("Doe, John", "john@x.io", "", DiscoveredLeadType::Artist, "trap, drill", "US"),
                  row("ab", "ab@x.io", ""),
                  row("xy,zw", "q@x.io", ""),
              }));
}

TEST_F(LeadFileImport, LineBreaksOfEveryKind)
{
    const QString text = QStringLiteral("email\u2028a@x.io\rb@x.io\r\n\u2029c@x.io\x0b" "d@x.io\x0c" "e@x.io");
    const auto rows = read(text.toUtf8());
    QStringList emails;
    for (const auto& r : rows)
        emails.append(r.email);
    EXPECT_EQ(emails, QStringList({ "a@x.io", "b@x.io", "c@x.io", "d@x.io", "e@x.io" }));
}

} // namespace
