#include "services/Leads/LeadFileImportService.h"

#include "platform/ArchiveReason.h"
#include "platform/FileSystem.h"
#include "platform/FileWorkStop.h"
#include "platform/RegularFile.h"
#include "services/Leads/KnownHosts.h"
#include "services/Leads/LeadIntelligence.h"
#include "services/TextLines.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QUrl>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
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
        case ImportError::Kind::TooLarge:
            return QStringLiteral("Файл больше %1: его строки не поместятся в памяти. Разделите файл на части.")
                .arg(Archive::Reason::sizeText(maxFileBytes));
        }
        return {};
    }

    // The one byte that Windows-1251 leaves undefined. ICU maps it to the C1 control U+0098
    // instead of failing, so it is refused here: a file holding it is in neither encoding.
    constexpr char windows1251Undefined = '\x98';

    // A spreadsheet's "Unicode text" is UTF-16: a byte-order mark, or a NUL byte beside every
    // ASCII character, so that most even or most odd positions hold one. Both other encodings
    // would take it, as text nobody can read.
    bool isWideText(QByteArrayView bytes, bool holdsNuls)
    {
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
            return true;
        if (!holdsNuls)
            return false;
        std::array<qsizetype, 2> nuls {};
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            if (bytes[at] == '\0')
                ++nuls[at % 2];
        }
        const qsizetype evenPositions = (bytes.size() + 1) / 2;
        const qsizetype oddPositions = bytes.size() / 2;
        return nuls[0] * 2 > evenPositions || nuls[1] * 2 > oddPositions;
    }

    // A NUL byte now and then (a damaged export, a tool that pads its cells) is no character of
    // a lead and no reason to refuse the rows around it.
    QByteArray withoutNuls(QByteArrayView bytes)
    {
        QByteArray kept = bytes.toByteArray();
        kept.removeIf([](char c) { return c == '\0'; });
        return kept;
    }

    enum class Encoding { Utf8, Windows1251 };

    constexpr bool isUtf8Continuation(char byte)
    {
        return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
    }

    // The file's bytes decoded a piece at a time, so that the whole file is never held as text
    // beside the records made of it. A piece of UTF-8 never ends inside a character.
    class Pieces {
    public:
        // `holdsNuls`: whether any byte of `bytes` is NUL, known once for the whole file.
        Pieces(QByteArrayView bytes, Encoding encoding, qsizetype pieceBytes, bool holdsNuls)
            : bytes_(bytes)
            , encoding_(encoding)
            , pieceBytes_(std::max<qsizetype>(1, pieceBytes))
            , holdsNuls_(holdsNuls)
        {
        }

        bool atEnd() const { return at_ == bytes_.size(); }

        // Decodes the next piece of about `size` bytes onto the end of `text`; `hasError()` tells
        // whether its bytes were not text of the encoding. The text's room is reused from window
        // to window, so that a large file costs no allocation of its size per megabyte.
        void appendTo(QString& text, qsizetype size)
        {
            const bool first = at_ == 0;
            QByteArray kept;
            const QByteArrayView piece = take(size, kept);
            if (encoding_ == Encoding::Windows1251) {
                append(windows1251_, piece, text);
                return;
            }
            // Only the file's own first byte-order mark is no character: a later one is kept, as
            // the whole file decoded at once keeps it.
            append(first ? utf8Start_ : utf8Rest_, piece, text);
        }

        // Goes past the next piece, only noting whether its bytes are text of the encoding. UTF-8
        // is checked in place, by simdjson's validator (it refuses exactly the bytes Qt's decoder
        // does, at a tenth of its time): decoding the whole file once only to learn its encoding
        // cost a third of the reading of its rows.
        void skip()
        {
            if (encoding_ != Encoding::Utf8) {
                QString discarded;
                appendTo(discarded, pieceBytes_);
                return;
            }
            QByteArray kept;
            const QByteArrayView piece = take(pieceBytes_, kept);
            error_ = error_ || !simdjson::validate_utf8(piece.data(), size_t(piece.size()));
        }

        bool hasError() const { return error_; }
        qsizetype pieceBytes() const { return pieceBytes_; }

    private:
        // The bytes of the next piece of about `size`, without its NUL bytes (kept in `kept` when
        // there were any).
        QByteArrayView take(qsizetype size, QByteArray& kept)
        {
            const qsizetype end = pieceEnd(at_ + std::max<qsizetype>(1, size));
            const QByteArrayView piece = bytes_.sliced(at_, end - at_);
            at_ = end;
            if (!holdsNuls_ || !piece.contains('\0'))
                return piece;
            kept = withoutNuls(piece);
            return kept;
        }

        // Where a piece that should end at `end` ends: before a byte that starts a character.
        // NUL bytes are dropped before decoding, so they neither start nor go on with one.
        qsizetype pieceEnd(qsizetype end) const
        {
            const qsizetype size = bytes_.size();
            if (end >= size || encoding_ != Encoding::Utf8)
                return std::min(end, size);
            const auto startsCharacter = [this](qsizetype at) {
                return bytes_[at] != '\0' && !isUtf8Continuation(bytes_[at]);
            };
            for (qsizetype at = end; at > at_; --at) {
                if (startsCharacter(at))
                    return at;
            }
            for (qsizetype at = end + 1; at < size; ++at) {
                if (startsCharacter(at))
                    return at;
            }
            return size;
        }

        void append(QStringDecoder& decoder, QByteArrayView piece, QString& text)
        {
            const qsizetype at = text.size();
            text.resize(at + decoder.requiredSpace(piece.size()));
            const QChar* const end = decoder.appendToBuffer(text.data() + at, piece);
            text.truncate(end - text.constData());
            error_ = error_ || decoder.hasError();
        }

        QByteArrayView bytes_;
        Encoding encoding_;
        qsizetype pieceBytes_;
        qsizetype at_ = 0;
        bool holdsNuls_;
        bool error_ = false;
        QStringDecoder utf8Start_ { QStringDecoder::Utf8, QStringDecoder::Flag::Stateless };
        QStringDecoder utf8Rest_ { QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom };
        QStringDecoder windows1251_ { "windows-1251", QStringDecoder::Flag::Stateless };
    };

    // Whether every byte of the file decodes in the encoding; the program's end, or the work
    // cancelled, is heard between the pieces.
    bool decodesWhole(QByteArrayView bytes, Encoding encoding, qsizetype pieceBytes, bool holdsNuls)
    {
        Pieces pieces(bytes, encoding, pieceBytes, holdsNuls);
        while (!pieces.atEnd() && !pieces.hasError()) {
            FileWork::stopIfAsked();
            pieces.skip();
        }
        return !pieces.hasError();
    }

    // The encoding is decided on the whole file before any of its rows is read: a file that
    // is UTF-8 for its first megabytes and not after them is read as Windows-1251 throughout.
    Encoding encodingOf(QByteArrayView file, qsizetype pieceBytes, bool holdsNuls)
    {
        if (isWideText(file, holdsNuls))
            throw ImportError(ImportError::Kind::InvalidEncoding);
        if (decodesWhole(file, Encoding::Utf8, pieceBytes, holdsNuls))
            return Encoding::Utf8;
        if (!QStringDecoder("windows-1251").isValid() || file.contains(windows1251Undefined)
            || !decodesWhole(file, Encoding::Windows1251, pieceBytes, holdsNuls))
            throw ImportError(ImportError::Kind::InvalidEncoding);
        return Encoding::Windows1251;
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

    // Answers "does the text, in lower case, contain this lower-case needle?" without lowering
    // (and allocating) when the text is plain ASCII, as most cells are.
    class LowerCaseText {
    public:
        explicit LowerCaseText(QStringView text)
            : text_(text)
            , ascii_(isAscii(text))
        {
            if (!ascii_) {
                lowered_ = LeadIntelligence::lowerCase(text);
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
                while (i < needle.size()
                       && LeadIntelligence::asciiLower(text_[at + i].unicode()) == needle[i].unicode())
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

    // The position of the first line break at or after `from`, or the end of the text.
    qsizetype lineEnd(QStringView text, qsizetype from)
    {
        const char16_t* const data = text.utf16();
        const qsizetype size = text.size();
        while (from < size && !TextLines::isLineBreak(data[from]))
            ++from;
        return from;
    }

    // The file's text a window at a time. Every window but the last ends with a line break, and
    // a window starts with the text of the record not yet read when the last one ran out.
    class TextWindows {
    public:
        TextWindows(QByteArrayView bytes, Encoding encoding, qsizetype pieceBytes, bool holdsNuls)
            : pieces_(bytes, encoding, pieceBytes, holdsNuls)
        {
            fill(0, pieces_.pieceBytes());
        }

        QStringView text() const { return QStringView(decoded_).first(end_); }
        bool isLast() const { return pieces_.atEnd() && end_ == decoded_.size(); }

        // The text from `from` on, with more of the file after it. A record that needs more than
        // a whole window (one quoted cell over many lines) gets twice as much each time, so that
        // it is read again only a few times.
        void advance(qsizetype from)
        {
            growth_ = from == 0 ? growth_ * 2 : 1;
            // Moved to the front in place: a QString cut at its front and then grown would move
            // to a new allocation.
            const qsizetype kept = decoded_.size() - from;
            std::memmove(decoded_.data(), decoded_.constData() + from, kept * sizeof(QChar));
            decoded_.truncate(kept);
            fill(end_ - from, pieces_.pieceBytes() * growth_);
        }

    private:
        // Decodes about `bytes` more and ends the window at the last line break after the first
        // `seen` characters, decoding on while there is none.
        void fill(qsizetype seen, qsizetype bytes)
        {
            pieces_.appendTo(decoded_, bytes);
            for (;;) {
                const qsizetype lastBreak = lastLineBreak(decoded_, seen);
                if (lastBreak >= 0) {
                    end_ = lastBreak + 1;
                    return;
                }
                if (pieces_.atEnd()) {
                    end_ = decoded_.size();
                    return;
                }
                pieces_.appendTo(decoded_, pieces_.pieceBytes());
            }
        }

        static qsizetype lastLineBreak(QStringView text, qsizetype from)
        {
            for (qsizetype at = text.size() - 1; at >= from; --at) {
                if (TextLines::isLineBreak(text[at].unicode()))
                    return at;
            }
            return -1;
        }

        Pieces pieces_;
        QString decoded_; // the window, then what was decoded after its last line break
        qsizetype end_ = 0;
        qsizetype growth_ = 1;
    };

    // The characters that end an unquoted field: the delimiter and the line breaks. A table for
    // the first 134 code points, where all but two of them lie, makes the test that runs on
    // every character of the file a single look-up.
    class FieldEnds {
    public:
        explicit FieldEnds(char16_t delimiter)
            : delimiter_(delimiter)
        {
            for (char16_t c = 0; c < table_.size(); ++c)
                table_[c] = c == delimiter || TextLines::isLineBreak(c);
        }

        bool contains(char16_t c) const { return c < table_.size() ? table_[c] : TextLines::isLineBreak(c); }

        // The first position in [at, size) that holds a field's end, or `size`. Every character
        // of the file's unquoted cells passes here, so eight are tested at a time where the
        // processor can.
        qsizetype find(const char16_t* data, qsizetype at, qsizetype size) const
        {
#if defined(__SSE2__)
            const __m128i delimiter = _mm_set1_epi16(static_cast<short>(delimiter_));
            const __m128i lineFeed = _mm_set1_epi16(0x0A);
            const __m128i three = _mm_set1_epi16(3);
            const __m128i nextLine = _mm_set1_epi16(0x85);
            const __m128i separatorsBase = _mm_set1_epi16(static_cast<short>(0x2028));
            const __m128i lowBitOff = _mm_set1_epi16(static_cast<short>(0xFFFE));
            const __m128i zero = _mm_setzero_si128();
            for (; at + 8 <= size; at += 8) {
                const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
                // 0x0A..0x0D: the character less 0x0A, saturated down by 3, is zero.
                const __m128i controls = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(chars, lineFeed), three), zero);
                const __m128i separators = _mm_cmpeq_epi16(_mm_and_si128(chars, lowBitOff), separatorsBase);
                const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chars, delimiter), controls),
                                                  _mm_or_si128(_mm_cmpeq_epi16(chars, nextLine), separators));
                if (const int mask = _mm_movemask_epi8(ends))
                    return at + std::countr_zero(static_cast<unsigned>(mask)) / 2;
            }
#endif
            while (at < size && !contains(data[at]))
                ++at;
            return at;
        }

    private:
        char16_t delimiter_;
        std::array<bool, 0x86> table_ {}; // up to and including U+0085, the next-line character
    };

    // Splits records into fields. A field that starts with a double quote (spaces before it
    // allowed) is a quoted cell when a closing quote ends it: a quote followed by the delimiter,
    // a line break or the end of the text (spaces between allowed). Inside it a doubled quote
    // stands for one quote, and the delimiter and line breaks belong to the cell, as spreadsheets
    // write a cell with a line break. Anywhere else a quote is a character of its cell, as in
    // 12" vinyl; so is the opening quote of a cell that no closing quote ends, and that cell ends
    // with its line rather than taking the rows after it. A line break outside a quoted cell ends
    // the record. Fields are views into the text wherever they are contiguous, so that a large
    // file does not cost an allocation per cell.
    //
    // Each scan for a closing quote stops at the first run of quotes of odd length, so a file of
    // stray quotes is not searched to its end again and again: a later field that starts inside
    // the scanned stretch starts an even run, and its own scan stops at the end of that run.
    class RecordParser {
    public:
        RecordParser(QStringView text, char16_t delimiter)
            : text_(text)
            , delimiter_(delimiter)
            , fieldEnds_(delimiter)
        {
        }

        // The text read from here on, a window of the file's.
        void setText(QStringView text) { text_ = text; }

        // The header's number of cells, which a record must have for a quoted cell of it to
        // run over lines (0: no such rule, while the header itself is read).
        void setWidth(size_t width) { width_ = width; }

        // Splits the record that starts at `from`; returns where it ends (the line break after
        // it, or the end of the text). fields() holds the result until the next call.
        //
        // A quoted cell that runs over lines and leaves the record with another number of cells
        // than the header was no cell: an opening quote and an inch mark rows later ("Big Mike
        // ... vinyl 12"") would otherwise make one cell of the rows between. Such a record is
        // read again with every quoted cell kept to its line.
        qsizetype parse(qsizetype from)
        {
            spanned_ = false;
            reachedEnd_ = false;
            qsizetype end = parseRecord(from);
            if (spanned_ && width_ > 0 && fields_.size() != width_) {
                singleLine_ = true;
                lineLimit_ = lineEnd(text_, from);
                end = parseRecord(from);
                singleLine_ = false;
            }
            return end;
        }

        const std::vector<QStringView>& fields() const { return fields_; }

        // Whether the last record's quoted cells were looked for up to the end of the text: what
        // follows it could have made them cells of another length.
        bool reachedEnd() const { return reachedEnd_; }

    private:
        qsizetype parseRecord(qsizetype from)
        {
            fields_.clear();
            storage_.clear();
            qsizetype at = from;
            for (;;) {
                at = parseField(at);
                if (at == text_.size() || text_[at].unicode() != delimiter_)
                    return at;
                ++at;
            }
        }

        // Adds the field that starts at `from`; returns where it ends: at the delimiter, a line
        // break or the end of the text.
        qsizetype parseField(qsizetype from)
        {
            startField();
            const qsizetype opening = afterBlanks(from);
            if (opening < text_.size() && text_[opening] == u'"') {
                const qsizetype end = quotedField(opening + 1);
                if (end >= 0) {
                    finishField();
                    return end;
                }
                startField(); // no closing quote: the field is read as it stands
            }
            const qsizetype end = fieldEnd(from);
            addPiece(from, end);
            finishField();
            return end;
        }

        // The content of a quoted cell that starts at `from`: its pieces are added and the
        // position after its closing quote and the spaces after that returned; -1 when no
        // closing quote ends the cell.
        qsizetype quotedField(qsizetype from)
        {
            const char16_t* const data = text_.utf16();
            const qsizetype size = singleLine_ ? lineLimit_ : text_.size();
            qsizetype pieceStart = from;
            qsizetype at = from;
            for (;;) {
                const qsizetype quote = QStringView(data, size).indexOf(u'"', at);
                at = quote < 0 ? size : quote;
                noteEnd(at);
                if (at == size)
                    return -1;
                if (at + 1 < size && data[at + 1] == u'"') {
                    addPiece(pieceStart, at + 1); // a doubled quote: one quote of the cell
                    pieceStart = at = at + 2;
                    continue;
                }
                const qsizetype after = afterBlanks(at + 1);
                noteEnd(after);
                if (after < size && !fieldEnds_.contains(data[after]))
                    return -1;
                addPiece(pieceStart, at);
                spanned_ = spanned_ || holdsLineBreak(from, at);
                return after;
            }
        }

        void noteEnd(qsizetype at) { reachedEnd_ = reachedEnd_ || at >= text_.size(); }

        // The first position at or after `at` that is no space (nor a tab, unless tabs delimit).
        qsizetype afterBlanks(qsizetype at) const
        {
            while (at < text_.size()
                   && (text_[at] == u' ' || (text_[at] == u'\t' && delimiter_ != u'\t')))
                ++at;
            return at;
        }

        bool holdsLineBreak(qsizetype from, qsizetype to) const
        {
            const char16_t* const data = text_.utf16();
            return std::any_of(data + from, data + to, [](char16_t c) { return TextLines::isLineBreak(c); });
        }

        qsizetype fieldEnd(qsizetype at) const { return fieldEnds_.find(text_.utf16(), at, text_.size()); }

        void startField()
        {
            pieceFrom_ = pieceTo_ = 0;
            buffered_ = false;
        }

        // Most fields are one piece of the text, which is kept as a view; the rest are
        // assembled from their pieces.
        void addPiece(qsizetype from, qsizetype to)
        {
            if (to <= from)
                return;
            if (pieceFrom_ == pieceTo_ && !buffered_) {
                pieceFrom_ = from;
                pieceTo_ = to;
            } else {
                appendPiece(text_.sliced(from, to - from));
            }
        }

        void finishField()
        {
            if (buffered_)
                finishAssembledField();
            else
                fields_.push_back(text_.sliced(pieceFrom_, pieceTo_ - pieceFrom_));
        }

        [[gnu::noinline]] void appendPiece(QStringView piece)
        {
            if (!buffered_) {
                buffer_ = text_.sliced(pieceFrom_, pieceTo_ - pieceFrom_).toString();
                buffered_ = true;
            }
            buffer_.append(piece);
        }

        [[gnu::noinline]] void finishAssembledField()
        {
            // A moved QString keeps its character buffer, so earlier views stay valid.
            storage_.push_back(std::move(buffer_));
            buffer_ = QString();
            fields_.push_back(storage_.back());
        }

        QStringView text_;
        char16_t delimiter_;
        FieldEnds fieldEnds_;
        std::vector<QStringView> fields_;
        std::vector<QString> storage_;
        qsizetype pieceFrom_ = 0; // the field's first piece, while it has no other
        qsizetype pieceTo_ = 0;
        QString buffer_;
        bool buffered_ = false;
        size_t width_ = 0;
        bool spanned_ = false;    // a quoted cell of the record ran over a line break
        bool reachedEnd_ = false; // a quoted cell was looked for up to the end of the text
        bool singleLine_ = false; // quoted cells end with the record's first line...
        qsizetype lineLimit_ = 0; // ...which ends here
    };

    QString normalizedHeader(QStringView cell)
    {
        QString name = LeadIntelligence::lowerCase(cell.trimmed());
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
    [[gnu::always_inline]] inline QStringView trimmedCell(QStringView cell)
    {
        while (!cell.isEmpty() && isWhiteSpace(cell.front().unicode()))
            cell = cell.sliced(1);
        while (!cell.isEmpty() && isWhiteSpace(cell.back().unicode()))
            cell.chop(1);
        return cell;
    }

    [[gnu::always_inline]] inline QStringView valueAt(const std::vector<QStringView>& fields,
                                                      std::optional<size_t> column)
    {
        if (!column || *column >= fields.size())
            return {};
        return trimmedCell(fields[*column]);
    }

    QStringView trimmedOfAt(QStringView text)
    {
        while (!text.isEmpty() && text.front() == u'@')
            text = text.sliced(1);
        while (!text.isEmpty() && text.back() == u'@')
            text.chop(1);
        return text;
    }

    // A cell that holds an address rather than a handle: it has a "/", which no handle has, or
    // names Instagram's domain.
    bool holdsAddress(QStringView text)
    {
        static const QString domain = QString::fromLatin1(KnownHosts::instagramWebDomain);
        bool dotted = false;
        for (QChar c : text) {
            if (c == u'/')
                return true;
            dotted = dotted || c == u'.';
        }
        return dotted && LowerCaseText(text).contains(domain);
    }

    // Instagram's web domain or one of its subdomains ("www.", "m."); QUrl gives hosts in lower case.
    bool isInstagramHost(const QString& host)
    {
        static const QString domain = QString::fromLatin1(KnownHosts::instagramWebDomain);
        return host == domain
            || (host.endsWith(domain) && host.at(host.size() - domain.size() - 1) == QLatin1Char('.'));
    }

    // The address as written, with "https://" in front when it has no scheme of its own; "" when
    // it leads to another site, which is no Instagram profile, however its path reads.
    QString instagramAddress(QStringView text)
    {
        const bool hasScheme =
            text.startsWith(u"http://", Qt::CaseInsensitive) || text.startsWith(u"https://", Qt::CaseInsensitive);
        QString address = hasScheme ? text.toString() : QStringLiteral("https://").append(text);
        if (!isInstagramHost(QUrl(address).host()))
            return {};
        return address;
    }

    // A handle, a profile address with or without its scheme, or nothing -> a profile link or "".
    QString normalizeInstagram(QStringView cell)
    {
        const QStringView text = trimmedCell(cell);
        if (text.isEmpty())
            return {};
        if (holdsAddress(text))
            return instagramAddress(text);
        const QStringView handle = trimmedOfAt(text);
        // A cell of only "@" names nobody; a link to the site's front page would be a bogus lead.
        if (handle.isEmpty())
            return {};
        return LeadIntelligence::instagramProfileAddress(handle);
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

    // Cells that repeat from row to row (types, tags, countries) are worked out once: the first
    // few distinct texts are kept with what they gave. Tags and countries are then shared
    // copies, which saves an allocation per cell and the memory of a large file.
    template <class Value>
    class RepeatedCells {
    public:
        template <class Make>
        Value value(QStringView text, Make&& make)
        {
            for (const auto& [known, value] : known_) {
                if (known.size() == text.size() && known == text)
                    return value;
            }
            Value made = make(text);
            if (known_.size() < capacity)
                known_.emplace_back(text.toString(), made);
            return made;
        }

    private:
        static constexpr size_t capacity = 16;
        std::vector<std::pair<QString, Value>> known_;
    };

    QString copyOf(QStringView text)
    {
        return text.toString();
    }

    struct RowBuilder {
        Columns columns;
        RepeatedCells<DiscoveredLeadType> types;
        RepeatedCells<QString> tags;
        RepeatedCells<QString> countries;

        // Hands on the row of one record's fields, unless it holds no way of contact.
        void append(const std::vector<QStringView>& fields, const RowSink& take);
    };

    void RowBuilder::append(const std::vector<QStringView>& fields, const RowSink& take)
    {
        QString email = LeadIntelligence::lowerCase(valueAt(fields, columns.email));
        QString instagram = normalizeInstagram(valueAt(fields, columns.instagram));
        if (email.isEmpty() && instagram.isEmpty())
            return;
        const QStringView nameCell = valueAt(fields, columns.name);
        QString name = nameCell.isEmpty() ? derivedName(email, instagram) : nameCell.toString();
        take({ std::move(name), std::move(email), std::move(instagram), types.value(valueAt(fields, columns.type), typeOf),
               tags.value(valueAt(fields, columns.tags), copyOf), countries.value(valueAt(fields, columns.country), copyOf) });
    }

    // Room for as many rows as the file has line feeds, up to a bound: a file of empty lines
    // must not ask for room for millions of rows it does not have.
    size_t rowsToReserve(QByteArrayView bytes)
    {
        constexpr size_t bound = 1 << 17;
        size_t lineFeeds = 0;
        const char* at = bytes.data();
        const char* const end = at + bytes.size();
        while (lineFeeds < bound && (at = static_cast<const char*>(std::memchr(at, '\n', end - at)))) {
            ++lineFeeds;
            ++at;
        }
        return std::min(lineFeeds + 1, bound);
    }

    // The rows of a whole file, for the callers that want them at once.
    std::vector<ImportedLeadRow> collected(size_t expected, const std::function<void(const RowSink&)>& readRows)
    {
        std::vector<ImportedLeadRow> rows;
        rows.reserve(expected);
        readRows([&rows](ImportedLeadRow&& row) { rows.push_back(std::move(row)); });
        return rows;
    }

    // The header line's cells, to know the header again where files joined one after another
    // repeat it: such a row is no lead whose e-mail is "email".
    class HeaderLine {
    public:
        explicit HeaderLine(const std::vector<QStringView>& fields)
        {
            for (QStringView field : fields)
                cells_.push_back(trimmedCell(field).toString());
        }

        // Whether a record repeats the header: the same cells in any letter case, perhaps with
        // empty ones after them. The first may carry the byte-order mark of the file it began.
        bool repeatedBy(const std::vector<QStringView>& fields) const
        {
            if (fields.size() < cells_.size())
                return false;
            for (size_t i = 0; i < fields.size(); ++i) {
                QStringView cell = trimmedCell(fields[i]);
                if (i == 0 && cell.startsWith(u'\uFEFF'))
                    cell = trimmedCell(cell.sliced(1));
                if (i >= cells_.size() ? !cell.isEmpty() : !sameCell(cell, cells_[i]))
                    return false;
            }
            return true;
        }

    private:
        // Case folding keeps UTF-16 lengths, so a cell of another length is told apart at once.
        static bool sameCell(QStringView cell, const QString& headerCell)
        {
            return cell.size() == headerCell.size() && cell.compare(headerCell, Qt::CaseInsensitive) == 0;
        }

        std::vector<QString> cells_;
    };

} // namespace

ImportError::ImportError(Kind kind)
    : Error(messageFor(kind))
    , kind_(kind)
{
}

namespace {

    QByteArray fileBytes(const QString& path)
    {
        std::optional<QByteArray> bytes;
        try {
            // The program's end, or the import cancelled, is heard between the megabytes read too.
            bytes = RegularFile::read(path, maxFileBytes, FileWork::stopIfAsked);
        } catch (const FileError& error) {
            throw FileReadError(error.message());
        }
        if (!bytes)
            throw ImportError(ImportError::Kind::TooLarge);
        return std::move(*bytes);
    }

} // namespace

void read(const QString& path, const RowSink& take)
{
    readData(fileBytes(path), take);
}

std::vector<ImportedLeadRow> read(const QString& path)
{
    // Room for the rows from the start: a vector grown row by row moved every row it held
    // some seventeen times over for a file of 100,000.
    return readData(fileBytes(path));
}

std::vector<ImportedLeadRow> readData(const QByteArray& bytes)
{
    return collected(rowsToReserve(bytes), [&bytes](const RowSink& take) { readData(bytes, take); });
}

void readData(QByteArray bytes, const RowSink& take, qsizetype windowBytes)
{
    // Most files hold no NUL byte; one look for them spares every later pass its own.
    const bool holdsNuls = bytes.contains('\0');
    TextWindows windows(bytes, encodingOf(bytes, windowBytes, holdsNuls), windowBytes, holdsNuls);

    // The header is the first line that holds something other than white space.
    qsizetype from = 0;
    qsizetype end = lineEnd(windows.text(), from);
    while (isBlank(QStringView(windows.text()).sliced(from, end - from))) {
        if (end == windows.text().size()) {
            if (windows.isLast())
                throw ImportError(ImportError::Kind::Empty);
            windows.advance(from);
            from = 0;
        } else {
            from = end + 1;
        }
        end = lineEnd(windows.text(), from);
    }
    RecordParser parser(windows.text(), delimiterOf(QStringView(windows.text()).sliced(from, end - from)));
    // A record that runs to the end of its window is read again with more of the file after it.
    const auto parseRecord = [&](qsizetype start) {
        for (;;) {
            const qsizetype recordEnd = parser.parse(start);
            if (windows.isLast() || (recordEnd < windows.text().size() && !parser.reachedEnd()))
                return recordEnd;
            windows.advance(start);
            parser.setText(windows.text());
            start = 0;
        }
    };
    end = parseRecord(from);
    const HeaderLine header(parser.fields());
    parser.setWidth(parser.fields().size());
    std::vector<QString> headers;
    for (QStringView cell : parser.fields())
        headers.push_back(normalizedHeader(cell));
    RowBuilder builder;
    builder.columns = findColumns(headers);
    if (!builder.columns.email && !builder.columns.instagram)
        throw ImportError(ImportError::Kind::MissingContacts);

    // Blank lines need no test of their own: they hold neither an e-mail nor an Instagram.
    // The program's end (FileWork::finish), or the work cancelled, is heard every few thousand
    // records.
    constexpr unsigned stopCheckEvery = 4096;
    for (unsigned parsed = 1; end < windows.text().size(); ++parsed) {
        if (parsed % stopCheckEvery == 0)
            FileWork::stopIfAsked();
        end = parseRecord(end + 1);
        if (!header.repeatedBy(parser.fields()))
            builder.append(parser.fields(), take);
    }
}

} // namespace zd::LeadFileImportService
