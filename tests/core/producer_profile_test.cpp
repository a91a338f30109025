#include "core/ProducerProfile.h"

#include "support/TemporaryHome.h"
#include "core/PersistentLibrary.h"
#include "platform/Settings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;

namespace {

class ProducerProfileTest : public ::testing::Test {
protected:
    QString profile() const { return home.documents() + QStringLiteral("/VELMORA CRM Library/Profile.json"); }
    QByteArray readProfile() const
    {
        // A file that cannot be opened reads as empty bytes, so a caller that polls can simply try
        // again.
        QFile file(profile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    test::TemporaryHome home;
};

} // namespace

TEST_F(ProducerProfileTest, KeysAreTheFourteenFieldsInOrder)
{
    QStringList names;
    for (const auto& key : ProducerProfileKeys::profileFields())
        names.append(QString::fromUtf8(key.name));
    EXPECT_EQ(names, QStringList({ "profile.producerName", "profile.legalName", "profile.studio", "profile.email",
                                   "profile.website", "profile.instagram", "profile.telegram", "profile.youtube",
                                   "profile.tiktok", "profile.beatStars", "profile.airbit", "profile.traktrain",
                                   "profile.pro", "profile.ipi" }));
}

TEST_F(ProducerProfileTest, IdentityReadsTheSettingsAsTheyStand)
{
    const QString year = QString::number(QDate::currentDate().year());
    ProducerIdentity unnamed;
    unnamed.producerName = QStringLiteral("Producer");
    EXPECT_EQ(ProducerIdentity::current(), unnamed);
    EXPECT_EQ(ProducerIdentity::current().copyrightLine(), QStringLiteral("© ") + year + QStringLiteral(" Producer"));

    // A stored empty name is a value of its own and must not fall back to "Producer", which stands
    // only for a name never set.
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QString());
    // The leading zeros must survive, so this value has to stay text.
    Settings::shared().setValue(QStringLiteral("profile.ipi"), QStringLiteral("00012345678"));
    Settings::shared().setValue(QStringLiteral("profile.beatStars"), QStringLiteral("beatstars.example/nova"));
    const ProducerIdentity identity = ProducerIdentity::current();
    EXPECT_EQ(identity.producerName, QString());
    EXPECT_EQ(identity.ipi, QStringLiteral("00012345678"));
    EXPECT_EQ(identity.beatStars, QStringLiteral("beatstars.example/nova"));
    EXPECT_EQ(identity.copyrightLine(), QStringLiteral("© ") + year + u' ');

    // "%1" in a name must come out literally, not be taken for a placeholder. The name is not
    // trimmed either, so two spaces follow the year.
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QStringLiteral(" %1 Nova "));
    EXPECT_EQ(ProducerIdentity::current().copyrightLine(), QStringLiteral("© ") + year + QStringLiteral("  %1 Nova "));
}

// Deleting the profile flushes a file with only the flag, and keeps the previous file as a copy.
TEST_F(ProducerProfileTest, DeletingTheProfileRewritesTheFileAndKeepsTheOldOne)
{
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QStringLiteral("Nova"));
    Settings::shared().setValue(QStringLiteral("profile.email"), QStringLiteral("nova@example.com"));
    Settings::shared().setValue(QStringLiteral("profile.completedRegistration"), true);
    // This key must not reach the file, and the exact comparison below would show it.
    Settings::shared().setValue(QStringLiteral("other.setting"), QStringLiteral("not in the profile"));
    PersistentLibrary::shared().prepare();
    const QByteArray before = readProfile();
    EXPECT_EQ(before,
              "{\n"
              "  \"profile.completedRegistration\": true,\n"
              "  \"profile.email\": \"nova@example.com\",\n"
              "  \"profile.producerName\": \"Nova\"\n"
              "}");

    ProducerProfileKeys::deleteProfile();
    // The flag stays stored as false, whereas the fields are removed altogether.
    EXPECT_EQ(Settings::shared().value(QStringLiteral("profile.completedRegistration")), SettingValue(false));
    for (const auto& key : ProducerProfileKeys::profileFields())
        EXPECT_FALSE(Settings::shared().contains(QString::fromUtf8(key.name))) << key.name;

    // The file may be rewritten after the call returns, so this keeps processing events until the
    // bytes match or time runs out.
    QTRY_COMPARE(readProfile(), QByteArray("{\n  \"profile.completedRegistration\": false\n}"));
    bool previousKept = false;
    const QDir backups(home.documents() + QStringLiteral("/VELMORA CRM Library/Backups"));
    for (const QString& name : backups.entryList({ QStringLiteral("Profile-*.json") }, QDir::Files)) {
        QFile copy(backups.filePath(name));
        // One copy with the exact earlier bytes is enough; other backups may lie beside it.
        previousKept |= copy.open(QIODevice::ReadOnly) && copy.readAll() == before;
    }
    EXPECT_TRUE(previousKept);
}
