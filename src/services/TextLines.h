#pragma once

#include <QChar>
#include <QStringView>

namespace zd::TextLines {

// Line feed, vertical tab, form feed, carriage return, next line and the Unicode line and
// paragraph separators. "\r\n" is two breaks with an empty line between them; callers that
// care drop empty lines.
constexpr bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Calls `visit(QStringView line)` for every line of `text`, in order, empty ones included.
template <class Visit>
void forEachLine(QStringView text, Visit&& visit)
{
    const char16_t* const data = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (isLineBreak(data[i])) {
            visit(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    visit(text.sliced(start));
}

} // namespace zd::TextLines
