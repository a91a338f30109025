#include "services/Leads/LeadFileImportService.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>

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

// A spreadsheet's "Unicode text" export is UTF-16. Both of our encodings would take its bytes,
// so it must be named for what it is, not reported as a file without contact columns.
TEST_F(LeadFileImport, Utf16IsRefusedAsAnEncodingError)
{
    const QString text = QStringLiteral("Имя\tEmail\tInstagram\r\nАнна\tanna@x.io\t@anna\r\n");
    const auto encoded = [&](QStringConverter::Encoding encoding, QStringConverter::Flags flags) -> QByteArray {
        QStringEncoder encoder(encoding, flags);
        return encoder.encode(text);
    };
    const struct {
        const char* label;
        QByteArray file;
    } cases[] = {
        { "little-endian with its byte-order mark", encoded(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom) },
        { "big-endian with its byte-order mark", encoded(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom) },
        { "little-endian without a mark", encoded(QStringConverter::Utf16LE, QStringConverter::Flag::Default) },
        { "big-endian without a mark", encoded(QStringConverter::Utf16BE, QStringConverter::Flag::Default) },
        { "only the mark", QByteArray("\xFF\xFE") },
        { "a NUL byte in otherwise plain text", QByteArray("email\nann@x.io\n\0\nbob@x.io\n", 26) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errorOf(c.file), QStringLiteral("Файл должен быть в UTF-8 или Windows-1251."));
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
        // Scheme and host are read without regard to case; the address stays as written.
        { ";;HTTPS://INSTAGRAM.COM/Upper", "Upper", "HTTPS://INSTAGRAM.COM/Upper" },
        { ";;Http://Instagram.com/mixed", "mixed", "Http://Instagram.com/mixed" },
        { ";;https://m.instagram.com/mobile", "mobile", "https://m.instagram.com/mobile" },
        // A link to another site is no Instagram profile, whatever its path or query says.
        { ";ann@x.io;https://linktr.ee/ann", "ann", "" },
        { ";ann@x.io;linktr.ee/ann", "ann", "" },
        { ";ann@x.io;https://example.com/?ref=instagram.com", "ann", "" },
        { ";ann@x.io;https://instagram.com.example.io/ann", "ann", "" },
        { ";ann@x.io;https://instagram.com@example.io/ann", "ann", "" },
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

// Spreadsheets quote a cell that holds a line break and write the break inside the quotes.
TEST_F(LeadFileImport, LineBreaksInsideQuotesBelongToTheCell)
{
    const struct {
        const char* label;
        const char* file;
        std::vector<ImportedLeadRow> expected;
    } cases[] = {
        { "a bio over two lines",
          "name,bio,email\n\"Anna\",\"Singer.\nBookings via mail\",anna@x.io\nBob,,bob@x.io\n",
          { row("Anna", "anna@x.io", ""), row("Bob", "bob@x.io", "") } },
        // Its second line once became a lead of its own, named after the text.
        { "a second line ending in the delimiter",
          "email;name;bio\nann@x.io;Ann;\"Bookings open.\nsecond line;\"\nbob@x.io;Bob;\n",
          { row("Ann", "ann@x.io", ""), row("Bob", "bob@x.io", "") } },
        { "Windows line ends, the break kept in the cell",
          "Имя;Email;Теги\r\n\"Иван\";ivan@x.ru;\"трэп\nдрилл\"\r\n\"Мария\";maria@x.ru;поп\r\n",
          { row("Иван", "ivan@x.ru", "", DiscoveredLeadType::Artist, "трэп\nдрилл"),
            row("Мария", "maria@x.ru", "", DiscoveredLeadType::Artist, "поп") } },
        { "a blank line inside quotes", "email,tags\na@x.io,\"one\n\ntwo\"\n",
          { row("a", "a@x.io", "", DiscoveredLeadType::Artist, "one\n\ntwo") } },
        { "the header's own cells", "\"Name\nfull\",email\nAnn,ann@x.io\n", { row("ann", "ann@x.io", "") } },
        // A quote that is never closed reaches to the end of its line only.
        { "a stray quote", "name,email\nAnn \"The Voice,ann@x.io\nBob,bob@x.io\n", { row("Bob", "bob@x.io", "") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read(c.file), c.expected);
    }
}

// Room for the rows was once reserved per line feed before reading: a file of empty lines asked
// for gigabytes (128 bytes a line), and one of 50 MB made the reader abort. The reading runs in a
// child process whose address space has 1 GB of room beyond what it already uses.
TEST(LeadFileImportMemory, EmptyLinesCostNoRoomForRows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readWithLittleRoom = [] {
        const QByteArray bytes = QByteArray("email\n") + QByteArray(20'000'000, '\n');
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + (rlim_t(1) << 30);
        const rlimit room { limit, limit };
        if (setrlimit(RLIMIT_AS, &room) != 0)
            std::_Exit(2);
        try {
            std::_Exit(LeadFileImportService::readData(bytes).empty() ? 0 : 3);
        } catch (const std::bad_alloc&) {
            std::_Exit(4);
        }
    };
    EXPECT_EXIT(readWithLittleRoom(), ::testing::ExitedWithCode(0), "");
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
