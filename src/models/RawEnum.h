#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// Enums whose raw text the records store. Each enum specialises RawCases with its cases in
// declaration order; conversions compare the raw text exactly (case, spaces and all).
template <class E> struct RawCases;

template <class E>
QString rawValue(E value)
{
    for (const auto& [c, text] : RawCases<E>::cases) {
        if (c == value)
            return QString::fromUtf8(text);
    }
    return {};
}

template <class E>
std::optional<E> fromRawValue(const QString& text)
{
    for (const auto& [c, raw] : RawCases<E>::cases) {
        if (text == QString::fromUtf8(raw))
            return c;
    }
    return std::nullopt;
}

template <class E>
std::vector<E> allCases()
{
    std::vector<E> out;
    for (const auto& entry : RawCases<E>::cases)
        out.push_back(entry.first);
    return out;
}

} // namespace zd
