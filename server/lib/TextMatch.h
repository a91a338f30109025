#pragma once

#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace zd::server {

// Search text compared as a person expects: letter case is ignored for Cyrillic as for Latin
// (Unicode case folding), and every other character, "%" and "_" included, matches only itself.

// The text case-folded, as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::u16string foldCase(std::string_view utf8);
// Whether `text` contains `query` ignoring case; an empty query is found in every text.
bool containsIgnoringCase(std::string_view text, std::string_view query);

// The name under which SQL statements reach containsIgnoringCase: text_contains(text, query)
// gives 1 or 0, so that a search filters, orders and pages in one statement with bound values.
inline constexpr const char* textContainsFunction = "text_contains";
void addTextMatchFunction(SQLite::Database& db);

} // namespace zd::server
