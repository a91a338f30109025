#include "services/Leads/LeadFileImportService.h"

#include "services/Leads/KnownHosts.h"
#include "services/TextLines.h"

#include <QFile>
#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>

namespace zd::LeadFileImportService {

namespace {

    QString messageFor(ImportError::Kind kind)
    {
        switch (kind) {
        case ImportError::Kind::Empty:
            return QStringLiteral("Файл пуст.");
        case ImportError::Kind::InvalidEncoding:
            return QStringLiteral("Файл должен быть в UTF-8 или Windows-1251.");
        case ImportError::Kind::MissingContacts:
            return QStringLiteral("Не найдены колонки email или instagram.");
        }
        return {};
    }

    // The one byte that Windows-1251 leaves undefined. ICU maps it to the C1 control U+0098
    // instead of failing, so it is refused here: a file holding it is in neither encoding.
    constexpr char windows1251Undefined = '\x98';

    QString decodeText(const QByteArray& bytes)
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;

        QStringDecoder windows1251("windows-1251", QStringDecoder::Flag::Stateless);
        if (!windows1251.isValid() || bytes.contains(windows1251Undefined))
            throw ImportError(ImportError::Kind::InvalidEncoding);
        text = windows1251.decode(bytes);
        if (windows1251.hasError())
            throw ImportError(ImportError::Kind::InvalidEncoding);
        return text;
    }

    bool isBlank(QStringView line)
    {
        for (QChar c : line) {
            if (!c.isSpace())
                return false;
        }
        return true;
    }

    bool isAscii(QStringView text)
    {
        for (QChar c : text) {
            if (c.unicode() >= 0x80)
                return false;
        }
        return true;
    }

    constexpr char16_t asciiLower(char16_t c)
    {
        return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }

    // The text in lower case. Most cells are plain ASCII, which is lowered in the one copy that
    // has to be made anyway; the rest goes through the full Unicode rules.
    QString lowerCased(QStringView text)
    {
        if (text.isEmpty())
            return {};
        QString lower(text.size(), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(lower.data());
        for (QChar c : text) {
            if (c.unicode() >= 0x80)
                return text.toString().toLower();
            *out++ = asciiLower(c.unicode());
        }
        return lower;
    }

    // Answers "does the text, in lower case, contain this lower-case needle?" without lowering
    // (and allocating) when the text is plain ASCII, as most cells are.
    class LowerCaseText {
    public:
        explicit LowerCaseText(QStringView text)
            : text_(text)
            , ascii_(isAscii(text))
        {
            if (!ascii_) {
                lowered_ = lowerCased(text);
                text_ = lowered_;
            }
        }

        bool contains(QStringView lowerNeedle) const
        {
            return ascii_ ? asciiContains(lowerNeedle) : text_.contains(lowerNeedle);
        }

    private:
        bool asciiContains(QStringView needle) const
        {
            const qsizetype last = text_.size() - needle.size();
            for (qsizetype at = 0; at <= last; ++at) {
                qsizetype i = 0;
                while (i < needle.size() && asciiLower(text_[at + i].unicode()) == needle[i].unicode())
                    ++i;
                if (i == needle.size())
                    return true;
            }
            return false;
        }

        QStringView text_;
        QString lowered_;
        bool ascii_;
    };

    char16_t delimiterOf(QStringView header)
    {
        if (header.count(u',') < header.count(u';'))
            return u';';
        return header.contains(u'\t') ? u'\t' : u',';
    }

    constexpr bool mayEndPiece(char16_t c, char16_t delimiter)
    {
        // Everything up to carriage return, so that the line breaks 0x0A...0x0D are among them.
        return c == u'"' || c == delimiter || c <= 0x0D || c == 0x85 || (c & 0xFFFE) == 0x2028;
    }

    // The position of the next character that may end a piece of a field: a quote, the
    // delimiter or a line break (and, harmlessly, other control characters). Eight characters
    // at a time where the processor allows, since cells are long runs of ordinary text.
    [[gnu::always_inline]] inline qsizetype nextCandidate(const char16_t* data, qsizetype i, qsizetype size,
                                                          char16_t delimiter)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi16(u'"');
        const __m128i delimiters = _mm_set1_epi16(static_cast<short>(delimiter));
        const __m128i carriageReturn = _mm_set1_epi16(0x0D);
        const __m128i nextLine = _mm_set1_epi16(0x85);
        const __m128i separators = _mm_set1_epi16(0x2028); // with 0x2029, once the low bit is masked
        const __m128i lowBitMask = _mm_set1_epi16(static_cast<short>(0xFFFE));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= size; i += 8) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, delimiters));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_subs_epu16(chunk, carriageReturn), zero));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(chunk, nextLine));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_and_si128(chunk, lowBitMask), separators));
            if (const int mask = _mm_movemask_epi8(hit))
                return i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
#endif
        for (; i < size; ++i) {
            if (mayEndPiece(data[i], delimiter))
                return i;
        }
        return size;
    }

    // Splits lines into fields. A double quote toggles quoting and is dropped; a delimiter
    // inside quotes belongs to the field; a line break ends the line, quoted or not. Fields are
    // views into the text wherever the quotes leave them contiguous, so that a large file does
    // not cost an allocation per cell, and a line is split in the same pass that finds its end.
    class LineParser {
    public:
        explicit LineParser(QStringView text)
            : text_(text)
        {
        }

        // Splits the line that starts at `from`; returns where it ends (its line break, or the
        // end of the text). fields() holds the result until the next call.
        qsizetype parse(qsizetype from, char16_t delimiter)
        {
            fields_.clear();
            storage_.clear();
            startField();
            bool quoted = false;
            const char16_t* const data = text_.utf16();
            const qsizetype size = text_.size();
            qsizetype pieceStart = from;
            qsizetype i = nextCandidate(data, from, size, delimiter);
            for (; i < size; i = nextCandidate(data, i + 1, size, delimiter)) {
                const char16_t c = data[i];
                if (c == u'"') {
                    addPiece(pieceStart, i);
                    pieceStart = i + 1;
                    quoted = !quoted;
                } else if (c == delimiter && !quoted) {
                    addPiece(pieceStart, i);
                    finishField();
                    startField();
                    pieceStart = i + 1;
                } else if (TextLines::isLineBreak(c)) {
                    break;
                }
            }
            addPiece(pieceStart, i);
            finishField();
            return i;
        }

        const std::vector<QStringView>& fields() const { return fields_; }

    private:
        void startField()
        {
            view_ = {};
            buffered_ = false;
        }

        void addPiece(qsizetype from, qsizetype to)
        {
            if (to <= from)
                return;
            const QStringView piece = text_.sliced(from, to - from);
            if (view_.isEmpty() && !buffered_) {
                view_ = piece;
                return;
            }
            if (!buffered_) {
                buffer_ = view_.toString();
                buffered_ = true;
            }
            buffer_.append(piece);
        }

        void finishField()
        {
            if (!buffered_) {
                fields_.push_back(view_);
                return;
            }
            // A moved QString keeps its character buffer, so earlier views stay valid.
            storage_.push_back(std::move(buffer_));
            buffer_ = QString();
            fields_.push_back(storage_.back());
        }

        QStringView text_;
        std::vector<QStringView> fields_;
        std::vector<QString> storage_;
        QStringView view_;
        QString buffer_;
        bool buffered_ = false;
    };

    qsizetype lineEnd(QStringView text, qsizetype from)
    {
        while (from < text.size() && !TextLines::isLineBreak(text[from].unicode()))
            ++from;
        return from;
    }

    // Every line feed starts a line, whatever the encoding: room for the rows at once, since
    // growing a large result copies it and touches fresh memory again.
    size_t lineFeedCount(const QByteArray& bytes)
    {
        size_t count = 0;
        const char* at = bytes.constData();
        const char* const end = at + bytes.size();
        while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at)))) {
            ++count;
            ++at;
        }
        return count;
    }

    QString normalizedHeader(QStringView cell)
    {
        QString name = lowerCased(cell.trimmed());
        name.remove(QLatin1Char('_'));
        name.remove(QLatin1Char(' '));
        return name;
    }

    struct Columns {
        std::optional<size_t> name, email, instagram, type, tags, country;
    };

    Columns findColumns(const std::vector<QString>& headers)
    {
        const auto index = [&](std::initializer_list<const char*> aliases) -> std::optional<size_t> {
            for (size_t i = 0; i < headers.size(); ++i) {
                for (const char* alias : aliases) {
                    if (headers[i] == QString::fromUtf8(alias))
                        return i;
                }
            }
            return std::nullopt;
        };
        Columns columns;
        columns.name = index({ "name", "имя", "artist", "username", "ник" });
        columns.email = index({ "email", "e-mail", "почта" });
        columns.instagram = index({ "instagram", "insta", "ig", "инстаграм" });
        columns.type = index({ "type", "тип", "role", "роль" });
        columns.tags = index({ "tags", "теги", "tag" });
        columns.country = index({ "country", "страна", "location", "локация" });
        return columns;
    }

    // QChar::isSpace, without its table look-up for the letters that start and end most cells:
    // below U+1680 only U+0085 and U+00A0 are spaces beyond ASCII.
    constexpr bool isWhiteSpace(char16_t c)
    {
        if (c < 0x80)
            return c == u' ' || (c >= 0x09 && c <= 0x0D);
        return c == 0x85 || c == 0xA0 || (c >= 0x1680 && QChar::isSpace(c));
    }

    // White space and line breaks off both ends; inline, as it runs on every cell.
    QStringView trimmedCell(QStringView cell)
    {
        while (!cell.isEmpty() && isWhiteSpace(cell.front().unicode()))
            cell = cell.sliced(1);
        while (!cell.isEmpty() && isWhiteSpace(cell.back().unicode()))
            cell.chop(1);
        return cell;
    }

    QStringView valueAt(const std::vector<QStringView>& fields, std::optional<size_t> column)
    {
        if (!column || *column >= fields.size())
            return {};
        return trimmedCell(fields[*column]);
    }

    // One allocation of the exact size: this runs for most rows of a file.
    QString joined(QStringView head, QStringView tail)
    {
        QString text(head.size() + tail.size(), Qt::Uninitialized);
        QChar* out = std::copy(head.begin(), head.end(), text.data());
        std::copy(tail.begin(), tail.end(), out);
        return text;
    }

    QString instagramProfileAddress(QStringView handle)
    {
        static const QString prefix = QStringLiteral("https://%1/").arg(QLatin1String(KnownHosts::instagramProfile));
        return joined(prefix, handle);
    }

    QStringView trimmedOfAt(QStringView text)
    {
        while (!text.isEmpty() && text.front() == u'@')
            text = text.sliced(1);
        while (!text.isEmpty() && text.back() == u'@')
            text.chop(1);
        return text;
    }

    // A handle, a profile address with or without its scheme, or nothing -> a profile link or "".
    QString normalizeInstagram(QStringView cell)
    {
        const QStringView text = trimmedCell(cell);
        if (text.isEmpty())
            return {};
        static const QString domain = QString::fromLatin1(KnownHosts::instagramWebDomain);
        if (LowerCaseText(text).contains(domain)) {
            if (text.startsWith(u"http"))
                return text.toString();
            return joined(u"https://", text);
        }
        const QStringView handle = trimmedOfAt(text);
        // A cell of only "@" names nobody; a link to the site's front page would be a bogus lead.
        if (handle.isEmpty())
            return {};
        return instagramProfileAddress(handle);
    }

    DiscoveredLeadType typeOf(QStringView cell)
    {
        if (cell.isEmpty())
            return DiscoveredLeadType::Artist;
        const LowerCaseText lower(cell);
        if (lower.contains(u"prod") || lower.contains(u"бит"))
            return DiscoveredLeadType::Producer;
        if (lower.contains(u"rap"))
            return DiscoveredLeadType::Rapper;
        if (lower.contains(u"sing"))
            return DiscoveredLeadType::Singer;
        return DiscoveredLeadType::Artist;
    }

    QStringView firstPiece(QStringView text, QChar separator)
    {
        for (QStringView piece : text.tokenize(separator, Qt::SkipEmptyParts))
            return piece;
        return {};
    }

    QStringView lastPiece(QStringView text, QChar separator)
    {
        QStringView last;
        for (QStringView piece : text.tokenize(separator, Qt::SkipEmptyParts))
            last = piece;
        return last;
    }

    QString derivedName(const QString& email, const QString& instagram)
    {
        QStringView name = firstPiece(email, u'@');
        if (name.isEmpty())
            name = lastPiece(instagram, u'/');
        if (name.isEmpty())
            return QStringLiteral("Без имени");
        return name.toString();
    }

    // Tags and countries repeat from row to row: rows share one copy of each of the first few
    // values seen, which saves an allocation per cell and the memory of a large file.
    class SharedValues {
    public:
        QString value(QStringView text)
        {
            if (text.isEmpty())
                return {};
            for (const QString& known : known_) {
                if (known == text)
                    return known;
            }
            QString copy = text.toString();
            if (known_.size() < capacity)
                known_.push_back(copy);
            return copy;
        }

    private:
        static constexpr size_t capacity = 16;
        std::vector<QString> known_;
    };

    struct RowBuilder {
        Columns columns;
        SharedValues tags;
        SharedValues countries;

        // Appends the row of one line's fields, unless it holds no way of contact.
        void append(const std::vector<QStringView>& fields, std::vector<ImportedLeadRow>& rows);
    };

    void RowBuilder::append(const std::vector<QStringView>& fields, std::vector<ImportedLeadRow>& rows)
    {
        QString email = lowerCased(valueAt(fields, columns.email));
        QString instagram = normalizeInstagram(valueAt(fields, columns.instagram));
        if (email.isEmpty() && instagram.isEmpty())
            return;
        ImportedLeadRow& row = rows.emplace_back();
        row.type = typeOf(valueAt(fields, columns.type));
        const QStringView name = valueAt(fields, columns.name);
        row.name = name.isEmpty() ? derivedName(email, instagram) : name.toString();
        row.email = std::move(email);
        row.instagram = std::move(instagram);
        row.tags = tags.value(valueAt(fields, columns.tags));
        row.country = countries.value(valueAt(fields, columns.country));
    }

} // namespace

ImportError::ImportError(Kind kind)
    : Error(messageFor(kind))
    , kind_(kind)
{
}

std::vector<ImportedLeadRow> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(file.errorString());
    return readData(bytes);
}

std::vector<ImportedLeadRow> readData(const QByteArray& bytes)
{
    const QString text = decodeText(bytes);
    const qsizetype size = text.size();

    // The header is the first line that holds something other than white space.
    qsizetype from = 0;
    qsizetype end = lineEnd(text, from);
    while (isBlank(QStringView(text).sliced(from, end - from))) {
        if (end == size)
            throw ImportError(ImportError::Kind::Empty);
        from = end + 1;
        end = lineEnd(text, from);
    }
    const char16_t delimiter = delimiterOf(QStringView(text).sliced(from, end - from));
    LineParser parser(text);
    parser.parse(from, delimiter);
    std::vector<QString> headers;
    for (QStringView cell : parser.fields())
        headers.push_back(normalizedHeader(cell));
    RowBuilder builder { findColumns(headers), {}, {} };
    if (!builder.columns.email && !builder.columns.instagram)
        throw ImportError(ImportError::Kind::MissingContacts);

    // Blank lines need no test of their own: they hold neither an e-mail nor an Instagram.
    std::vector<ImportedLeadRow> rows;
    rows.reserve(lineFeedCount(bytes) + 1);
    while (end < size) {
        end = parser.parse(end + 1, delimiter);
        builder.append(parser.fields(), rows);
    }
    return rows;
}

} // namespace zd::LeadFileImportService
