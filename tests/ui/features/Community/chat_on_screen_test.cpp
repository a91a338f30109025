#include "community_support.h"

#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "ui/features/Community/ChatListView.h"
#include "ui/features/Community/ChatView.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/GlobalChatView.h"

#include <QDialog>
#include <QPainter>
#include <QStyleOptionViewItem>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// A word of `length` Cyrillic letters with no break in it, as a member types one.
QString unbrokenWord(int length)
{
    const QString letters = QStringLiteral("безпробеловсловодлинноеиещёдлиннее");
    QString word;
    while (word.size() < length)
        word += letters;
    return word.left(length);
}

QString withoutSpaces(QString text)
{
    text.remove(u' ');
    return text;
}

class ChatOnScreen : public CommunityScreenTest {
protected:
    // The message's bubble as the member sees it in a shown chat: in view, on its side, with every
    // letter of the text painted inside the bubble (a run cut at the bubble's edge is not read).
    static void expectWholeBubble(ChatListView& list, const QString& text, bool own)
    {
        int row = -1;
        for (int i = 0; i < list.chatModel().rowCount(); ++i)
            if (list.chatModel().at(i).text == text)
                row = i;
        ASSERT_GE(row, 0) << "the message is not listed";
        EXPECT_EQ(list.chatModel().isOwn(row), own);
        const QModelIndex index = list.chatModel().index(row);
        list.scrollTo(index, QAbstractItemView::PositionAtBottom);
        QCoreApplication::processEvents();

        const ChatListView::Geometry parts = list.geometry(row);
        const QRect viewport = list.viewport()->rect();
        EXPECT_TRUE(viewport.contains(parts.bubble)) << "bubble " << parts.bubble.x() << "," << parts.bubble.y() << " "
                                                     << parts.bubble.width() << "x" << parts.bubble.height()
                                                     << " in a view of " << viewport.width() << "x" << viewport.height();
        EXPECT_TRUE(parts.bubble.contains(parts.text));
        // The user's own messages stand on the right, the others' on the left.
        if (own)
            EXPECT_GT(parts.bubble.left(), viewport.width() - parts.bubble.right());
        else
            EXPECT_LT(parts.bubble.left(), viewport.width() - parts.bubble.right());

        QStyleOptionViewItem option;
        option.rect = list.visualRect(index);
        const QStringList inside = paintedLines(list.viewport()->size(), [&](QPainter& painter) {
            painter.setClipRect(parts.bubble);
            list.itemDelegate()->paint(&painter, option, index);
        });
        EXPECT_TRUE(withoutSpaces(inside.join(QString())).contains(withoutSpaces(text)))
            << "painted inside the bubble: " << inside.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(withoutSpaces(paintedLines(*list.viewport()).join(QString())).contains(withoutSpaces(text)))
            << "the whole text is painted in view";
    }
};

} // namespace

// A 90-letter word in the general chat and in a direct chat, seen by its sender (own bubble, on
// the right) and by the other member (beside the avatar in the general chat): the bubble breaks the
// word inside where it does not fit and keeps every letter within its edge.
TEST_F(ChatOnScreen, ABubbleBreaksAWordTooLongForItAndShowsEveryLetter)
{
    Member writer = member("writer", "Автор");
    Member reader = member("reader", "Слушатель");
    const QString text = QStringLiteral("Держи бит: ") + unbrokenWord(90) + QStringLiteral(" — как тебе?");
    call(writer, "POST", QStringLiteral("/community/feed"), QJsonObject { { "kind", "forum" }, { "text", text }, { "attachments", QJsonArray() } });
    const QString conversation = friendsChat(writer, reader);
    call(writer, "POST", QStringLiteral("/community/conversations/%1/messages").arg(conversation), QJsonObject { { "text", text } });

    const std::vector<WindowSize> hubSizes = hubSheetSizes();
    const std::vector<WindowSize> chatSizes = checkedSizes(QSize(CommunityView::sheetMinimumWidth, CommunityView::sheetMinimumHeight));
    struct Side {
        const Member* who;
        bool own;
        QString name;
    };
    for (const Side& side : { Side { &writer, true, QStringLiteral("sender") }, Side { &reader, false, QStringLiteral("receiver") } }) {
        for (std::size_t size = 0; size < hubSizes.size(); ++size) {
            SCOPED_TRACE((side.name + u' ' + hubSizes[size].name).toStdString());
            HubSheet shown = hubInSheet(*side.who->account, hubSizes[size].size);
            ASSERT_NE(shown.hub, nullptr);

            shown.hub->setSection(CommunityView::chatTab);
            auto* general = qobject_cast<GlobalChatView*>(shown.hub->tabContent());
            ASSERT_NE(general, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return general->list()->chatModel().rowCount() > 0; }, 20000));
            {
                SCOPED_TRACE("general chat");
                expectWholeBubble(*general->list(), text, side.own);
            }
            EXPECT_FALSE(saveScreenshot(*shown.sheet, QStringLiteral("community-general-chat-long-word-%1-%2").arg(side.name, hubSizes[size].name),
                                        hubSizes[size].size).isEmpty());

            shown.hub->setConversation(conversation);
            QDialog* sheet = shown.hub->chatSheet();
            ASSERT_NE(sheet, nullptr);
            sheet->resize(chatSizes[size].size);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            auto* direct = sheet->findChild<ChatView*>();
            ASSERT_NE(direct, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return direct->list()->chatModel().rowCount() > 0; }, 20000));
            {
                SCOPED_TRACE("direct chat");
                expectWholeBubble(*direct->list(), text, side.own);
            }
            EXPECT_FALSE(saveScreenshot(*sheet, QStringLiteral("community-direct-chat-long-word-%1-%2").arg(side.name, chatSizes[size].name),
                                        chatSizes[size].size).isEmpty());
            shown.hub->setConversation(std::nullopt);
        }
    }
}
