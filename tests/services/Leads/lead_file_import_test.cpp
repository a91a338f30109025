#include "services/Leads/LeadFileImportService.h"

#include "support/OddFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <variant>
#include <new>

namespace zd {

// Rows in a failure message as a reader of the test wants them, not as bytes.
void PrintTo(const ImportedLeadRow& row, std::ostream* out)
{
    *out << '{' << row.name.toStdString() << " | " << row.email.toStdString() << " | " << row.instagram.toStdString()
         << " | " << rawValue(row.type).toStdString() << " | " << row.tags.toStdString() << " | "
         << row.country.toStdString() << '}';
}

} // namespace zd

namespace std {

// A reading in a failure message: its rows, or its error.
void PrintTo(const variant<vector<zd::ImportedLeadRow>, QString>& reading, ostream* out)
{
    if (const auto* error = get_if<QString>(&reading)) {
        *out << "error: " << error->toStdString();
        return;
    }
    for (const auto& row : get<0>(reading)) {
        zd::PrintTo(row, out);
        *out << '\n';
    }
}

} // namespace std

using namespace zd;
using LeadFileImportService::FileReadError;
using LeadFileImportService::ImportError;

namespace {

// Windows down to a single byte: a UTF-8 character, a quoted cell or a record cut by a window's end.
const qsizetype smallWindows[] = { 1, 2, 3, 7, 64 };

// The rows a file gives, or the message of the error it gives.
using Reading = std::variant<std::vector<ImportedLeadRow>, QString>;

Reading readInWindows(const QByteArray& bytes, qsizetype window)
{
    std::vector<ImportedLeadRow> rows;
    try {
        LeadFileImportService::readData(bytes, [&rows](ImportedLeadRow&& row) { rows.push_back(std::move(row)); }, window);
    } catch (const ImportError& error) {
        return error.message();
    }
    return rows;
}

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

    // The rows of the file, which must be the same however small the windows its text is read in.
    std::vector<ImportedLeadRow> read(const QByteArray& bytes)
    {
        auto rows = LeadFileImportService::read(write(bytes));
        for (const qsizetype window : smallWindows) {
            SCOPED_TRACE(window);
            EXPECT_EQ(readInWindows(bytes, window), Reading { rows });
        }
        return rows;
    }

    // A file and the rows it must give, in a table of cases.
    struct FileCase {
        const char* label;
        QByteArray file;
        std::vector<ImportedLeadRow> expected;
    };

    void expectRows(std::initializer_list<FileCase> cases)
    {
        for (const FileCase& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(read(c.file), c.expected);
        }
    }

    QString errorOf(const QByteArray& bytes)
    {
        try {
            read(bytes);
        } catch (const ImportError& error) {
            for (const qsizetype window : smallWindows)
                EXPECT_EQ(readInWindows(bytes, window), Reading { error.message() }) << window;
            return error.message();
        }
        return QStringLiteral("no error");
    }

    QTemporaryDir dir_;
    int count_ = 0;
};

// The bytes of a literal, NUL bytes included.
template <size_t size>
QByteArray bytes(const char (&literal)[size])
{
    return QByteArray(literal, size - 1);
}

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errorOf(c.file), QStringLiteral("Файл должен быть в UTF-8 или Windows-1251."));
    }
}

// The bytes that decide the encoding, at the edges of UTF-8: a file is UTF-8 only when every
// character is one Qt's decoder takes; otherwise its name reads as Windows-1251.
TEST_F(LeadFileImport, TheEncodingIsDecidedAtTheEdgesOfUtf8)
{
    const struct {
        const char* label;
        QByteArray name;
        bool utf8;
    } cases[] = {
        { "two, three and four bytes", "\xD0\x90\xE2\x82\xAC\xF0\x9F\x8E\xB5", true },
        { "the last code point", "\xF4\x8F\xBF\xBF", true },
        { "a noncharacter", "\xEF\xBF\xBE", true },
        { "an overlong slash", "\xC0\xAF", false },
        { "an overlong three-byte form", "\xE0\x80\xAF", false },
        { "an encoded surrogate", "\xED\xA0\x80", false },
        { "past the last code point", "\xF4\x90\x80\x80", false },
        { "a lone continuation byte", "\xBF", false },
        { "a character cut short", "\xD0", false },
        { "a five-byte form", "\xF8\x88\x80\x80\x80", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cut short at the end of the file too, where no line break follows it.
        for (const QByteArray& end : { QByteArray("\n"), QByteArray() }) {
            const QByteArray file = "email;name\nann@x.io;" + c.name + end;
            QStringDecoder decoder = c.utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("windows-1251");
            const QByteArray name = QString(decoder.decode(c.name)).toUtf8();
            EXPECT_EQ(read(file), std::vector<ImportedLeadRow> { row(name.constData(), "ann@x.io", "") });
        }
    }
}

// A NUL byte here and there (a damaged export, a tool that pads a cell) is no sign of UTF-16:
// it is dropped and the rest of the file is read as usual.
TEST_F(LeadFileImport, AStrayNulByteIsDropped)
{
    expectRows({
        { "on a line of its own", bytes("email\nann@x.io\n\0\nbob@x.io\n"),
          { row("ann", "ann@x.io", ""), row("bob", "bob@x.io", "") } },
        { "inside a cell", bytes("email;name\nan\0n@x.io;Ann\0\0\n"), { row("Ann", "ann@x.io", "") } },
        { "in a Windows-1251 file", bytes("email;name\nann@x.io;\xC0\xED\0\xED\xE0\n"),
          { row("Анна", "ann@x.io", "") } },
    });
}

TEST_F(LeadFileImport, HeaderOnlyGivesNoRows)
{
    EXPECT_TRUE(read("Name,Email\n\n").empty());
}

// Every kind of path a user can pick. A regular file is read, also behind a link the user keeps it
// behind; anything else is refused at once with what it is, in Russian, never read: a link to
// /dev/zero reads no size and was read without end, a FIFO with no writer held the reading (and
// the program's end) for ever. A file that grows past the bound after its size was checked stops
// at the bound.
TEST_F(LeadFileImport, EveryKindOfFileTheUserCanPick)
{
    const QDir dir(dir_.path());
    const QString regular = write("email\na@x.io\n");
    const QString failure = QStringLiteral("Не удалось прочитать файл «%1»: %2");
    const QString tooLarge = QStringLiteral("Файл больше 128 МБ: его строки не поместятся в памяти. Разделите файл на части.");
    ASSERT_TRUE(test::makeLink(dir.filePath("link.csv"), regular));
    ASSERT_TRUE(test::makeLink(dir.filePath("zero.csv"), "/dev/zero"));
    ASSERT_TRUE(test::makeFifo(dir.filePath("pipe.csv")));
    ASSERT_TRUE(test::makeSocketEntry(dir.filePath("socket.csv")));
    ASSERT_TRUE(dir.mkdir("folder.csv"));
    const QString unreadable = write("email\nb@x.io\n");
    const QString growing = write("email\nc@x.io\n");
    const struct {
        const char* kind;
        QString path;
        QString outcome;  // the rows' e-mails, or the message
        std::function<std::shared_ptr<void>()> meanwhile = [] { return nullptr; };
    } cases[] = {
        { "a regular file", regular, "a@x.io" },
        { "a link to a regular file, picked on purpose", dir.filePath("link.csv"), "a@x.io" },
        { "a link to a device", dir.filePath("zero.csv"), failure.arg("zero.csv", "это не обычный файл, а устройство") },
        { "a device", "/dev/zero", failure.arg("zero", "это не обычный файл, а устройство") },
        { "a FIFO without a writer", dir.filePath("pipe.csv"), failure.arg("pipe.csv", "это не обычный файл, а канал (FIFO)"),
          [&] { return std::make_shared<test::FifoWriterLater>(dir.filePath("pipe.csv"), 5000); } },
        { "a socket", dir.filePath("socket.csv"), failure.arg("socket.csv", "это не обычный файл, а сокет") },
        { "a folder", dir.filePath("folder.csv"), failure.arg("folder.csv", "это не обычный файл, а папка") },
        { "a file that grows past the bound as it is read", growing, tooLarge,
          [&] { return std::make_shared<test::GrowsWhenRead>(growing, LeadFileImportService::maxFileBytes + 2); } },
        { "an unreadable file", unreadable, failure.arg(QFileInfo(unreadable).fileName(), "нет прав на чтение"),
          [&] { return std::make_shared<test::Unreadable>(unreadable); } },
        { "a file gone since it was picked", dir.filePath("gone.csv"), failure.arg("gone.csv", "файл или папка не найдены") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        QString outcome;
        {
            const std::shared_ptr<void> meanwhile = c.meanwhile();
            try {
                QStringList emails;
                for (const ImportedLeadRow& row : LeadFileImportService::read(c.path))
                    emails << row.email;
                outcome = emails.join(',');
            } catch (const zd::Error& error) {
                outcome = error.message();
            }
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// A file whose rows would not fit in memory as records is refused before a byte of it is read,
// with a reason that names the limit; a file of the limit itself is read (here, its NULs make it
// no text). The files are sparse: they take no room on the disk.
TEST_F(LeadFileImport, AFileTooLargeForItsRecordsToFitIsRefusedBeforeItIsRead)
{
    const auto sizedFile = [this](qint64 size) {
        const QString path = write("email\na@x.io\n");
        EXPECT_TRUE(QFile::resize(path, size));
        return path;
    };
    try {
        LeadFileImportService::read(sizedFile(LeadFileImportService::maxFileBytes + 1));
        FAIL() << "no error";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::TooLarge);
        EXPECT_EQ(error.message(), QStringLiteral("Файл больше 128 МБ: его строки не поместятся в памяти. Разделите файл на части."));
    }
    try {
        LeadFileImportService::read(sizedFile(LeadFileImportService::maxFileBytes));
        FAIL() << "no error";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::InvalidEncoding);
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
                   "\"a\"\"b\",ab@x.io\n"),
              std::vector<ImportedLeadRow>({
                  row("Doe, John", "john@x.io", "", DiscoveredLeadType::Artist, "trap, drill", "US"),
                  row("a\"b", "ab@x.io", ""),
              }));
}

// A quote opens a quoted cell only at the start of a cell; anywhere else it is a character of
// the cell, as in 12" vinyl. Such a quote once opened a cell that ran on to the next quote of the
// file and took every row on the way into it.
TEST_F(LeadFileImport, AQuoteInsideACellIsACharacter)
{
    expectRows({
        { "inches, then a quoted cell further down",
          "name;email;notes\nA;a@x.io;12\" vinyl\nB;b@x.io;ok\nC;c@x.io;ok\n\"D\";d@x.io;ok\n",
          { row("A", "a@x.io", ""), row("B", "b@x.io", ""), row("C", "c@x.io", ""), row("D", "d@x.io", "") } },
        { "kept in the cell", "name;email;tags\nA;a@x.io;12\" vinyl\nB;b@x.io;7\"\n",
          { row("A", "a@x.io", "", DiscoveredLeadType::Artist, "12\" vinyl"),
            row("B", "b@x.io", "", DiscoveredLeadType::Artist, "7\"") } },
        { "two in one cell", "name,email,tags\nx\"y\"z,q@x.io,a\"\n",
          { row("x\"y\"z", "q@x.io", "", DiscoveredLeadType::Artist, "a\"") } },
        { "a doubled quote inside a quoted cell", "name,email,tags\nA,a@x.io,\"12\"\" vinyl, black\"\n",
          { row("A", "a@x.io", "", DiscoveredLeadType::Artist, "12\" vinyl, black") } },
        { "spaces before the opening and after the closing quote", "name, email, tags\nA, a@x.io, \"trap, drill\" \n",
          { row("A", "a@x.io", "", DiscoveredLeadType::Artist, "trap, drill") } },
        // Closed, but not where the cell ends: written as it stands.
        { "a quoted word at the start", "name,email\n\"Big\" Sean,big@x.io\n", { row("\"Big\" Sean", "big@x.io", "") } },
    });
}

// A cell that opens with a quote that is never closed is read as it stands, up to the end of
// its line: it must not take the following rows with it, even when a later row holds quotes.
TEST_F(LeadFileImport, AQuotedCellNeverClosedEndsWithItsLine)
{
    expectRows({
        { "no other quote", "tags;email\n\"12 vinyl;a@x.io\nB;b@x.io\n",
          { row("a", "a@x.io", "", DiscoveredLeadType::Artist, "\"12 vinyl"), row("b", "b@x.io", "", DiscoveredLeadType::Artist, "B") } },
        { "a quoted cell further down", "name;email\n\"Ann;ann@x.io\nBob;bob@x.io\n\"Cy\";cy@x.io\n",
          { row("\"Ann", "ann@x.io", ""), row("Bob", "bob@x.io", ""), row("Cy", "cy@x.io", "") } },
        { "in the last row", "name;email\nAnn;ann@x.io\n\"Bob;bob@x.io", { row("Ann", "ann@x.io", ""), row("\"Bob", "bob@x.io", "") } },
        { "in the header", "\"name;email\nAnn;ann@x.io\n", { row("ann", "ann@x.io", "") } },
    });
}

// A cell that opens with a quote and, rows later, a cell that ends in an inch mark: read as one
// quoted cell, they made a record of other width than the header and swallowed the rows between.
// A quoted cell that would give such a record is no cell: its lines are read as rows.
TEST_F(LeadFileImport, AQuoteClosedRowsLaterInAnotherWidthIsNoCell)
{
    const auto mike = row("\"Big Mike", "mike@x.io", "", DiscoveredLeadType::Rapper);
    const auto ann = row("Ann", "ann@x.io", "", DiscoveredLeadType::Singer);
    const auto bob = row("Bob", "bob@x.io", "", DiscoveredLeadType::Rapper);
    const auto cat = row("Cat", "cat@x.io", "", DiscoveredLeadType::Rapper);
    expectRows({
        { "the inch mark ending its line",
          "name;email;type;notes\n\"Big Mike;mike@x.io;rap;a\nAnn;ann@x.io;singer;b\nBob;bob@x.io;rap;c\n"
          "Cat;cat@x.io;rap;vinyl 12\"\n",
          { mike, ann, bob, cat } },
        { "the inch mark before a delimiter",
          "name;email;notes;type\n\"Big Mike;mike@x.io;a;rap\nAnn;ann@x.io;b;singer\nBob;bob@x.io;c;rap\n"
          "Cat;cat@x.io;vinyl 12\";rap\n",
          { mike, ann, bob, cat } },
        { "the opening cell in the middle of its row",
          "email,name,notes,type\nmike@x.io,\"Big Mike,a,rap\nann@x.io,Ann,b,singer\nbob@x.io,Bob,c,rap\n"
          "cat@x.io,Cat,vinyl 12\",rap\n",
          { mike, ann, bob, cat } },
        { "in a file with Windows line ends",
          "name;email;type;notes\r\n\"Big Mike;mike@x.io;rap;a\r\nAnn;ann@x.io;singer;b\r\nCat;cat@x.io;rap;12\"\r\n",
          { mike, ann, cat } },
        // A cell over lines that leaves its record as wide as the header is a cell, as ever.
        { "a bio over lines in a full row",
          "name;email;type;notes\nAnn;ann@x.io;singer;\"Bookings:\nvinyl 12\"\"\"\nBob;bob@x.io;rap;c\n",
          { ann, bob } },
    });
}

QByteArray leadFile(int rows, const std::map<int, const char*>& notes)
{
    QByteArray file("name;email;notes\n");
    for (int i = 1; i <= rows; ++i) {
        const auto note = notes.find(i);
        file += "\"Artist " + QByteArray::number(i) + "\";artist" + QByteArray::number(i) + "@x.io;"
            + (note == notes.end() ? "ok" : note->second) + "\n";
    }
    return file;
}

TEST_F(LeadFileImport, EveryRowOfALargeFileWithInchMarks)
{
    const struct {
        const char* label;
        QByteArray file;
        size_t rows;
    } cases[] = {
        { "1,000 rows, 12\" in row 2", leadFile(1000, { { 2, "12\" vinyl" } }), 1000 },
        { "100 rows, 12\" in row 2 and 7\" in row 99", leadFile(100, { { 2, "12\" vinyl" }, { 99, "7\" single" } }), 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto rows = read(c.file);
        ASSERT_EQ(rows.size(), c.rows);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].email, QStringLiteral("artist%1@x.io").arg(i + 1));
    }
}

// Files joined one after another repeat their header line; it is no lead whose e-mail is "email".
TEST_F(LeadFileImport, ARowEqualToTheHeaderIsSkipped)
{
    const struct {
        const char* label;
        const char* file;
    } cases[] = {
        { "as written", "name;email\nA;a@x.io\nname;email\nB;b@x.io\n" },
        { "in other letter case, with spaces", "Name;Email\nA;a@x.io\nNAME ; email \nB;b@x.io\n" },
        { "quoted", "name,email\nA,a@x.io\n\"name\",\"email\"\nB,b@x.io\n" },
        { "with a trailing delimiter", "name;email\nA;a@x.io\nname;email;\nB;b@x.io\n" },
        { "the second file with its byte-order mark", "name;email\r\nA;a@x.io\r\n\xEF\xBB\xBFname;email\r\nB;b@x.io\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read(c.file), std::vector<ImportedLeadRow>({ row("A", "a@x.io", ""), row("B", "b@x.io", "") }));
    }
    // A row that only shares some of the header's cells is a lead.
    EXPECT_EQ(read("name;email\nname;a@x.io\n"), std::vector<ImportedLeadRow> { row("name", "a@x.io", "") });
}

// Spreadsheets quote a cell that holds a line break and write the break inside the quotes.
TEST_F(LeadFileImport, LineBreaksInsideQuotesBelongToTheCell)
{
    expectRows({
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
        { "a quote inside a cell", "name,email\nAnn \"The Voice,ann@x.io\nBob,bob@x.io\n",
          { row("Ann \"The Voice", "ann@x.io", ""), row("Bob", "bob@x.io", "") } },
    });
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

// Files made of the characters the reader decides on (delimiters, quotes, spaces, line breaks of
// every kind, a character of two and one of three bytes, a byte-order mark, NUL, also inside a
// character, a byte that is no UTF-8) give the same rows, or the same error, in windows of any size as in one.
TEST(LeadFileImportWindows, AnyFileReadsTheSameInWindowsOfAnySize)
{
    const std::vector<QByteArray> headers = { "name;email;notes\n", "email,name\n", "\"name\";email;type\n",
                                              "\n \nemail\tinstagram\n", "\xEF\xBB\xBF" "email;tags\n" };
    const std::vector<QByteArray> pieces = { "a", "b", "@x.io", "@", ".", "ig", ";", ",", "\t", "\"", "\"\"", " ",
                                             "\n", "\r\n", "\r", "\xE2\x80\xA8", "\xD0\xB6", "\xE2\x82\xAC",
                                             "\xEF\xBB\xBF", QByteArray("\xD0\0\xB6", 3), "12\"", "ann@x.io" };
    std::mt19937 random(20261216);
    for (int file = 0; file < 400; ++file) {
        QByteArray bytes = headers[random() % headers.size()];
        const int length = 20 + int(random() % 200);
        for (int i = 0; i < length; ++i)
            bytes += (random() % 9 == 0) ? QByteArray(1, '\0') : pieces[random() % pieces.size()];
        if (file % 10 == 0)
            bytes.insert(qsizetype(random() % bytes.size()), '\xE0'); // Windows-1251 then
        SCOPED_TRACE(bytes.toStdString());
        const Reading whole = readInWindows(bytes, bytes.size() + 1);
        for (const qsizetype window : smallWindows)
            ASSERT_EQ(readInWindows(bytes, window), whole) << "window " << window;
    }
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

namespace {

QStringList emailsOf(const std::vector<ImportedLeadRow>& rows)
{
    QStringList emails;
    for (const auto& r : rows)
        emails.append(r.email);
    return emails;
}

} // namespace

// An unquoted cell ends at its first delimiter or line break wherever in the cell it falls (the
// reader tests several characters at a time), and at nothing that merely lies near one in value.
TEST_F(LeadFileImport, AnUnquotedCellEndsAtItsFirstEndWhereverItFalls)
{
    const char16_t lineBreaks[] = { u'\n', u'\v', u'\f', u'\r', 0x85, 0x2028, 0x2029 };
    const char16_t nearMisses[] = { 0x08, 0x0E, 0x84, 0x86, 0x2027, 0x202A, 0x20A8, 0x1028, 0xA028 };
    for (int length = 0; length < 20; ++length) {
        const QString cell(length, u'a');
        SCOPED_TRACE(length);
        for (const char16_t end : lineBreaks) {
            SCOPED_TRACE(int(end));
            const QString text = QStringLiteral("email\n") + cell + QChar(end) + QStringLiteral("z@x.io\n");
            QStringList expected = { cell, QStringLiteral("z@x.io") };
            expected.removeAll(QString());
            EXPECT_EQ(emailsOf(read(text.toUtf8())), expected);
        }
        for (const char16_t other : nearMisses) {
            SCOPED_TRACE(int(other));
            const QString whole = cell + QChar(other) + QStringLiteral("z@x.io");
            EXPECT_EQ(emailsOf(read((QStringLiteral("email\n") + whole).toUtf8())), QStringList { whole });
        }
        for (const char16_t delimiter : { u',', u';', u'\t' }) {
            SCOPED_TRACE(int(delimiter));
            const QString text = QStringLiteral("email%1name\n%2%1z@x.io").arg(QChar(delimiter), cell);
            const auto rows = read(text.toUtf8());
            EXPECT_EQ(emailsOf(rows), length == 0 ? QStringList() : QStringList { cell });
        }
    }
}
