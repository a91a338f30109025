/*
 * Gives SQLite a substring search that ignores letter case. A statement calls textContains, which
 * passes both values to containsIgnoringCase; that folds each through UTF-16 with ICU and looks
 * for one inside the other. Failures travel as exceptions up to textContains, which turns them
 * into SQL errors.
 */
#include "TextMatch.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <climits>
#include <stdexcept>

namespace zd::server {

namespace {

std::u16string utf16(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // ICU takes lengths as int32_t, and foldCase doubles this size for its first buffer, so half
    // the maximum keeps both within range.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 2))
        throw std::length_error("text too long to compare");
    // UTF-16 never needs more units than UTF-8 has bytes.
    std::u16string out(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // Only errors count here: a result that fills the buffer exactly gives a warning about the
    // missing terminator and passes.
    if (U_FAILURE(status))
        throw std::runtime_error("text could not be converted for comparison");
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void textContains(sqlite3_context* context, int count, sqlite3_value** values)
{
    // A NULL on either side gives 0, even with an empty query, so such rows drop out of a search.
    if (count != 2 || sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto text = [](sqlite3_value* value) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        // The byte count is asked for after the text, because fetching the text may convert the
        // value and change its length.
        return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    };
    // An exception must not unwind through SQLite's C code, so it ends here as an error of the
    // statement.
    try {
        sqlite3_result_int(context, containsIgnoringCase(text(values[0]), text(values[1])) ? 1 : 0);
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    }
}

} // namespace

std::u16string foldCase(std::string_view utf8)
{
    const std::u16string source = utf16(utf8);
    if (source.empty())
        return {};
    // Full folding can grow a text ("ß" becomes "ss"): ask for the size first when it does not fit.
    std::u16string out(source.size() * 2, u'\0');
    // Two passes suffice, as an overflow reports the exact size needed. "ΐ" is one unit and folds
    // to three: the first buffer of two overflows, the second has three.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                             reinterpret_cast<const UChar*>(source.data()),
                                             static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status))
            throw std::runtime_error("text could not be case-folded");
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    throw std::runtime_error("text could not be case-folded");
}

bool containsIgnoringCase(std::string_view text, std::string_view query)
{
    if (query.empty())
        return true;
    // Both sides are folded, so "STRASSE" is found in "Straße": each becomes "strasse".
    return foldCase(text).find(foldCase(query)) != std::u16string::npos;
}

void addTextMatchFunction(SQLite::Database& db)
{
    // The function is registered for this connection only, so each connection that uses it needs
    // its own call. The `true` declares it deterministic: equal arguments must keep giving equal
    // results.
    db.createFunction(textContainsFunction, 2, true, nullptr, textContains);
}

} // namespace zd::server
