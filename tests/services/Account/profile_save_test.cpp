/*
 * Runs AccountProfileSave::save against a scripted server and checks its three ends: Saved, Failed
 * and Dropped. Each test registers an account, signs in, saves, and then compares the account's
 * user and the profile settings, which save() writes from the server's reply and not from the
 * values it was given. The settings belong to the shared Settings object, so tests that expect no
 * write take a snapshot first and compare against it afterwards.
 */
#include "services/Account/AccountProfileSave.h"

#include "../Cloud/account_store_support.h"

#include "core/ProducerProfile.h"
#include "platform/Settings.h"

using namespace zd;
using namespace zd::test;
using Kind = AccountProfileSave::Outcome::Kind;

namespace {

// Reads through the matching entry of profileFields(), comparing the names by their characters. An
// unknown name throws, so a misspelt key stops the test instead of passing as an empty value.
QString setting(const char* name)
{
    for (const auto& key : ProducerProfileKeys::profileFields())
        if (qstrcmp(key.name, name) == 0)
            return Settings::shared().get(key);
    throw std::logic_error("not a profile field");
}

// Writes by bare name with no look-up in profileFields(), so unlike setting() it accepts a
// misspelt name without complaint.
void setSetting(const char* name, const QString& value)
{
    Settings::shared().setValue(QString::fromUtf8(name), value);
}

// Every "profile." setting, for checks that nothing was written.
std::map<QString, QString> profileSettings()
{
    // Fields that were never set are included with whatever get() returns, so two snapshots have
    // the same keys and differ only where a value changed.
    std::map<QString, QString> out;
    for (const auto& key : ProducerProfileKeys::profileFields())
        out[QString::fromUtf8(key.name)] = Settings::shared().get(key);
    return out;
}

class ProfileSaveTest : public AccountStoreTest {
protected:
    // Counts each PATCH still in the server's record, including one a test sent itself, so call
    // server.clearRequests() after any seeding.
    std::vector<QJsonObject> patches()
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen("/me"))
            if (entry.value("method").toString() == QLatin1String("PATCH"))
                out.push_back(bodyOf(entry));
        return out;
    }
};

} // namespace

TEST_F(ProfileSaveTest, SendsTheWholeWorkingCopyAndMirrorsTheSavedAccount)
{
    const Registered who = registered("beats@example.ru");
    // Another client left a key this editor does not show.
    const QByteArray seeded = R"({"profile":{"legalName":"Иван","studio":"Old","mixEngineer":"Пётр"}})";
    // Seeded before signIn(), so that the signed-in user already carries mixEngineer when the
    // working copy is taken from it.
    ASSERT_EQ(server.call("PATCH", "/me", seeded, who.token).status, 200);
    auto account = signIn(who);
    ASSERT_TRUE(account->user());
    // The server has neither of these values. Both start non-empty so the later checks can tell
    // the outcomes apart: profile.email has to survive the save, while profile.ipi has to be
    // overwritten with an empty value.
    setSetting("profile.email", QStringLiteral("local@example.ru"));
    setSetting("profile.ipi", QStringLiteral("стало бы пусто"));
    // Forgets the seeding PATCH; with it still recorded, patches() would return two entries
    // instead of one.
    server.clearRequests();

    // A copy, so the edits below do not touch the account's own user. Keys the editor does not
    // know travel along in it.
    QMap<QString, QString> profile = account->user()->profile;
    profile["studio"] = QString();                    // cleared by the user
    profile["bio"] = QStringLiteral("Тёмный трэп");
    const auto outcome = awaitTask(AccountProfileSave::save(*account, QStringLiteral("  DJ Ночь  "), profile));
    ASSERT_EQ(outcome.kind, Kind::Saved) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, "Профиль сохранён");

    const auto sent = patches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].keys(), QStringList({ "name", "profile" }));
    // The name is sent as typed, with its two spaces at each end; the trimmed form checked further
    // down comes from the reply.
    EXPECT_EQ(sent[0].value("name").toString(), "  DJ Ночь  ");
    const QJsonObject sentProfile = sent[0].value("profile").toObject();
    // Compared as a QJsonValue because that checks the type too: a missing key or a null would
    // also give an empty toString(), but neither equals an empty JSON string.
    EXPECT_EQ(sentProfile.value("studio"), QJsonValue(""));
    EXPECT_EQ(sentProfile.value("mixEngineer").toString(), "Пётр");
    EXPECT_EQ(sentProfile.value("bio").toString(), "Тёмный трэп");
    EXPECT_FALSE(sentProfile.contains("ipi"));

    EXPECT_EQ(account->user()->name, "DJ Ночь") << "the account is the server's reply";
    EXPECT_EQ(setting("profile.producerName"), "DJ Ночь") << "the server's trimmed name";
    EXPECT_EQ(setting("profile.legalName"), "Иван");
    EXPECT_EQ(setting("profile.studio"), "");
    EXPECT_EQ(setting("profile.ipi"), "") << "an untouched absent key writes an empty value";
    EXPECT_EQ(setting("profile.email"), "local@example.ru");
}

TEST_F(ProfileSaveTest, ARefusalShowsTheServersTextAndWritesNothing)
{
    const Registered who = registered("refused@example.ru");
    auto account = signIn(who);
    // Taken after the sign-in, so anything the sign-in wrote belongs to the baseline.
    const auto before = profileSettings();
    const auto userBefore = account->user();

    const auto outcome = awaitTask(AccountProfileSave::save(*account, QStringLiteral(" \n "), {}));
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.message, "Укажите ник или имя");

    // The name is acceptable this time, so the failure comes from the scripted reply. Its body is
    // not JSON and offers no text to show, which leaves the status for the message.
    server.script("PATCH", "/me", 502, "no json here");
    const auto down = awaitTask(AccountProfileSave::save(*account, QStringLiteral("Имя"), {}));
    EXPECT_EQ(down.message, "Сервер недоступен (502)");
    EXPECT_EQ(profileSettings(), before);
    EXPECT_EQ(account->user(), userBefore);
}

// A reply that outlives its session must not put the old account back, nor write its profile
// over the next user's.
TEST_F(ProfileSaveTest, AReplyAfterTheSessionEndedIsDropped)
{
    const Registered first = registered("first@example.ru");
    const Registered second = registered("second@example.ru");
    // A complete user object for the first account, so the reply is dropped because its session is
    // over and not because it fails to decode.
    const QByteArray lateReply = QJsonDocument(QJsonObject { { "user", [&] {
                                                   QJsonObject user = userObject(first.email);
                                                   user["id"] = first.id;
                                                   user["name"] = "Поздний ответ";
                                                   return user;
                                               }() } })
                                     .toJson(QJsonDocument::Compact);

    for (const bool anotherSignsIn : { false, true }) {
        SCOPED_TRACE(anotherSignsIn ? "another account signed in" : "signed out");
        auto account = signIn(first);
        ASSERT_TRUE(account->user());
        // The reply waits until the session has ended, however long that takes a busy machine.
        TestServer::Scripted late;
        late.body = lateReply;
        late.contentType = QStringLiteral("application/json");
        late.hold = anotherSignsIn ? QStringLiteral("late after a switch") : QStringLiteral("late after the sign-out");
        server.script(QStringLiteral("PATCH"), QStringLiteral("/me"), late);
        QMap<QString, QString> profile { { "legalName", "Старое" } };
        // Started but not awaited: the reply is held until release(), so awaiting here would never
        // finish.
        auto saving = AccountProfileSave::save(*account, QStringLiteral("Поздний ответ"), profile);

        awaitTask(account->logout());
        ASSERT_FALSE(account->user()) << account->message().toStdString();
        if (anotherSignsIn) {
            CloudAccount::SignInForm form;
            form.email = second.email;
            form.password = accountPassword;
            awaitTask(account->authenticate(form));
            ASSERT_EQ(account->user()->email, second.email);
        }
        // Taken after the logout or the switch and before the release, so a difference later on
        // can only come from the late reply.
        const auto before = profileSettings();
        const auto userBefore = account->user();

        server.release(late.hold);
        const auto outcome = awaitTask(std::move(saving));
        EXPECT_EQ(outcome.kind, Kind::Dropped);
        EXPECT_EQ(account->user(), userBefore);
        EXPECT_EQ(profileSettings(), before);
        // Does not rely on the snapshot, so it also catches a name written before the snapshot was
        // taken.
        EXPECT_NE(setting("profile.producerName"), "Поздний ответ");
        if (anotherSignsIn)
            awaitTask(account->logout());
    }
}
