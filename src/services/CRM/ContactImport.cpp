#include "services/CRM/ContactImport.h"

#include "store/ModelContext.h"

#include <unordered_set>

namespace zd::ContactImport {

namespace {

struct TextHash {
    size_t operator()(const QString& text) const { return qHash(text); }
};
using TextSet = std::unordered_set<QString, TextHash>;

QString folded(const QString& text)
{
    return text.toCaseFolded();
}

// The case-folded e-mails and Instagrams of the stored contacts; empty values never match.
struct KnownAddresses {
    TextSet emails;
    TextSet instagrams;

    explicit KnownAddresses(ModelContext& context)
    {
        for (const auto& contact : context.fetch<Contact>()) {
            if (const QString email = contact->email(); !email.isEmpty())
                emails.insert(folded(email));
            if (const QString instagram = contact->instagram(); !instagram.isEmpty())
                instagrams.insert(folded(instagram));
        }
    }

    bool knows(const ImportedLeadRow& row) const
    {
        return (!row.email.isEmpty() && emails.count(folded(row.email)))
            || (!row.instagram.isEmpty() && instagrams.count(folded(row.instagram)));
    }
};

std::shared_ptr<Contact> contactFor(const ImportedLeadRow& row, const Common& common)
{
    auto contact = Contact::create(row.name, common.kind, row.email, common.genre.trimmed(), LeadStatus::New);
    contact->setInstagram(row.instagram);
    contact->setTags(row.tags);
    contact->setTypeRaw(common.type);
    contact->setCountry(row.country);
    contact->setLeadScore(score(row));
    return contact;
}

} // namespace

QString Result::message() const
{
    return QStringLiteral("Добавлено: %1. Дубликатов пропущено: %2.").arg(added).arg(duplicates);
}

qint64 score(const ImportedLeadRow& row)
{
    return 20 + (row.email.isEmpty() ? 0 : 25) + (row.instagram.isEmpty() ? 0 : 10);
}

Result importRows(ModelContext& context, const std::vector<ImportedLeadRow>& rows, const Common& common)
{
    const KnownAddresses known(context);
    Result result;
    std::vector<std::shared_ptr<Contact>> inserted;
    inserted.reserve(rows.size());
    for (const ImportedLeadRow& row : rows) {
        if (known.knows(row)) {
            ++result.duplicates;
            continue;
        }
        inserted.push_back(contactFor(row, common));
        context.insert(inserted.back());
        ++result.added;
    }
    try {
        context.save();
    } catch (...) {
        // A report of success over contacts that never reached the disk would let a retry call
        // them duplicates; take them back so the list and the message agree.
        for (const auto& contact : inserted)
            context.remove(contact);
        throw;
    }
    return result;
}

} // namespace zd::ContactImport
