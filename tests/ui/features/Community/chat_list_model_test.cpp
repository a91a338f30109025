/*
 * Checks how ChatListModel moves from one list of messages to the next and how it tells the user's
 * own rows. The first test loads a list, attaches signal spies, loads a second list and counts the
 * signals a view would react to. The second sets the signed-in ID after the rows are in and
 * expects the answer to follow.
 */
#include "ui/features/Community/ChatListModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

// Equal IDs give rows equal in every field, so a row differs here only when its ID does.
std::vector<ChatRow> rows(const QStringList& ids)
{
    std::vector<ChatRow> out;
    for (const QString& id : ids)
        out.push_back(ChatRow { id, QStringLiteral("текст ") + id, QStringLiteral("Имя"), QStringLiteral("u"), 1000, {} });
    return out;
}

QStringList idsOf(const ChatListModel& model)
{
    QStringList out;
    for (const ChatRow& row : model.rows())
        out << row.id;
    return out;
}

} // namespace

// A poll brings the whole list again; only what differs may change, so that the view keeps its
// place and its open editor.
TEST(ChatListModel, ANewListChangesOnlyTheRowsThatDiffer)
{
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        int inserted;
        int removed;
        int changed;
    };
    // The numbers count signals, not rows: "from nothing" adds two rows in one insertion. Dropping
    // b from a, b, c, d must be one removal with no change, so comparing by position would fail;
    // "all new" is one change for a, b to x, y and one insertion for z.
    const std::vector<Case> cases = {
        { "the same list", { "a", "b", "c" }, { "a", "b", "c" }, 0, 0, 0 },
        { "one new at the end", { "a", "b", "c" }, { "a", "b", "c", "d" }, 1, 0, 0 },
        { "the newest removed", { "a", "b", "c" }, { "a", "b" }, 0, 1, 0 },
        { "an older one removed", { "a", "b", "c", "d" }, { "a", "c", "d" }, 0, 1, 0 },
        { "one replaced in place", { "a", "b", "c" }, { "a", "x", "c" }, 0, 0, 1 },
        { "from nothing", {}, { "a", "b" }, 1, 0, 0 },
        { "to nothing", { "a", "b" }, {}, 0, 1, 0 },
        { "all new", { "a", "b" }, { "x", "y", "z" }, 1, 0, 1 },
    };
    for (const Case& c : cases) {
        ChatListModel model;
        model.setRows(rows(c.before));
        // Attached after the first load, so its own insertion is not counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows(rows(c.after));
        EXPECT_EQ(idsOf(model), c.after) << c.name;
        EXPECT_EQ(inserted.size(), c.inserted) << c.name;
        EXPECT_EQ(removed.size(), c.removed) << c.name;
        EXPECT_EQ(changed.size(), c.changed) << c.name;
        EXPECT_EQ(reset.size(), 0) << c.name;
        EXPECT_EQ(model.lastID(), c.after.isEmpty() ? QString() : c.after.back()) << c.name;
    }
}

TEST(ChatListModel, OwnMessagesAreTheSignedInSenders)
{
    ChatListModel model;
    auto list = rows({ "a", "b" });
    list[1].authorID = QStringLiteral("me");
    model.setRows(list);
    // Row 1 already has the author "me", but no own ID is set yet.
    EXPECT_FALSE(model.isOwn(1)) << "nobody signed in";
    model.setOwnID(QStringLiteral("me"));
    EXPECT_FALSE(model.isOwn(0));
    EXPECT_TRUE(model.isOwn(1));
    EXPECT_TRUE(model.data(model.index(1), ChatListModel::OwnRole).toBool());
}
