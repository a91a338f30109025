/*
 * Exercises the settings store against real files in a temporary folder: types and defaults,
 * change signals, the order of writing and signalling, and what happens when the file can't be
 * parsed or written. Many tests open a second store on the same path to see what reached the disk,
 * not what the first one remembers. Values go in either untyped, by name, or through typed keys
 * that carry a default, and both ways meet in the same file.
 */
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Googletest builds a new fixture for each test, so each one starts in an empty folder that
// disappears with the fixture.
class SettingsTest : public ::testing::Test {
protected:
    // Gives the path without creating the file. Stores opened on it one after another share the
    // same settings.
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("Settings.json")); }
    QTemporaryDir dir;
};

// A typed key pairs a name with the default that get() falls back to. The defaults differ from
// what a plain zero or false would give, so a test can tell a real default from an uninitialised
// result.
const SettingKey<bool> flagKey { "test.flag", true };
const SettingKey<qint64> countKey { "test.count", 7 };
const SettingKey<double> ratioKey { "test.ratio", 0.5 };
const SettingKey<QString> nameKey { "test.name", QStringLiteral("Producer") };
// Here absence is itself a value: no default text exists, and nullopt is what an absent key reads
// as.
const SettingKey<std::optional<QString>> pathKey { "test.path", std::nullopt };

} // namespace

// Profile.json's validity hangs on the difference between false, "false", absent, 1 and 1.0.
TEST_F(SettingsTest, ValuesKeepTheirTypeThroughTheFile)
{
    {
        // The block ends this store's life before the file is read again, so the checks below see
        // only what was written.
        Settings settings(file());
        settings.setValue(QStringLiteral("a.text"), QStringLiteral("true"));
        settings.setValue(QStringLiteral("a.bool"), false);
        settings.setValue(QStringLiteral("a.int"), qint64(1));
        // Must stay apart from the integer 1 above: a writer that prints 1.0 as 1 would make the
        // two indistinguishable after reading.
        settings.setValue(QStringLiteral("a.double"), 1.0);
        settings.setValue(QStringLiteral("a.empty"), QString());
        settings.setValue(QStringLiteral("a.gone"), QStringLiteral("x"));
        settings.remove(QStringLiteral("a.gone"));
    }
    Settings reread(file());
    EXPECT_EQ(reread.value(QStringLiteral("a.text")), SettingValue(QStringLiteral("true")));
    EXPECT_EQ(reread.value(QStringLiteral("a.bool")), SettingValue(false));
    EXPECT_EQ(reread.value(QStringLiteral("a.int")), SettingValue(qint64(1)));
    EXPECT_EQ(reread.value(QStringLiteral("a.double")), SettingValue(1.0));
    EXPECT_EQ(reread.value(QStringLiteral("a.empty")), SettingValue(QString()));
    // A removed key reads as monostate, which sets it apart from the stored empty text of a.empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(reread.value(QStringLiteral("a.gone"))));
    EXPECT_FALSE(reread.contains(QStringLiteral("a.gone")));
    EXPECT_TRUE(reread.contains(QStringLiteral("a.bool")));
    // Sorted first because the test makes no demand on the order of keys().
    QStringList keys = reread.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({ "a.bool", "a.double", "a.empty", "a.int", "a.text" }));
}

TEST_F(SettingsTest, TypedKeysReadTheirOneDefaultWhileAbsentOrMistyped)
{
    Settings settings(file());
    EXPECT_EQ(settings.get(flagKey), true);
    EXPECT_EQ(settings.get(countKey), 7);
    EXPECT_EQ(settings.get(nameKey), QStringLiteral("Producer"));
    EXPECT_EQ(settings.get(pathKey), std::nullopt);

    settings.setValue(QString::fromUtf8(flagKey.name), QStringLiteral("false"));  // text, not a boolean
    // A fraction is not cut down to fit an integer key: countKey reads its default 7, not 2.
    settings.setValue(QString::fromUtf8(countKey.name), 2.5);
    EXPECT_EQ(settings.get(flagKey), true);
    EXPECT_EQ(settings.get(countKey), 7);

    // The typed setters also replace the mistyped values left by the lines above.
    settings.set(flagKey, false);
    settings.set(countKey, 3);
    settings.set(ratioKey, 0.25);
    settings.set(nameKey, QString());
    settings.set(pathKey, QStringLiteral("/music"));
    EXPECT_EQ(settings.get(flagKey), false);
    EXPECT_EQ(settings.get(countKey), 3);
    EXPECT_EQ(settings.get(ratioKey), 0.25);
    EXPECT_EQ(settings.get(nameKey), QString());  // stored empty stays empty
    EXPECT_EQ(settings.get(pathKey), QStringLiteral("/music"));

    settings.setValue(QString::fromUtf8(ratioKey.name), qint64(2));  // a whole number still reads as a double
    // The widening goes one way: the integer 2 serves a double key, whereas 2.5 did not serve an
    // integer key.
    EXPECT_EQ(settings.get(ratioKey), 2.0);
    // Setting nullopt removes the key from the store instead of writing an empty value under it.
    settings.set(pathKey, std::nullopt);
    EXPECT_FALSE(settings.contains(QString::fromUtf8(pathKey.name)));
}

TEST_F(SettingsTest, SignalsEveryChangeAndNothingElse)
{
    Settings settings(file());
    QSignalSpy spy(&settings, &Settings::changed);
    settings.setValue(QStringLiteral("k"), QStringLiteral("v"));
    settings.setValue(QStringLiteral("k"), QStringLiteral("v"));   // same value: no change
    settings.setValue(QStringLiteral("k"), qint64(1));             // same key, other type: a change
    settings.setValue(QStringLiteral("k"), 1.0);                   // 1 and 1.0 are different settings
    settings.remove(QStringLiteral("k"));
    settings.remove(QStringLiteral("k"));                          // already absent
    settings.remove(QStringLiteral("never"));
    // The four are the first "v", the integer 1, the double 1.0 and the first removal. The
    // repeated "v", the second removal and the removal of an unknown key add nothing.
    ASSERT_EQ(spy.count(), 4);
    for (const auto& arguments : spy)
        EXPECT_EQ(arguments.at(0).toString(), QStringLiteral("k"));
}

TEST_F(SettingsTest, EachChangeIsOnDiskBeforeTheSignal)
{
    Settings settings(file());
    std::optional<SettingValue> seenOnDisk;
    // The lambda runs inside the emission and opens its own store on the file, so it sees the disk
    // as it is at that moment. Were the signal sent before the write, it would read an absent
    // value.
    QObject::connect(&settings, &Settings::changed, [&](const QString& key) { seenOnDisk = Settings(file()).value(key); });
    settings.setValue(QStringLiteral("music.libraryPath"), QStringLiteral("/x"));
    EXPECT_EQ(seenOnDisk, SettingValue(QStringLiteral("/x")));
}

TEST_F(SettingsTest, UnreadableFileIsSetAsideNotOverwritten)
{
    {
        // The block closes the file, which flushes the half-written JSON before the store opens
        // it.
        QFile broken(file());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{\"profile.producerName\": \"Half");
    }
    Settings settings(file());
    EXPECT_TRUE(settings.keys().isEmpty());
    // The folder is inspected after this first write, when the damaged file would be lost if it
    // had not been set aside.
    settings.setValue(QStringLiteral("k"), true);

    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("Settings-invalid-*.json") }, QDir::Files);
    // Exactly one copy, and the check must hold before first() is called on the list.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(dir.path()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"profile.producerName\": \"Half"));
    // The usual path now holds a new, readable file.
    EXPECT_EQ(Settings(file()).value(QStringLiteral("k")), SettingValue(true));
}

TEST_F(SettingsTest, WriteFailureIsReportedAndTheValueKept)
{
    // The settings file's folder is a plain file, so nothing can be written there.
    const QString blocker = QDir(dir.path()).filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A path below a plain file can't be opened whatever the user's rights, so the failure also
    // occurs when the tests run as root.
    Settings settings(QDir(blocker).filePath(QStringLiteral("Settings.json")));
    QSignalSpy failed(&settings, &Settings::writeFailed);
    QSignalSpy changed(&settings, &Settings::changed);
    settings.setValue(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(failed.count(), 1);
    // A failed write still changes the value in memory, so changed is sent next to writeFailed. A
    // listener can't take changed alone as proof that the value is on disk.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("k")), SettingValue(QStringLiteral("v")));
}
