/*
 * Builds contact lists from literal contacts and checks their buttons, the clipboard, the links
 * they open and the layout of their text. A contact is written as five strings, which the tests
 * treat as channel, value, link, source and context in that order. Widgets are found by the text
 * they show, and a null result is how a test proves that a button is absent. Clicked links are
 * caught by handlers set on QDesktopServices for the life of one object.
 */
#include "ui/features/Shared/PublishedContactList.h"

#include "support/TemporaryHome.h"
#include "ui/design/ClampedText.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;
using zd::ui::PublishedContactList;

namespace {

// Catches the links the view hands to the platform instead of starting a browser.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // The handler is called by the name "open" through the meta-object system, so the method has
    // to stay a slot that takes a QUrl; renaming it would still compile and catch nothing.
    OpenedLinks()
    {
        for (const char* scheme : { "http", "https", "mailto", "tel" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedLinks() override
    {
        // Handlers belong to the process and point at this object, so the schemes set in the
        // constructor are released here before it goes.
        for (const char* scheme : { "http", "https", "mailto", "tel" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class PublishedContactListView : public ::testing::Test {
protected:

    // Searches nested widgets as well and returns the first match, so it suits lists where the
    // text occurs once.
    static QPushButton* button(const QWidget& view, const QString& text)
    {
        for (QPushButton* candidate : view.findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    static QStringList buttonTexts(const QWidget& view)
    {
        QStringList texts;
        for (QPushButton* candidate : view.findChildren<QPushButton*>())
            texts.append(candidate->text());
        return texts;
    }

    // Compares with the label's text as it was set, markup included, so it finds a label whether
    // or not that markup is drawn as rich text.
    static QLabel* label(const QWidget& view, const QString& text)
    {
        for (QLabel* candidate : view.findChildren<QLabel*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // The accent colour is read from the settings: keep the user's own file out of it.
    test::TemporaryHome home_;
};

TEST_F(PublishedContactListView, EmptyListShowsNothing)
{
    PublishedContactList view(std::vector<PublishedContact> {});
    // Not even an empty frame or a divider may be left in the view.
    EXPECT_TRUE(view.findChildren<QWidget*>().isEmpty());
}

TEST_F(PublishedContactListView, DiscordContactCanBeCopiedButNotOpened)
{
    PublishedContactList view({ { "Discord", "Name#1234", "", "", "Discord: Name#1234" } });
    // The whole list of buttons is compared, so one assertion rules out both the open button and
    // the source button.
    EXPECT_EQ(buttonTexts(view), QStringList { "Копировать" });
    EXPECT_NE(label(view, "Discord"), nullptr);
    EXPECT_NE(label(view, "Name#1234"), nullptr);
    auto* context = view.findChild<ui::ClampedText*>(QStringLiteral("context"));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->text(), "Discord: Name#1234");
}

TEST_F(PublishedContactListView, CopyPutsTheValueNotTheUrlOnTheClipboard)
{
    PublishedContactList view({
        { "Телефон", "+79123456789", "tel:+79123456789", "", "" },
        { "Email", "a@b.io", "mailto:a@b.io", "", "" },
    });
    // Both rows have a copy button with the same text, so they are told apart by child order,
    // which is the order of creation: the phone first, then the mail address.
    const auto copyButtons = view.findChildren<QPushButton*>();
    QList<QPushButton*> copies;
    for (QPushButton* b : copyButtons) {
        if (b->text() == QStringLiteral("Копировать"))
            copies.append(b);
    }
    ASSERT_EQ(copies.size(), 2);
    // A known old value makes sure that a click which copies nothing cannot pass on what an
    // earlier test left behind.
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    QTest::mouseClick(copies[0], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+79123456789"));
    QTest::mouseClick(copies[1], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a@b.io"));
}

TEST_F(PublishedContactListView, OpenOnlyForWebMailAndPhoneLinks)
{
    // The scheme decides, in whatever case it is written: http, https, mailto and tel get a
    // button. A space in the host makes the address invalid, and an address without a scheme is
    // not taken for a web page.
    const struct {
        const char* url;
        bool openable;
    } cases[] = {
        { "https://instagram.com/name", true }, { "http://example.com", true }, { "mailto:a@b.io", true },
        { "tel:+79123456789", true },            { "javascript:alert(1)", false }, { "file:///etc/passwd", false },
        { "JavaScript:alert(1)", false },        { "data:text/html,hi", false },  { "https://exa mple.com", false },
        { "", false },                            { "instagram.com/name", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        PublishedContactList view({ { "Сайт / ссылка", "value", c.url, "", "" } });
        EXPECT_EQ(button(view, "Открыть") != nullptr, c.openable);
        // Copying works on the value, so it stays available when the link is refused.
        EXPECT_NE(button(view, "Копировать"), nullptr);
    }
}

TEST_F(PublishedContactListView, OpenAndSourceLinksOpenTheirAddresses)
{
    OpenedLinks opened;
    PublishedContactList view({ { "Instagram", "https://instagram.com/name", "https://instagram.com/name",
                                  "https://youtube.com/@name/about", "ig @name" } });
    QPushButton* open = button(view, "Открыть");
    QPushButton* source = button(view, "Источник контакта");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(source, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(source, Qt::LeftButton);
    EXPECT_EQ(opened.urls, QList<QUrl>({ QUrl("https://instagram.com/name"), QUrl("https://youtube.com/@name/about") }));
}

TEST_F(PublishedContactListView, SourceLinkOnlyForAnOpenableSource)
{
    // The mail link beside it can be opened in each case, so the missing source button depends on
    // the source alone.
    for (const char* source : { "", "not a link", "file:///home/user" }) {
        SCOPED_TRACE(source);
        PublishedContactList view({ { "Email", "a@b.io", "mailto:a@b.io", source, "" } });
        EXPECT_EQ(button(view, "Источник контакта"), nullptr);
    }
}

TEST_F(PublishedContactListView, OutsideTextIsPlainAndTheContextFitsThreeWholeLines)
{
    // The 200 words need far more than three lines at the width used below. The link has no space
    // to break at, so it has to be split inside the word.
    const QString markup = QStringLiteral("<b>bold</b> <a href='x'>link</a> ") + QStringLiteral("word ").repeated(200);
    const QString longLink = QStringLiteral("https://example.com/") + QStringLiteral("a").repeated(400);
    const struct {
        const char* name;
        QString context;
        int lines;
        bool cut;
    } cases[] = {
        { "short", QStringLiteral("Booking: a@b.io"), 1, false },
        { "two lines of its own", QStringLiteral("first line\nsecond line"), 2, false },
        { "long paragraph with markup", markup, 3, true },
        { "one long link", longLink, 3, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PublishedContactList view({ { "<i>Channel</i>", "<img src=x>", "", "", c.context } });
        view.resize(300, 800);
        view.show();
        // Lets the layout run, since the context's width, line count and height are settled only
        // then.
        QApplication::processEvents();
        for (const char* text : { "<i>Channel</i>", "<img src=x>" }) {
            QLabel* shown = label(view, text);
            ASSERT_NE(shown, nullptr) << text;
            EXPECT_EQ(shown->textFormat(), Qt::PlainText);
        }
        auto* context = view.findChild<ui::ClampedText*>(QStringLiteral("context"));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->text(), c.context);
        const QFontMetrics metrics(context->font());
        // Asks for the lines at the width the widget really has, so the count is that of the text
        // on screen.
        const QStringList lines = context->lines(context->width());
        ASSERT_EQ(lines.size(), c.lines) << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines.front().startsWith(c.context.left(10))) << "shown as written, markup too";
        // U+2026 is the ellipsis. It has to end the last line when text was cut and be absent when
        // the text fitted.
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), c.cut) << lines.back().toStdString();
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), context->width()) << line.toStdString();
        // Whole lines only: the block is exactly as tall as the lines it shows.
        EXPECT_EQ(context->height(), c.lines * metrics.lineSpacing());
    }
}

TEST_F(PublishedContactListView, NoContextLineWithoutContextAndADividerAfterEveryBlock)
{
    PublishedContactList view({
        { "Email", "a@b.io", "mailto:a@b.io", "", "" },
        { "Email", "c@d.io", "mailto:c@d.io", "", "" },
    });
    EXPECT_EQ(view.findChildren<QLabel*>().size(), 4); // two channels, two values
    int dividers = 0;
    for (QFrame* frame : view.findChildren<QFrame*>()) {
        if (frame->frameShape() == QFrame::HLine)
            ++dividers;
    }
    // Two contacts give two dividers; dividers placed only between blocks would give one.
    EXPECT_EQ(dividers, 2);

    view.setContacts({});
    // No event loop runs between the two calls, so the old widgets have to be gone at once;
    // deleting them later would still leave them here.
    EXPECT_TRUE(view.findChildren<QWidget*>().isEmpty());
}

} // namespace

#include "published_contact_list_test.moc"
