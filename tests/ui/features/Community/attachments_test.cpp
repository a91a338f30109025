/*
 * Exercises the composer that uploads attachments and the list that previews and saves them, both
 * talking to a test server. The fixture signs in one member, answers file dialogs from a script,
 * and collects the composer's failure texts and the names the save dialog was offered. Most checks
 * come in pairs: what the widget shows, and which requests reached the server. The request log
 * keeps growing until it is cleared, so tests clear it before a step whose requests they count.
 */
#include "community_support.h"

#include "platform/FileWork.h"
#include "support/Screenshot.h"
#include "support/StalledRead.h"

#include "ui/design/Symbols.h"
#include "ui/features/Community/AttachmentComposer.h"
#include "ui/features/Community/AttachmentList.h"
#include "ui/features/Community/CommunityKit.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

class AttachmentsTest : public CommunityScreenTest {
protected:
    void SetUp() override
    {
        CommunityScreenTest::SetUp();
        me = member("me", "Я");
    }

    // The composer is also the context object of the connection, so the lambda is dropped together
    // with it. The texts gather in the fixture's list in order of arrival, and a test that wants
    // to see only later failures has to clear the list itself.
    std::unique_ptr<AttachmentComposer> composer()
    {
        auto out = std::make_unique<AttachmentComposer>(*me.account);
        QObject::connect(out.get(), &AttachmentComposer::failed, out.get(), [this](const QString& text) { errors << text; });
        return out;
    }

    // Picks the files through the pick button and waits for the pass to end.
    void pick(AttachmentComposer& composer, const QStringList& files)
    {
        // The answer is set first because the click opens the dialog. An empty list stands for a
        // cancelled dialog; the composer is then not busy and the wait ends at once.
        chooser.answer(files);
        QTest::mouseClick(composer.pickButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!composer.busy(), 30000);
    }

    // Reduces attachments to their names in list order, so that one comparison checks the count,
    // the order and the identity of the files.
    static QStringList names(const std::vector<CommunityAttachment>& files)
    {
        QStringList out;
        for (const CommunityAttachment& file : files)
            out << file.name;
        return out;
    }

    std::unique_ptr<AttachmentList> list(std::vector<CommunityAttachment> files)
    {
        return std::make_unique<AttachmentList>(*me.account, std::move(files));
    }

    // Clicks a card, the save dialog answering with `path` (empty: cancelled).
    void clickToSave(AttachmentList& shown, const QString& id, const QString& path)
    {
        // The request is read straight after the click, so the dialog must be asked within the
        // click itself. Every call adds one suggested name, whether the save is confirmed or
        // cancelled.
        chooser.answer(path.isEmpty() ? QStringList() : QStringList { path });
        QTest::mouseClick(shown.card(id), Qt::LeftButton);
        suggestions << chooser.asked().back().request.suggestedName;
    }

    // Uploads directly through the account, without the composer, and waits for the answer. The
    // result carries an id the server knows, which the list needs for its downloads.
    CommunityAttachment uploaded(const QString& name, const QByteArray& bytes)
    {
        return awaitTask(me.account->uploadMedia(bytes, name, QStringLiteral("attachment")));
    }

    Member me;
    QStringList errors;
    QStringList suggestions;
};

} // namespace

TEST_F(AttachmentsTest, UpToFourFilesUploadedOneAfterTheOtherUntilTheFirstFailure)
{
    auto editor = composer();
    EXPECT_EQ(editor->pickButton()->text(), QStringLiteral("Фото или документ"));
    pick(*editor, { writeFile("one.pdf", "%PDF one"), writeFile("photo.png", pictureBytes(solid({ 4, 4 }, Qt::red))),
                             writeFile("notes.txt", "text") });
    EXPECT_EQ(names(editor->attachments()), (QStringList { "one.pdf", "photo.png", "notes.txt" }));
    EXPECT_EQ(seen(QStringLiteral("/media/upload")).size(), 3u);
    QStringList symbols;
    // The symbol follows the recorded type: the PNG gets "photo", while the PDF and the text file
    // both get "doc".
    for (const SymbolImage* symbol : editor->findChildren<SymbolImage*>(QStringLiteral("attachmentSymbol")))
        symbols << symbol->symbolName();
    EXPECT_EQ(symbols, (QStringList { "doc", "photo", "doc" })) << "by the type the server recorded";
    EXPECT_EQ(editor->removeButton(editor->attachments()[0].id)->accessibleName(), QStringLiteral("Убрать вложение"));

    // Three listed and two picked: nothing of the selection is read.
    server.clearRequests();
    pick(*editor, { writeFile("a.pdf", "a"), writeFile("b.pdf", "b") });
    EXPECT_EQ(errors, QStringList { "Можно прикрепить до четырёх файлов" });
    EXPECT_TRUE(seen(QStringLiteral("/media/upload")).empty());

    // Three and one make four, which is exactly the limit: the file is accepted, and the pick
    // button goes off because there is no room for another.
    pick(*editor, { writeFile("four.pdf", "4") });
    EXPECT_EQ(editor->attachments().size(), 4u);
    EXPECT_FALSE(editor->pickButton()->isEnabled()) << "four listed";

    // A cancelled picker changes nothing, not even the status line.
    errors.clear();
    editor->clear();
    pick(*editor, {});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(editor->pickButton()->isEnabled());
}

TEST_F(AttachmentsTest, AnOversizedFileEndsThePassAndTheExactLimitPasses)
{
    auto editor = composer();
    // The limit is 10 × 1024 × 1024 = 10,485,760 bytes, and it is inclusive: this file has just
    // that many and is uploaded, while the next has one byte more and is refused.
    const QString exact = writeFile("exact.bin", QByteArray(10'485'760, 'x'));
    const QString over = writeFile("over.bin", QByteArray(10'485'761, 'x'));
    server.clearRequests();
    // The three files stand for the three outcomes of a pass: uploaded, failed, not tried. A
    // failure ends the pass but keeps what was uploaded before it, so one attachment and one error
    // remain.
    pick(*editor, { exact, over, writeFile("never.pdf", "n") });
    EXPECT_EQ(names(editor->attachments()), QStringList { "exact.bin" });
    EXPECT_EQ(errors, QStringList { "Файл больше 10 МБ" });
    EXPECT_EQ(seen(QStringLiteral("/media/upload")).size(), 1u) << "the file after the failure is not sent";
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(editor->pickButton()->text(), QStringLiteral("Фото или документ"));
}

TEST_F(AttachmentsTest, AFifoIsRefusedWithoutWaitingForAWriter)
{
    auto editor = composer();
    const QString fifo = home.scratch() + QStringLiteral("/pipe");
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. The file therefore has to be refused by its kind, before any read can wait on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    pick(*editor, { fifo });
    // The helper itself waits up to 30 seconds, so it would let a slow refusal through; this
    // tighter bound tells a prompt refusal from one that had to wait.
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("это не обычный файл"))) << errors[0].toStdString();
    EXPECT_TRUE(editor->attachments().empty());
}

// A file on a drive that stopped answering: its first megabyte came, the next read never comes
// back. The read holds neither the window nor the program's end, and nothing is sent.
TEST_F(AttachmentsTest, AReadThatNeverComesBackHoldsNeitherTheWindowNorTheEnd)
{
    auto editor = composer();
    // 3 << 20 is 3,145,728 bytes: under the 10 MB limit, so size is no reason to refuse the file,
    // and longer than one megabyte, so there is a second read to stall.
    const QString file = writeFile("stalled.pdf", QByteArray(3 << 20, 'x'));
    server.clearRequests();
    test::StalledRead stall;
    // The fixture's pick helper is not used here, because it waits for the composer to stop being
    // busy, and that cannot happen while the read is held.
    chooser.answer({ file });
    QTest::mouseClick(editor->pickButton(), Qt::LeftButton);
    ASSERT_TRUE(stall.waitForStall()) << "the file is read off the GUI thread";
    EXPECT_TRUE(editor->busy());
    // Ends the file work while the read is still held. The composer must stop being busy on
    // account of this call, and the check after it shows that the read had not come back by then.
    test::endFileWork();
    QTRY_VERIFY(!editor->busy());
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    // The read is let go only after the end, and events are processed so that a late result has
    // its chance to arrive. It must neither add an attachment nor start an upload.
    ASSERT_TRUE(stall.letGo());
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->attachments().empty());
    EXPECT_TRUE(seen(QStringLiteral("/media/upload")).empty());
}

TEST_F(AttachmentsTest, RemovalDeletesTheUploadAndAFailedOneKeepsTheRow)
{
    auto editor = composer();
    pick(*editor, { writeFile("keep.pdf", "k"), writeFile("drop.pdf", "d") });
    ASSERT_EQ(editor->attachments().size(), 2u);
    const QString keep = editor->attachments()[0].id;
    const QString drop = editor->attachments()[1].id;

    // The failure is scripted for the first file's id alone, so the same action is seen both ways:
    // this removal is refused and both rows stay, while the other one is carried out by the
    // server.
    server.script(QStringLiteral("DELETE"), QStringLiteral("/media/") + keep, 500, R"({"error":"Сервер занят"})");
    QTest::mouseClick(editor->removeButton(keep), Qt::LeftButton);
    QTRY_COMPARE(errors, QStringList { "Сервер занят" });
    EXPECT_EQ(editor->attachments().size(), 2u);

    QTest::mouseClick(editor->removeButton(drop), Qt::LeftButton);
    QTRY_COMPARE(editor->attachments().size(), 1u);
    EXPECT_EQ(editor->attachments()[0].id, keep);
    // The upload is asked for with the member's own token, so the 404 speaks of the file and not
    // of a missing sign-in.
    EXPECT_EQ(server.call(QStringLiteral("GET"), QStringLiteral("/media/") + drop, {}, me.token).status, 404)
        << "the upload is gone from the server";
}

TEST_F(AttachmentsTest, PicturesGetPreviewsAndEveryChangeOfIdsFetchesThemAgain)
{
    const CommunityAttachment picture = uploaded(QStringLiteral("cover.png"), pictureBytes(solid({ 30, 20 }, Qt::green)));
    // Named as a PNG but holding plain text. It is fetched like a picture and then fails to
    // decode, which leaves it without a preview and puts no error in the status line.
    const CommunityAttachment broken = uploaded(QStringLiteral("broken.png"), QByteArray("not a picture"));
    const CommunityAttachment document = uploaded(QStringLiteral("terms.pdf"), QByteArray("%PDF"));
    server.clearRequests();

    auto shown = list({ picture, broken, document });
    // The spy has to exist before the pass ends, since a signal emitted earlier would not be
    // recorded and the wait would run out.
    QSignalSpy finished(shown.get(), &AttachmentList::previewsFinished);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(shown->preview(picture.id));
    EXPECT_FALSE(shown->preview(broken.id)) << "a picture that does not decode has no preview";
    EXPECT_FALSE(shown->preview(document.id));
    EXPECT_TRUE(shown->error().isEmpty());
    EXPECT_EQ(seen(QStringLiteral("/media/") + document.id).size(), 0u) << "documents are never downloaded for a preview";
    QStringList symbols;
    for (const SymbolImage* symbol : shown->findChildren<SymbolImage*>(QStringLiteral("attachmentSymbol")))
        symbols << symbol->symbolName();
    // The file that does not decode still has the "photo" symbol, because the symbol goes by type
    // and not by whether a preview was made.
    EXPECT_EQ(symbols, (QStringList { "photo", "photo", "doc.fill" }));
    EXPECT_EQ(shown->card(picture.id)->toolTip(), QStringLiteral("Сохранить файл"));

    shown->setFiles({ picture, broken, document });
    // Nothing is expected to happen, so there is no signal to wait for; the pause gives a mistaken
    // new pass time to send its request before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(seen(QStringLiteral("/media/") + picture.id).size(), 1u) << "the same ids: no new pass";
    // The broken file is gone and the order is different, so the ids have changed and a new pass
    // runs. The picture's count goes from one to two, though its preview was already held.
    shown->setFiles({ document, picture });
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(seen(QStringLiteral("/media/") + picture.id).size(), 2u) << "a held preview is fetched again";

    auto empty = list({});
    EXPECT_TRUE(empty->findChildren<QPushButton*>().isEmpty());
    // The list is never shown, so plain visibility would be false in any case. Asking relative to
    // the list tells whether the line itself is hidden.
    EXPECT_FALSE(empty->statusLine()->isVisibleTo(empty.get()));
}

// Each card says its size as the composer's caption says the limit: "630 Б", "1,5 КБ", "10 МБ".
TEST_F(AttachmentsTest, CardsShowSizesInTheComposersUnits)
{
    // These records are made by hand and were never uploaded; none is a picture, so no preview is
    // needed. 630 stays in bytes, 1536 / 1024 gives 1.5 KB, and 10,485,760 / 1,048,576 gives 10 MB
    // without a decimal.
    const std::vector<CommunityAttachment> files {
        { QStringLiteral("a1"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"), 630 },
        { QStringLiteral("a2"), QStringLiteral("stems.zip"), QStringLiteral("application/zip"), 1536 },
        { QStringLiteral("a3"), QStringLiteral("mix.wav"), QStringLiteral("audio/wav"), 10485760 },
    };
    // A default-constructed QLocale takes the default of that moment, so this keeps the value to
    // put back at the end.
    const QLocale previous;
    for (const auto& [locale, sizes] : std::vector<std::pair<QLocale, QStringList>> {
             { QLocale(QStringLiteral("ru_RU")), { "630 Б", "1,5 КБ", "10 МБ" } },
             { QLocale::c(), { "630 Б", "1.5 КБ", "10 МБ" } } }) {
        // Set before the list is built, because the card texts take their decimal mark from the
        // default locale: a comma for Russian, a point for C.
        QLocale::setDefault(locale);
        auto shown = list(files);
        QStringList texts;
        for (const QLabel* size : shown->findChildren<QLabel*>(QStringLiteral("attachmentSize")))
            texts << size->text();
        EXPECT_EQ(texts, sizes);
        const QString name = QStringLiteral("community-attachment-sizes-") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(saveScreenshot(*shown, name, QSize(420, 260)).isEmpty());
    }
    // The default locale belongs to the whole process, and tests that run later would otherwise
    // format numbers in the C locale. The checks in the loop are EXPECTs, so a failed one does not
    // skip this line.
    QLocale::setDefault(previous);
}

// A camera's 48-megapixel photo is previewed at the size the card shows, not refused for the
// memory its whole decoding would take.
TEST_F(AttachmentsTest, ACameraPhotoGetsAPreviewTheSizeOfTheCard)
{
    const CommunityAttachment photo = uploaded(QStringLiteral("IMG_0001.jpg"), cameraPhoto());
    auto shown = list({ photo });
    QSignalSpy finished(shown.get(), &AttachmentList::previewsFinished);
    ASSERT_TRUE(finished.wait(30000));
    const auto preview = shown->preview(photo.id);
    ASSERT_TRUE(preview);
    EXPECT_LE(preview->width(), community::previewBound.width());
    EXPECT_LE(preview->height(), community::previewBound.height());
    // 8000 by 6000 is 48 million pixels, about 192 MB at four bytes each. The preview must have
    // exactly the size that fits the bound at the 4:3 ratio, so a smaller or distorted one fails
    // too.
    EXPECT_EQ(preview->size(), QSize(8000, 6000).scaled(community::previewBound, Qt::KeepAspectRatio));
}

TEST_F(AttachmentsTest, SavingOffersOnlyTheLastNameComponentAndARefusedDownloadLeavesNoFile)
{
    const CommunityAttachment file = uploaded(QStringLiteral("notes.txt"), QByteArray("важные заметки"));
    // Keeps the id of a real upload and changes just the name, so the download still works while
    // the name tries to climb out of the folder. Of "../../.bashrc" only ".bashrc" may reach the
    // save dialog.
    CommunityAttachment hostile = file;
    hostile.name = QStringLiteral("../../.bashrc");
    auto shown = list({ hostile });

    // Cancelled: nothing changes.
    clickToSave(*shown, file.id, QString());
    EXPECT_EQ(suggestions, QStringList { ".bashrc" });
    EXPECT_FALSE(shown->isLoading(file.id));
    EXPECT_TRUE(shown->error().isEmpty());

    QSignalSpy saved(shown.get(), &AttachmentList::saveFinished);
    const QString refusedPath = home.scratch() + QStringLiteral("/refused.txt");
    // The refusal is held back for 300 ms, so that the loading state and the disabled card can be
    // seen before the answer comes.
    server.script(QStringLiteral("GET"), QStringLiteral("/media/") + file.id, 404, R"({"error":"Файл не найден"})", 300);
    clickToSave(*shown, file.id, refusedPath);
    EXPECT_TRUE(shown->isLoading(file.id));
    EXPECT_FALSE(shown->card(file.id)->isEnabled());
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_EQ(shown->error(), QStringLiteral("Файл недоступен"));
    EXPECT_EQ(shown->statusLine()->palette().color(QPalette::WindowText), community::StatusLine::orange());
    EXPECT_FALSE(QFileInfo::exists(refusedPath));
    EXPECT_TRUE(shown->card(file.id)->isEnabled());

    const QString goodPath = home.scratch() + QStringLiteral("/saved.txt");
    // The scripted refusal has been used up, so this download of the same id gets the real bytes.
    // It also shows that a failed save does not block the next one.
    clickToSave(*shown, file.id, goodPath);
    ASSERT_TRUE(saved.wait(20000));
    QFile result(goodPath);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("важные заметки"));
    EXPECT_EQ(shown->error(), QStringLiteral("Файл недоступен")) << "the list never clears its line";
}

TEST_F(AttachmentsTest, AMediaIdIsOnePathSegment)
{
    server.clearRequests();
    // The id is unknown to the server, so the call throws, but only after its request was sent. In
    // the raw path "/" has become %2F and "?" has become %3F; unencoded, they would have made a
    // second segment and a query.
    EXPECT_THROW(awaitTask(me.account->mediaData(QStringLiteral("a/b?c"))), CloudError);
    const auto asked = seen();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value("rawPath").toString(), QStringLiteral("/media/a%2Fb%3Fc"));
    EXPECT_EQ(asked[0].value("query").toString(), QString());
    // A segment of dots cannot be encoded: no address is formed and nothing is sent.
    EXPECT_THROW(awaitTask(me.account->mediaData(QStringLiteral(".."))), CloudError);
    // The count is still the one from the call before, which shows that this id was turned down
    // before any request went out.
    EXPECT_EQ(seen().size(), 1u);
}
