/*
 * Carries a credit and its links between the local store and the JSON of the workspace document.
 * Outward, the constructor copies the stored credit into plain values and toJson writes them;
 * inward, read fills the same values from JSON and insert creates stored objects from them.
 * Reading touches no store, so a malformed record fails before insert has created anything for it.
 */
#include "services/Cloud/CloudCredit.h"

#include "models/Models.h"
#include "store/ModelContext.h"

namespace zd {

CloudCredit::CloudCredit(const Credit& credit)
    : id(uuidText(credit.id()))
    , trackTitle(credit.trackTitle())
    , artist(credit.artist())
    , role(credit.role())
    , notes(credit.notes())
    , artworkURL(credit.artworkURL())
    , createdAt(credit.createdAt().msSince1970)
{
    if (const auto date = credit.releaseDate())
        releaseDate = date->msSince1970;
    for (const auto& link : credit.links())
        links.push_back({ uuidText(link->id()), link->title(), link->url(), link->createdAt().msSince1970 });
    // Equality compares the links in order, so sorting keeps two captures of the same credit equal
    // whatever order the store returns its links in.
    wire::sortById(links);
}

void CloudCredit::insert(ModelContext& context) const
{
    auto credit = Credit::create(trackTitle);
    credit->setId(wire::uuidOrNew(id));
    credit->setArtist(artist);
    credit->setRole(role);
    credit->setNotes(notes);
    credit->setArtworkURL(artworkURL);
    credit->setCreatedAt(Timestamp { createdAt });
    // The optional is tested, not the number: a release date of 0 stays 1 January 1970 instead of
    // becoming "none".
    credit->setReleaseDate(releaseDate ? OptDate(Timestamp { *releaseDate }) : std::nullopt);
    context.insert(credit);
    for (const Link& record : links) {
        auto link = AssetLink::create(record.title, record.url);
        link->setId(wire::uuidOrNew(record.id));
        link->setCreatedAt(Timestamp { record.createdAt });
        link->setCredit(credit);
        context.insert(link);
    }
}

CloudCredit::Link CloudCredit::Link::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    return { object.text("id"), object.text("title"), object.text("url"), object.timestamp("createdAt") };
}

nlohmann::json CloudCredit::Link::toJson() const
{
    return {
        { "createdAt", wire::timestamp(createdAt) },
        { "id", wire::text(id) },
        { "title", wire::text(title) },
        { "url", wire::text(url) },
    };
}

CloudCredit CloudCredit::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    CloudCredit credit;
    credit.id = object.text("id");
    credit.trackTitle = object.text("trackTitle");
    credit.artist = object.text("artist");
    credit.role = object.text("role");
    credit.notes = object.text("notes");
    credit.artworkURL = object.text("artworkURL");
    credit.createdAt = object.timestamp("createdAt");
    credit.releaseDate = object.optionalTimestamp("releaseDate");
    // Nothing is sorted here: links that arrive as b, a compare unequal to a captured a, b.
    credit.links = object.list<Link>("links", &Link::read);
    return credit;
}

nlohmann::json CloudCredit::toJson() const
{
    // Made an array explicitly, because a default json value is null and a credit without links
    // would be written as null instead of [].
    nlohmann::json linkList = nlohmann::json::array();
    for (const Link& link : links)
        linkList.push_back(link.toJson());
    nlohmann::json json = {
        { "id", wire::text(id) },
        { "trackTitle", wire::text(trackTitle) },
        { "artist", wire::text(artist) },
        { "role", wire::text(role) },
        { "notes", wire::text(notes) },
        { "artworkURL", wire::text(artworkURL) },
        { "createdAt", wire::timestamp(createdAt) },
        { "links", std::move(linkList) },
    };
    // Without a release date the member is left out altogether, which optionalTimestamp reads back
    // as none.
    if (releaseDate)
        json["releaseDate"] = wire::timestamp(*releaseDate);
    return json;
}

} // namespace zd
