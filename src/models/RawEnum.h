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

// The raw texts of an enum's cases in declaration order, made once: lists read a raw value per
// record and must not convert the case table for each.
template <class E>
const auto& rawTexts()
{
    static const auto texts = [] {
        std::array<QString, RawCases<E>::cases.size()> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = QString::fromUtf8(RawCases<E>::cases[i].second);
        return out;
    }();
    return texts;
}

template <class E>
QString rawValue(E value)
{
    const auto& cases = RawCases<E>::cases;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].first == value)
            return rawTexts<E>()[i];
    }
    return {};
}

template <class E>
std::optional<E> fromRawValue(const QString& text)
{
    const auto& texts = rawTexts<E>();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (text == texts[i])
            return RawCases<E>::cases[i].first;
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
