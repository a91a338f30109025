/*
 * Defines the program's closed sets of choices and, for each, a RawCases table that ties every
 * case to a string. Records hold such choices as strings: typeRaw and providerRaw in the lead
 * generator's models default to strings found in these tables. A string here is therefore data as
 * well as text, and changing one leaves values stored earlier without a match.
 */
#pragma once

#include "models/RawEnum.h"

namespace zd {

// A new case needs a row in its RawCases table below and a larger array size there. The enum alone
// still compiles, but the case then has no string.
enum class LeadStatus { New, NotAnswer, NotInteresting, FollowUp, Invalid, WrongInfo, CallBack, HighPotential, LowPotential, Vip, Deposit };
enum class ContactKind { Artist, Producer };
// Shares the names Artist and Producer with ContactKind, but not the positions: Producer is 4 here
// and 1 there. Convert case by case, not with a cast.
enum class DiscoveredLeadType { Artist, Rapper, Singer, Beatmaker, Producer, Songwriter, Engineer, Label, Unknown };
enum class LeadProvider { YouTube, Genius, SoundCloud, File };
enum class SaleStatus { New, Awaiting, Partial, Paid, Refunded, Cancelled, Completed };
enum class BeatStatus { Draft, Progress, Ready, Selling, Reserved, Exclusive, Archive };

// The strings do not follow one capitalization ("Follow up", "High potential", but "Low
// Potential"), so copy them exactly when comparing. The size must equal the number of rows: with
// 12 and eleven rows, the last entry would be LeadStatus::New with a null string.
template <> struct RawCases<LeadStatus> {
    static constexpr std::array<std::pair<LeadStatus, const char*>, 11> cases { {
        { LeadStatus::New, "New" },
        { LeadStatus::NotAnswer, "Not Answer" },
        { LeadStatus::NotInteresting, "Not Interesting" },
        { LeadStatus::FollowUp, "Follow up" },
        { LeadStatus::Invalid, "Invalid" },
        { LeadStatus::WrongInfo, "Wrong Info" },
        { LeadStatus::CallBack, "Call back" },
        { LeadStatus::HighPotential, "High potential" },
        { LeadStatus::LowPotential, "Low Potential" },
        { LeadStatus::Vip, "VIP" },
        { LeadStatus::Deposit, "Deposit" },
    } };
};

template <> struct RawCases<ContactKind> {
    static constexpr std::array<std::pair<ContactKind, const char*>, 2> cases { {
        { ContactKind::Artist, "Артист" },
        { ContactKind::Producer, "Продюсер" },
    } };
};

// "Не определено" is also spelled out as the default of typeRaw in the lead's field list; change
// both together.
template <> struct RawCases<DiscoveredLeadType> {
    static constexpr std::array<std::pair<DiscoveredLeadType, const char*>, 9> cases { {
        { DiscoveredLeadType::Artist, "Артист" },
        { DiscoveredLeadType::Rapper, "Рэпер" },
        { DiscoveredLeadType::Singer, "Певец" },
        { DiscoveredLeadType::Beatmaker, "Битмейкер" },
        { DiscoveredLeadType::Producer, "Продюсер" },
        { DiscoveredLeadType::Songwriter, "Сонграйтер" },
        { DiscoveredLeadType::Engineer, "Инженер" },
        { DiscoveredLeadType::Label, "Лейбл" },
        { DiscoveredLeadType::Unknown, "Не определено" },
    } };
};

// "YouTube" is repeated as the providerRaw default of leads and search sessions, so it too must
// change in step.
template <> struct RawCases<LeadProvider> {
    static constexpr std::array<std::pair<LeadProvider, const char*>, 4> cases { {
        { LeadProvider::YouTube, "YouTube" },
        { LeadProvider::Genius, "Genius" },
        { LeadProvider::SoundCloud, "SoundCloud" },
        { LeadProvider::File, "Файл" },
    } };
};

template <> struct RawCases<SaleStatus> {
    static constexpr std::array<std::pair<SaleStatus, const char*>, 7> cases { {
        { SaleStatus::New, "Новый заказ" },
        { SaleStatus::Awaiting, "Ожидает оплаты" },
        { SaleStatus::Partial, "Частично оплачено" },
        { SaleStatus::Paid, "Оплачено" },
        { SaleStatus::Refunded, "Возврат" },
        { SaleStatus::Cancelled, "Отменено" },
        { SaleStatus::Completed, "Завершено" },
    } };
};

template <> struct RawCases<BeatStatus> {
    static constexpr std::array<std::pair<BeatStatus, const char*>, 7> cases { {
        { BeatStatus::Draft, "Черновик" },
        { BeatStatus::Progress, "В работе" },
        { BeatStatus::Ready, "Готов" },
        { BeatStatus::Selling, "На продаже" },
        { BeatStatus::Reserved, "Зарезервирован" },
        { BeatStatus::Exclusive, "Продан эксклюзивно" },
        { BeatStatus::Archive, "Архив" },
    } };
};

} // namespace zd
