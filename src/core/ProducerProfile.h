#pragma once

#include "platform/Settings.h"

#include <QString>

#include <array>

namespace zd {

// The producer profile's settings: fourteen text fields and the registration flag.
namespace ProducerProfileKeys {

inline constexpr int fieldCount = 14;

// The fourteen text fields in their fixed order (the profile editor, the settings screen and the
// account mirroring walk this list). Absent fields read as empty, the producer name as "Producer".
const std::array<SettingKey<QString>, fieldCount>& profileFields();

// True once a signed-in user's data has been copied into the profile. Not one of profileFields().
inline const SettingKey<bool> completedRegistration { "profile.completedRegistration", false };

// Removes the fourteen fields and sets the registration flag to false.
void deleteProfile();

} // namespace ProducerProfileKeys

// The profile as the settings hold it now, for sample metadata, copyright lines and e-mail drafts.
struct ProducerIdentity {
    QString producerName;
    QString legalName;
    QString studio;
    QString email;
    QString website;
    QString instagram;
    QString telegram;
    QString youtube;
    QString tiktok;
    QString beatStars;
    QString airbit;
    QString traktrain;
    QString pro;
    QString ipi;

    static ProducerIdentity current();
    // "© <current year> <producerName>", the name as it stands (an empty one leaves the space).
    QString copyrightLine() const;

    friend bool operator==(const ProducerIdentity&, const ProducerIdentity&) = default;
};

} // namespace zd
