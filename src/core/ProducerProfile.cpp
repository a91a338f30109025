/*
 * Loads and clears the producer profile through the shared Settings. The ordered key table serves
 * both paths: current() pairs it by index with a list of member pointers, and deleteProfile()
 * walks it to remove the fields before it resets the flag. No copy of the profile is kept here, so
 * current() reads the settings again on each call.
 */
#include "core/ProducerProfile.h"

#include <QCalendar>
#include <QDate>

namespace zd {

namespace ProducerProfileKeys {

const std::array<SettingKey<QString>, fieldCount>& profileFields()
{
    // Built on the first call, so code that runs during static initialization in another file can
    // use it too. The order is part of the contract, because current() matches entries by
    // position.
    static const std::array<SettingKey<QString>, fieldCount> fields { {
        { "profile.producerName", QStringLiteral("Producer") },
        { "profile.legalName", {} },
        { "profile.studio", {} },
        { "profile.email", {} },
        { "profile.website", {} },
        { "profile.instagram", {} },
        { "profile.telegram", {} },
        { "profile.youtube", {} },
        { "profile.tiktok", {} },
        { "profile.beatStars", {} },
        { "profile.airbit", {} },
        { "profile.traktrain", {} },
        { "profile.pro", {} },
        { "profile.ipi", {} },
    } };
    return fields;
}

void deleteProfile()
{
    Settings& settings = Settings::shared();
    for (const auto& key : profileFields())
        settings.remove(key);
    // Written as false rather than removed; a reader gets the same answer either way, since the
    // key's default is also false.
    settings.set(completedRegistration, false);
}

} // namespace ProducerProfileKeys

ProducerIdentity ProducerIdentity::current()
{
    // Same order as profileFields().
    static constexpr std::array<QString ProducerIdentity::*, ProducerProfileKeys::fieldCount> members {
        &ProducerIdentity::producerName, &ProducerIdentity::legalName, &ProducerIdentity::studio,
        &ProducerIdentity::email, &ProducerIdentity::website, &ProducerIdentity::instagram,
        &ProducerIdentity::telegram, &ProducerIdentity::youtube, &ProducerIdentity::tiktok,
        &ProducerIdentity::beatStars, &ProducerIdentity::airbit, &ProducerIdentity::traktrain,
        &ProducerIdentity::pro, &ProducerIdentity::ipi,
    };
    const Settings& settings = Settings::shared();
    ProducerIdentity identity;
    // Index i must mean the same field in both lists: i = 3 reads "profile.email" into email. A
    // member list shorter than fieldCount would still compile and leave null member pointers at
    // its end.
    for (size_t i = 0; i < members.size(); ++i)
        identity.*members[i] = settings.get(ProducerProfileKeys::profileFields()[i]);
    return identity;
}

QString ProducerIdentity::copyrightLine() const
{
    // A default QCalendar is the Gregorian one, so the year does not depend on the user's locale.
    const int year = QDate::currentDate().year(QCalendar());
    // The two-argument arg() substitutes in one pass, so a name that itself contains "%1" is kept
    // as typed.
    return QStringLiteral("© %1 %2").arg(QString::number(year), producerName);
}

} // namespace zd
