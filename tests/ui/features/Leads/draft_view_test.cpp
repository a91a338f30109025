/*
 * Checks the sheet that prepares a mail to a lead: its subject and body, the beats picked as
 * attachments and the error shown when the draft cannot be handed over. The first tests use an
 * in-process composer that keeps the drafts and answers at once. The later ones run
 * XdgMailComposer against a shell script named xdg-email placed first on PATH, which reveals the
 * exact arguments and how long the process lives compared with the sheet. Those answers arrive
 * through the event loop, so the tests wait for a signal or for marker files.
 */
#include "radar_support.h"

#include "platform/MailComposer.h"
#include "ui/features/Leads/ArtistBeatDraftView.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using namespace zd;
using namespace zd::test;

namespace {

// Shown when the composer says it is not available, before any draft is passed to it.
const QString unavailableText = QStringLiteral("Почтовое приложение недоступно. Скопируйте текст и адрес в свою почту.");
// Serves twice: the fake composer hands it to the view as its error, and the real composer is
// expected to produce the same text when xdg-email exits with a failure.
const QString refusedText = QStringLiteral("Не удалось подготовить черновик. Проверьте настройку почтового приложения.");

// Compared as a whole, so line breaks, curly apostrophes and the bracketed prompts all count.
// "Producer" stands both in the introduction and in the signature, as the fallback when the
// profile holds no name.
const QString expectedBody = QStringLiteral(
    "Hi Nova Rae,\n"
    "\n"
    "I’m Producer, a producer.\n"
    "[Add a personal note about the release you listened to.]\n"
    "\n"
    "Would you be open to checking out a few beats?\n"
    "[Add listening links here, or select files below.]\n"
    "\n"
    "If this isn’t for you, just let me know and I won’t follow up.\n"
    "\n"
    "Producer");

// Takes every draft; answers with `answer`.
struct FakeComposer : MailComposer {
    // Can be flipped after the view is built, to show that availability is looked up at the moment
    // of composing.
    bool present = true;
    // An empty optional means the draft was taken; a value is passed on as the failure.
    std::optional<MailComposeError> answer;
    std::vector<MailDraft> drafts;

    bool available() const override { return present; }
    // `done` is called before this returns, so a test can read the view's error directly after
    // compose() without turning the event loop. Nothing outlives the call, which is why the
    // QObject argument is not needed.
    void compose(const MailDraft& draft, QObject*, Done done) override
    {
        drafts.push_back(draft);
        done(answer);
    }
};

class DraftViewTest : public RadarScreenTest {
protected:
    // The age is set explicitly so that the newest-first order rests on known times and not on the
    // order of insertion. An empty path makes a beat without audio.
    std::shared_ptr<Beat> beat(const QString& title, std::optional<QString> path, int minutesAgo)
    {
        auto made = Beat::create(title, 140, QStringLiteral("C min"), QStringLiteral("Trap"), path);
        made->setCreatedAt(Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo)));
        context().insert(made);
        context().save();
        return made;
    }

    // Four bytes are enough, as the tests need the file to exist and never play it. The QFile
    // destructor closes it, so the content is written out by the time the path is returned.
    QString audioFile(const QString& name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        return path;
    }

    // The lead is kept in the fixture so that it outlives the view built from it. The composer is
    // passed as a raw pointer, so a test has to declare it before the view. The plus sign in the
    // address matters later, where it must be escaped in the mailto link.
    std::unique_ptr<ui::ArtistBeatDraftView> draft(MailComposer* composer)
    {
        // Signed with the name the profile lacks.
        Settings::shared().remove(QStringLiteral("profile.producerName"));
        lead = GeneratedLead::create(QStringLiteral("Nova Rae"), LeadProvider::YouTube, QStringLiteral("UCnova"));
        lead->setEmail(QStringLiteral("nova+beats@example.com"));
        ui::ArtistBeatDraftView::Environment environment;
        environment.composer = composer;
        auto view = std::make_unique<ui::ArtistBeatDraftView>(*lead, account->container(), environment);
        view->show();
        return view;
    }

    // Items are found by their text. A title that matches no item changes nothing and reports
    // nothing, so a misspelt one would show up just in the later checks.
    static void choose(ui::ArtistBeatDraftView& view, const QString& title, bool on = true)
    {
        for (int i = 0; i < view.beatList()->count(); ++i) {
            if (view.beatList()->item(i)->text() == title)
                view.beatList()->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }

    QTemporaryDir files;
    std::shared_ptr<GeneratedLead> lead;
};

TEST_F(DraftViewTest, ThePreparedTextSignedWithTheProducer)
{
    FakeComposer composer;
    auto view = draft(&composer);
    EXPECT_EQ(view->subjectField()->text(), QStringLiteral("Beats for Nova Rae — Producer"));
    EXPECT_EQ(view->bodyField()->toPlainText(), expectedBody);
    EXPECT_EQ(view->width(), 650);

    // Clearing either field alone must disable the button; the subject is refilled before the body
    // is emptied, so the two cases are seen apart.
    view->subjectField()->clear();
    EXPECT_FALSE(view->composeButton()->isEnabled());
    view->subjectField()->setText(QStringLiteral("Hi"));
    EXPECT_TRUE(view->composeButton()->isEnabled());
    view->bodyField()->clear();
    EXPECT_FALSE(view->composeButton()->isEnabled());

    // Shown again: both prepared afresh, with the name as stored (an empty one stays empty).
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QStringLiteral("DJ Kay"));
    view->hide();
    view->show();
    EXPECT_EQ(view->subjectField()->text(), QStringLiteral("Beats for Nova Rae — DJ Kay"));
    EXPECT_TRUE(view->bodyField()->toPlainText().endsWith(QStringLiteral("\n\nDJ Kay")));
}

TEST_F(DraftViewTest, BeatsAttachNewestFirstAndAMissingFileIsNamed)
{
    const QString older = audioFile(QStringLiteral("older.wav"));
    const QString newer = audioFile(QStringLiteral("newer.wav"));
    // The ages in minutes are 60, 5, 1, 120 and 30, which sorted from the newest gives No audio,
    // Newer, Moved new, Older, Moved old. The insertion order differs on purpose from that.
    beat(QStringLiteral("Older"), older, 60);
    beat(QStringLiteral("Newer"), newer, 5);
    beat(QStringLiteral("No audio"), std::nullopt, 1);
    beat(QStringLiteral("Moved old"), files.filePath(QStringLiteral("gone-1.wav")), 120);
    beat(QStringLiteral("Moved new"), files.filePath(QStringLiteral("gone-2.wav")), 30);

    FakeComposer composer;
    auto view = draft(&composer);
    QStringList titles;
    for (int i = 0; i < view->beatList()->count(); ++i)
        titles << view->beatList()->item(i)->text();
    EXPECT_EQ(titles, (QStringList { "No audio", "Newer", "Moved new", "Older", "Moved old" }));
    // A beat without a file stays visible in the list but cannot be picked.
    EXPECT_FALSE(view->beatList()->item(0)->flags().testFlag(Qt::ItemIsEnabled));

    // Ticked from the oldest to the newest, the reverse of the list, so the checks below can tell
    // list order from ticking order.
    choose(*view, QStringLiteral("Moved old"));
    choose(*view, QStringLiteral("Moved new"));
    choose(*view, QStringLiteral("Older"));
    choose(*view, QStringLiteral("Newer"));
    view->compose();
    // Two files are missing, and the one named is the first in list order: "Moved new" at 30
    // minutes comes before "Moved old" at 120. One missing file stops the whole draft, so the
    // composer gets nothing although two files exist.
    EXPECT_EQ(view->error(), QStringLiteral("Не найден аудиофайл: Moved new"));
    EXPECT_TRUE(composer.drafts.empty());

    // The next attempt that gets further clears the old error.
    choose(*view, QStringLiteral("Moved old"), false);
    choose(*view, QStringLiteral("Moved new"), false);
    view->compose();
    EXPECT_EQ(view->error(), QString());
    ASSERT_EQ(composer.drafts.size(), 1u);
    EXPECT_EQ(composer.drafts[0].recipient, QStringLiteral("nova+beats@example.com"));
    // Newest first again, even though "Older" was ticked before "Newer".
    EXPECT_EQ(composer.drafts[0].attachments, (QStringList { newer, older }));
    EXPECT_EQ(composer.drafts[0].body, expectedBody);
}

TEST_F(DraftViewTest, TheComposerFailures)
{
    FakeComposer composer;
    auto view = draft(&composer);
    composer.present = false;
    view->compose();
    EXPECT_EQ(view->error(), unavailableText);
    composer.present = true;
    composer.answer = MailComposeError(MailComposeError::Kind::refused, refusedText);
    view->compose();
    EXPECT_EQ(view->error(), refusedText);
    // With no error to answer, the next attempt succeeds and has to wipe the refusal from the
    // sheet.
    composer.answer.reset();
    view->compose();
    EXPECT_EQ(view->error(), QString());
}

// The desktop's own composer, with a stand-in xdg-email first on PATH that records its arguments.
class XdgComposerTest : public DraftViewTest {
protected:
    void SetUp() override
    {
        DraftViewTest::SetUp();
        // PATH belongs to the whole process, so the old value is kept here and put back in
        // TearDown; otherwise later tests in the same run would still look in this test's
        // directory.
        oldPath = qgetenv("PATH");
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        DraftViewTest::TearDown();
    }

    void installStub(int exitCode)
    {
        QFile stub(bin.filePath(QStringLiteral("xdg-email")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // The script ends each argument with a NUL, since the body contains newlines that could
        // not serve as separators. QString::arg fills in %1 and %2 and leaves %s for the shell's
        // printf.
        stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1'\nexit %2\n")
                       .arg(bin.filePath(QStringLiteral("arguments")))
                       .arg(exitCode)
                       .toUtf8());
        stub.close();
        // The owner's execute bit is needed for the script to be found and started through PATH.
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    }

    // A mail application that keeps xdg-email running until it quits: the stub says it started,
    // waits for the file "release", then says it is done.
    void installWaitingStub()
    {
        QFile stub(bin.filePath(QStringLiteral("xdg-email")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // The three paths go into one arg() call, which substitutes them in a single pass, so a
        // path is not itself searched for markers. The script checks for "release" about every 50
        // ms and does not end until that file appears.
        stub.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\ntouch '%3'\n")
                       .arg(bin.filePath(QStringLiteral("started")), bin.filePath(QStringLiteral("release")),
                            bin.filePath(QStringLiteral("done")))
                       .toUtf8());
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The old PATH stays behind the stub's directory because the script still needs touch and
        // sleep from it.
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    }

    // Direct children of the application object, so a process parented to a widget would not be
    // counted. That parent is what lets a process outlive the sheet.
    static QList<QProcess*> runningComposers()
    {
        return QCoreApplication::instance()->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    }

    QStringList recorded()
    {
        QFile file(bin.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Since each argument ends with a NUL, the split leaves an empty last piece: "a", NUL,
        // "b", NUL gives "a", "b" and "". The last one is dropped.
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        arguments.removeLast();
        return arguments;
    }

    QTemporaryDir bin;
    QByteArray oldPath;
};

TEST_F(XdgComposerTest, TheDraftReachesXdgEmailAsArguments)
{
    installStub(0);
    // The space in the name shows that a path arrives as a single argument and is not split by a
    // shell.
    const QString older = audioFile(QStringLiteral("older beat.wav"));
    const QString newer = audioFile(QStringLiteral("newer.wav"));
    beat(QStringLiteral("Older"), older, 60);
    beat(QStringLiteral("Newer"), newer, 5);
    XdgMailComposer composer;
    auto view = draft(&composer);
    choose(*view, QStringLiteral("Older"));
    choose(*view, QStringLiteral("Newer"));
    QSignalSpy composed(view.get(), &ui::ArtistBeatDraftView::composed);
    view->compose();
    // QSignalSpy::wait counts just the signals that arrive while it waits, so the answer has to
    // come after compose() has returned.
    ASSERT_TRUE(composed.wait(10000));
    EXPECT_EQ(view->error(), QString());
    // The address comes last, with its plus sign written as %2B; the attachments keep the
    // newest-first order.
    EXPECT_EQ(recorded(), (QStringList { "--utf8", "--subject", "Beats for Nova Rae — Producer", "--body", expectedBody,
                                         "--attach", newer, "--attach", older, "mailto:nova%2Bbeats@example.com" }));
}

TEST_F(XdgComposerTest, AnAddressNeverReadsAsAnOption)
{
    // The leading dash ends up behind "mailto:", so the argument no longer begins with one.
    EXPECT_EQ(XdgMailComposer::mailtoAddress(QStringLiteral("-x@example.com")), QStringLiteral("mailto:-x@example.com"));
    // Unescaped, the question mark would end the address and start the header fields of the mailto
    // link, and the ampersand would separate them.
    EXPECT_EQ(XdgMailComposer::mailtoAddress(QStringLiteral("a b?c=d&e@example.com")),
              QStringLiteral("mailto:a%20b%3Fc%3Dd%26e@example.com"));
    EXPECT_EQ(XdgMailComposer::arguments({ QStringLiteral("--help@example.com"), "s", "b", {} }).last(),
              QStringLiteral("mailto:--help@example.com"));
}

TEST_F(XdgComposerTest, AFailingXdgEmailAndNoneAtAll)
{
    installStub(3);
    XdgMailComposer composer;
    auto view = draft(&composer);
    QSignalSpy composed(view.get(), &ui::ArtistBeatDraftView::composed);
    view->compose();
    // `composed` is emitted for a failed attempt too; the outcome is told by error().
    ASSERT_TRUE(composed.wait(10000));
    EXPECT_EQ(view->error(), refusedText);

    // PATH is replaced, not extended, so an xdg-email installed on the machine cannot be found
    // either.
    qputenv("PATH", bin.filePath(QStringLiteral("nothing-here")).toUtf8());
    EXPECT_FALSE(composer.available());
    view->compose();
    EXPECT_EQ(view->error(), unavailableText);
}

// The user writes the mail, comes back and closes the sheet while xdg-email still waits for the
// mail application: the sheet goes at once, xdg-email runs on, and its end reaches no view.
TEST_F(XdgComposerTest, ClosingTheSheetWhileXdgEmailRunsLeavesItRunning)
{
    installWaitingStub();
    XdgMailComposer composer;
    // Ownership leaves the unique_ptr because WA_DeleteOnClose makes the view delete itself; the
    // QPointer then shows when that has happened.
    QPointer<ui::ArtistBeatDraftView> view = draft(&composer).release();
    view->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy composed(view.data(), &ui::ArtistBeatDraftView::composed);
    QTest::mouseClick(view->composeButton(), Qt::LeftButton);
    // Waiting for the marker file makes sure the script is really running before the sheet is
    // closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(bin.filePath(QStringLiteral("started"))); }, 10000));

    const auto close = view->findChildren<QPushButton*>();
    const auto found = std::find_if(close.begin(), close.end(), [](QPushButton* b) { return b->text() == QStringLiteral("Закрыть"); });
    ASSERT_NE(found, close.end());
    QTest::mouseClick(*found, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, 5000)) << "the sheet closed";
    EXPECT_TRUE(composed.isEmpty());
    ASSERT_EQ(runningComposers().size(), 1) << "xdg-email outlives the sheet";
    EXPECT_EQ(runningComposers().front()->state(), QProcess::Running);

    // The mere existence of this file ends the script's loop.
    QFile release(bin.filePath(QStringLiteral("release")));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runningComposers().isEmpty(); }, 10000)) << "its end is answered and it goes";
    EXPECT_TRUE(QFileInfo::exists(bin.filePath(QStringLiteral("done")))) << "it was left to finish, not killed";
}

} // namespace

