/*
 * Checks how SyncStateFile reads and discards the JSON file that holds a version, a workspace and
 * possibly a user. Reading has three outcomes that must stay apart: no value when there is no
 * file, DecodingError when its content is damaged, and FileError when something is there that
 * cannot be read. Each test writes its own file through put and then calls read or discard on the
 * same path.
 */
#include "workspace_fixture.h"

#include "platform/FileSystem.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using zd::test::workspaceFixture;

namespace {

using Json = nlohmann::json;

// GoogleTest makes a new object for each test, so each starts with an empty folder of its own.
class StateFile : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("CloudSync.json")); }
    void put(const QByteArray& bytes) const { FileSystem::writeFileAtomically(path(), bytes); }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(StateFile, NoFileMeansNoState)
{
    EXPECT_FALSE(SyncStateFile::read(path()).has_value());
}

TEST_F(StateFile, KeyOrderAndLayoutOfTheFileDoNotMatter)
{
    // ordered_json keeps the order of insertion, so the user's members are written id first
    // instead of alphabetically.
    nlohmann::ordered_json file;
    file["data"] = nlohmann::ordered_json::parse(workspaceFixture.toStdString());
    file["user"] = { { "id", "u1" }, { "email", "a@b.c" }, { "name", "А" }, { "role", "owner" }, { "profile", Json::object() },
                     { "blocked", false }, { "inactive", false }, { "createdAt", 1.5 }, { "lastActive", 2 } };
    file["version"] = 7;
    put(QByteArray::fromStdString(file.dump(4)));

    const auto state = SyncStateFile::read(path());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->version, 7);
    EXPECT_EQ(state->data.encoded(), workspaceFixture);
}

TEST_F(StateFile, DamagedFileIsRefused)
{
    const QByteArray whole = "{\"version\":3,\"data\":" + workspaceFixture + "}";
    // An empty file counts as damaged, not as absent: it must throw instead of giving no value.
    const QByteArray cases[] = {
        whole.left(whole.size() / 2),
        QByteArray(),
        "{\"version\":3}",
        "{\"data\":" + workspaceFixture + "}",
        "{\"version\":\"3\",\"data\":" + workspaceFixture + "}",
        "{\"version\":3,\"data\":{\"contacts\":[]}}",
        "[]",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(80).toStdString());
        put(bytes);
        EXPECT_THROW(SyncStateFile::read(path()), DecodingError);
    }
}

TEST_F(StateFile, SomethingThereThatCannotBeReadFails)
{
    // A failure, not an absent state.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("CloudSync.json")));
    // A folder under the file's name exists but cannot be read as a file.
    EXPECT_THROW(SyncStateFile::read(path()), FileError);
}

TEST_F(StateFile, ADiscardedStateIsGoneOrTheDiscardFails)
{
    put("{\"version\":4,\"data\":" + workspaceFixture + "}");
    SyncStateFile::discard(path());
    EXPECT_FALSE(SyncStateFile::read(path()).has_value());
    EXPECT_NO_THROW(SyncStateFile::discard(path())) << "nothing there is nothing to discard";

    // What stays would be judged again at the next opening.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("CloudSync.json")));
    // A folder in the file's place is not removed, and the caller has to hear of it.
    EXPECT_THROW(SyncStateFile::discard(path()), FileError);
}
