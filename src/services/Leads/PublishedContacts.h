#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

// One way of reaching a person that the person published: an address, a profile or page link,
// a messenger handle or a phone number, with where it was published and the line it stood in.
struct PublishedContact {
    QString channel; // "Email", "Instagram", ..., "Сайт / ссылка", "Телефон"; stored lists may hold others
    QString value;   // what the user sees and copies
    QString url;     // what is opened ("mailto:", "tel:" or a web link); empty for a Discord handle
    QString source;  // where it was published, as the caller named it
    QString context; // the whole line it was found in, untrimmed

    // The same contact for every de-duplication: the channel, ":" and the value in lower case.
    QString id() const { return channel + QLatin1Char(':') + value.toLower(); }

    friend bool operator==(const PublishedContact&, const PublishedContact&) = default;
};

size_t qHash(const PublishedContact& contact, size_t seed = 0) noexcept;

// The extractor of published contacts and the stored JSON form of contact lists (the content of
// a contact's channel list and of the artist evidence's contacts). Pure functions, any thread.
namespace PublishedContacts {

    // Every contact found in the text, line by line, each once by id, in the order found.
    std::vector<PublishedContact> extract(const QString& text, const QString& source);

    // Compact JSON array of objects with the members channel, value, url, source and context,
    // in that order, with every "/" written as "\/".
    QString encode(const std::vector<PublishedContact>& contacts);

    // The list a stored text holds; an empty list for any text that is not an array of objects
    // with the five string members.
    std::vector<PublishedContact> decode(const QString& json);

    // The same stored form as a JSON value, for documents that embed a list (the artist
    // evidence): toJson gives the array, fromJson none for anything encode could not have written.
    nlohmann::ordered_json toJson(const std::vector<PublishedContact>& contacts);
    std::optional<std::vector<PublishedContact>> fromJson(const nlohmann::json& document);

    // The ids of the contacts that name one profile (not a post or a track) on Instagram,
    // TikTok, X or SoundCloud.
    QSet<QString> identityKeys(const std::vector<PublishedContact>& contacts);

} // namespace PublishedContacts

} // namespace zd

template <> struct std::hash<zd::PublishedContact> {
    size_t operator()(const zd::PublishedContact& contact) const noexcept { return zd::qHash(contact); }
};
