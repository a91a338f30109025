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

// The raw texts of an enum's cases, decoded once: figures read a status of every record.
template <class E>
const std::vector<std::pair<E, QString>>& rawTexts()
{
    static const std::vector<std::pair<E, QString>> texts = [] {
        std::vector<std::pair<E, QString>> out;
        for (const auto& [c, text] : RawCases<E>::cases)
            out.emplace_back(c, QString::fromUtf8(text));
        return out;
    }();
    return texts;
}

template <class E>
QString rawValue(E value)
{
    for (const auto& [c, text] : rawTexts<E>()) {
        if (c == value)
            return text;
    }
    return {};
}

template <class E>
std::optional<E> fromRawValue(const QString& text)
{
    for (const auto& [c, raw] : rawTexts<E>()) {
        if (text == raw)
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
