/*
 * Fills a context that holds no licence template with a fixed table of offers, and words a stream
 * limit for display.
 */
#include "services/Settings/LicenseTemplateSet.h"

#include "models/Models.h"
#include "store/ModelContext.h"

#include <limits>

namespace zd::LicenseTemplateSet {

int seed(ModelContext& context)
{
    if (context.count<LicenseTemplate>() > 0)
        return 0;
    // No limit is stored as the largest qint64, an ordinary number to code that compares or prints
    // it.
    constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
    struct Offer {
        const char* name;
        int price;
        qint64 streams;
    };
    static constexpr Offer offers[] = {
        { "MP3 Lease", 29, 50000 },     { "WAV Lease", 59, 250000 },    { "Trackout", 149, 1000000 },
        { "Unlimited", 299, unlimited }, { "Exclusive", 1500, unlimited },
    };
    for (const Offer& offer : offers)
        context.insert(LicenseTemplate::create(QString::fromLatin1(offer.name), Decimal(offer.price), offer.streams));
    return static_cast<int>(std::size(offers));
}

QString streamCaption(qint64 streamLimit, const QLocale& locale)
{
    QLocale grouped = locale;
    // Clearing the flag on the copy brings separators back even where the caller's locale omits
    // them: 50000 reads "50,000" in US English.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QStringLiteral("До ") + grouped.toString(streamLimit) + QStringLiteral(" streams");
}

} // namespace zd::LicenseTemplateSet
