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

TEST_F(StateFile, WrittenStateReadsBackWithTheSameBaseline)
{
    const CloudWorkspace workspace = CloudWorkspace::decode(workspaceFixture);
    SyncStateFile::write(path(), 12, workspace);

    const auto state = SyncStateFile::read(path());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->version, 12);
    EXPECT_EQ(state->data.encoded(), workspaceFixture);

    // Compact, with exactly the version and the document.
    const QByteArray written = FileSystem::readFile(path());
    EXPECT_FALSE(written.contains('\n'));
    const Json json = Json::parse(written.toStdString());
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json.at("version"), 12);
    EXPECT_EQ(QByteArray::fromStdString(json.at("data").dump()), workspaceFixture);
}

TEST_F(StateFile, KeyOrderAndLayoutOfTheFileDoNotMatter)
{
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

TEST_F(StateFile, UnwritableOrUnreadablePlacesFail)
{
    const QString missingFolder = dir_.filePath(QStringLiteral("нет/CloudSync.json"));
    EXPECT_THROW(SyncStateFile::write(missingFolder, 1, CloudWorkspace {}), FileError);
    EXPECT_FALSE(QFile::exists(missingFolder));

    // Something there that cannot be read is a failure, not an absent state.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("CloudSync.json")));
    EXPECT_THROW(SyncStateFile::read(path()), FileError);
}

TEST_F(StateFile, ADiscardedStateIsGoneOrTheDiscardFails)
{
    SyncStateFile::write(path(), 4, CloudWorkspace::decode(workspaceFixture));
    SyncStateFile::discard(path());
    EXPECT_FALSE(SyncStateFile::read(path()).has_value());
    EXPECT_NO_THROW(SyncStateFile::discard(path())) << "nothing there is nothing to discard";

    // What stays would be read as the agreed state again.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("CloudSync.json")));
    EXPECT_THROW(SyncStateFile::discard(path()), FileError);
}
