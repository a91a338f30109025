#include "account_screen_support.h"

#include "support/AwaitTask.h"
#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"

#include "ui/features/Account/AccountPageView.h"
#include "ui/design/ClampedText.h"
#include "ui/features/Account/AccountProfileEditor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace zd;
using namespace zd::test;
using ui::AccountPageView;
using ui::AccountProfileEditor;
using ui::AppSection;

namespace {

class AccountOnScreen : public AccountScreenTest {
protected:
    void SetUp() override { account = makeAccount(); }
    void TearDown() override
    {
        waitUntil([&] { return !account->busy() && !account->syncing(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Signs a new account in with `bio` as its profile's bio.
    void signInWithBio(const QString& email, const QString& bio)
    {
        ASSERT_NO_FATAL_FAILURE(signIn(*account, email));
        CloudUser user = *account->user();
        user.profile[QStringLiteral("bio")] = bio;
        CloudAccountTestProbe::setUser(*account, user);
    }

    // Whether every part of the page has the height its layout asks for at its width, once the
    // layouts have caught up with a change: nothing on the page is squeezed.
    static bool settled(AccountPageView& page)
    {
        return QTest::qWaitFor(
            [&] {
                QList<QWidget*> parts = page.widget()->findChildren<QWidget*>();
                parts << page.widget();
                for (QWidget* part : parts) {
                    const QLayout* layout = part->layout();
                    if (!layout || !part->isVisible())
                        continue;
                    const int asked = layout->hasHeightForWidth() ? layout->totalHeightForWidth(part->width())
                                                                  : layout->totalMinimumSize().height();
                    if (part->height() < asked)
                        return false;
                }
                return true;
            },
            5000);
    }

    // Scrolls the page until `widget` lies in view, as the user would, and says what is seen of it.
    static QRect scrolledIntoView(AccountPageView& page, QWidget& widget)
    {
        // The whole widget: for a text field the page would bring only its cursor into view.
        const QRect place(widget.mapTo(page.widget(), QPoint(0, 0)), widget.size());
        page.ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1, place.height() / 2 + 1);
        settled(page);
        return seenRect(widget, *page.viewport());
    }

    std::unique_ptr<CloudAccount> account;
};

// A bio as a producer writes one, `length` characters of words.
QString longBio(int length)
{
    const QString sentence = QStringLiteral("Пишу тёмный трэп и дрилл, свожу и мастерю сам, беру эксклюзивы и трекауты. ");
    QString bio;
    while (bio.size() < length)
        bio += sentence;
    return bio.left(length).trimmed();
}

QString withoutSpaces(QString text)
{
    text.remove(u' ');
    return text;
}

} // namespace

// A bio with a word longer than the page is wide breaks inside the word: the page keeps to the
// window's width and every letter of the bio is shown.
TEST_F(AccountOnScreen, ABioWithALongUnbrokenWordKeepsThePageWithinTheWindow)
{
    const QString bio = QStringLiteral("Пишу биты для артистов: https://music.example.com/")
        + QString(60, u'ж') + QStringLiteral(" и сведение.");
    ASSERT_NO_FATAL_FAILURE(signInWithBio(QStringLiteral("bio@example.ru"), bio));
    for (const WindowSize& window : mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = shownMainWindow(*account, AppSection::account, window.size);
        auto* page = qobject_cast<AccountPageView*>(root->currentScreen());
        ASSERT_NE(page, nullptr);
        QCoreApplication::processEvents();
        QWidget* about = page->profileEditor()->findChild<QWidget*>(QStringLiteral("about"));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << "nothing wider than the window";
        EXPECT_TRUE(reachableIn(*about, *page));
        EXPECT_EQ(withoutSpaces(paintedLines(*about).join(QString())).toStdString(), withoutSpaces(bio).toStdString());
        EXPECT_FALSE(saveScreenshot(*root, QStringLiteral("main-account-long-bio-") + window.name, window.size).isEmpty());
    }
}

// Pasting a 2,000-character bio into the open editor: the bio's box grows to its bound and scrolls
// inside, the name and every field below keep their height and show their text whole, and the
// page scrolls to each of them.
TEST_F(AccountOnScreen, ALongBioLeavesEveryFieldOfTheEditorItsHeight)
{
    ASSERT_NO_FATAL_FAILURE(signInWithBio(QStringLiteral("fields@example.ru"), QString()));
    const QString bio = longBio(2000);
    for (const WindowSize& window : checkedSizes(QSize(ui::RootView::minimumWindowWidth, ui::RootView::minimumWindowHeight))) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = shownMainWindow(*account, AppSection::account, window.size);
        auto* page = qobject_cast<AccountPageView*>(root->currentScreen());
        ASSERT_NE(page, nullptr);
        AccountProfileEditor* editor = page->profileEditor();
        QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("editToggle")), Qt::LeftButton);
        QCoreApplication::processEvents();
        std::vector<QLineEdit*> fields { editor->findChild<QLineEdit*>(QStringLiteral("name")) };
        for (const auto& [key, label] : AccountProfileEditor::fields()) {
            fields.push_back(editor->findChild<QLineEdit*>(key));
            ASSERT_NE(fields.back(), nullptr) << key.toStdString();
            fields.back()->setText(label + QStringLiteral(" и ещё"));
        }
        ASSERT_NE(fields.front(), nullptr);
        std::vector<int> heights;
        for (QLineEdit* field : fields)
            heights.push_back(field->height());

        auto* bioBox = editor->findChild<QPlainTextEdit*>(QStringLiteral("bio"));
        ASSERT_NE(bioBox, nullptr);
        // Pasted, as the user brings a bio written elsewhere.
        QGuiApplication::clipboard()->setText(bio);
        bioBox->setFocus();
        QTest::keySequence(bioBox, QKeySequence::Paste);
        ASSERT_EQ(bioBox->toPlainText(), bio);
        ASSERT_TRUE(settled(*page)) << "a part of the page stays below the height its layout asks";

        // The box stands at its bound, as many whole lines as it shows at most, and scrolls the rest.
        const int line = bioBox->fontMetrics().lineSpacing();
        EXPECT_GE(bioBox->viewport()->height(), AccountProfileEditor::bioMaximumLines * line);
        EXPECT_LT(bioBox->viewport()->height(), (AccountProfileEditor::bioMaximumLines + 1) * line);
        EXPECT_TRUE(bioBox->verticalScrollBar()->isVisible());
        EXPECT_GT(bioBox->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(scrolledIntoView(*page, *bioBox).size(), bioBox->size());
        EXPECT_GT(page->verticalScrollBar()->maximum(), 0) << "the form scrolls";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            QLineEdit* field = fields[i];
            SCOPED_TRACE(field->objectName().toStdString());
            EXPECT_EQ(field->height(), heights[i]);
            EXPECT_GE(field->height(), field->minimumSizeHint().height());
            const QRect seen = scrolledIntoView(*page, *field);
            EXPECT_EQ(seen.size(), field->size());
            EXPECT_TRUE(paintedLines(*field).contains(field->text())) << "painted: "
                << paintedLines(*field).join(QStringLiteral(" | ")).toStdString();
        }
        QWidget* save = editor->findChild<QWidget*>(QStringLiteral("save"));
        EXPECT_EQ(scrolledIntoView(*page, *save).size(), save->size());
        page->ensureWidgetVisible(bioBox);
        EXPECT_FALSE(saveScreenshot(*root, QStringLiteral("main-account-editor-long-bio-") + window.name, window.size).isEmpty());
    }
}

// The collapsed card previews a 2,000-character bio in whole lines, the last ending in "…"; no
// line is sliced by the height the page gives it.
TEST_F(AccountOnScreen, TheBioPreviewShowsWholeLinesEndingInAnEllipsis)
{
    const QString bio = longBio(2000);
    ASSERT_NO_FATAL_FAILURE(signInWithBio(QStringLiteral("preview@example.ru"), bio));
    for (const WindowSize& window : checkedSizes(QSize(ui::RootView::minimumWindowWidth, ui::RootView::minimumWindowHeight))) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = shownMainWindow(*account, AppSection::account, window.size);
        auto* page = qobject_cast<AccountPageView*>(root->currentScreen());
        ASSERT_NE(page, nullptr);
        auto* about = page->profileEditor()->findChild<ui::ClampedText*>(QStringLiteral("about"));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(scrolledIntoView(*page, *about).size(), about->size());
        const QStringList lines = about->lines(about->width());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), AccountProfileEditor::aboutMaximumLines);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        EXPECT_TRUE(bio.startsWith(lines.first()));
        EXPECT_GE(about->height(), int(lines.size()) * about->fontMetrics().lineSpacing()) << "no line sliced";
        // Every line painted whole: a run the widget cuts is not read.
        EXPECT_EQ(paintedLines(*about), lines);
        EXPECT_FALSE(saveScreenshot(*root, QStringLiteral("main-account-bio-preview-") + window.name, window.size).isEmpty());
    }
}
