/*
 * Follows a profile photo from the chosen file to the served avatar: the centre square is cut out,
 * scaled to 512 by 512, encoded as JPEG, uploaded and then set as the member's photo. The editor
 * runs against the test server, and the fixture's chooser supplies the path that a person would
 * pick, so the answer must be in place before the button is clicked. The editor's finished signal
 * marks the end of a task, whether it succeeded or was refused. A new version stands for a changed
 * photo, so the tests compare versions to tell a replaced photo from a kept one.
 */
#include "community_support.h"

#include "support/PictureFixtures.h"
#include "support/Screenshot.h"
#include "ui/design/AvatarBadge.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/ProfilePhoto.h"
#include "ui/features/Community/ProfilePhotoEditor.h"

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <sys/stat.h>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// A picture whose centre square is green and whose two outer bands are red and blue, split along
// its longer side.
QImage bands(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    // For 1200 by 800 the side is 800 and each band 200 wide, which leaves green from x = 200 to
    // 999. For 100 by 300 the bands are 100 high. A square picture takes the second branch with
    // bands of 0 and stays all green.
    const int side = std::min(size.width(), size.height());
    if (size.width() > size.height()) {
        const int band = (size.width() - side) / 2;
        painter.fillRect(0, 0, band, size.height(), Qt::red);
        painter.fillRect(size.width() - band, 0, band, size.height(), Qt::blue);
    } else {
        const int band = (size.height() - side) / 2;
        painter.fillRect(0, 0, size.width(), band, Qt::red);
        painter.fillRect(0, size.height() - band, size.width(), band, Qt::blue);
    }
    return image;
}

// JPEG is lossy, so pure green does not come back exactly. The limits allow for that and still
// tell green from the red and blue bands.
bool greenish(const QColor& colour) { return colour.green() > 200 && colour.red() < 60 && colour.blue() < 60; }

class ProfilePhotoTest : public CommunityScreenTest {
protected:
    void SetUp() override
    {
        CommunityScreenTest::SetUp();
        me = member("me", "Я");
    }

    // The editor gets a plain pointer to the fixture's loader, which therefore has to stay alive
    // as long as the editor does.
    std::unique_ptr<ProfilePhotoEditor> editor()
    {
        ProfilePhotoEditor::Environment environment;
        environment.loader = loader.get();
        auto out = std::make_unique<ProfilePhotoEditor>(*me.account, nullptr, environment);
        out->setMinimumSize(1, 1);
        out->show();
        return out;
    }

    void choose(ProfilePhotoEditor& shown, const QString& path)
    {
        // The spy must exist before the click, because the signal may be emitted during it. wait()
        // notices only signals that come after it starts, which is why the count is looked at
        // first.
        QSignalSpy finished(&shown, &ProfilePhotoEditor::finished);
        chooser.answer({ path });
        QTest::mouseClick(shown.changeButton(), Qt::LeftButton);
        // A file refused before any request ends the task at once.
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(30000));
    }

    // The editor is built on this member's account, so the account has to outlive it. As a fixture
    // field it does: a test's local editor is destroyed first.
    Member me;
};

} // namespace

TEST_F(ProfilePhotoTest, TheCentreSquareIsScaledTo512AndEncodedAsJpeg)
{
    for (const QSize size : { QSize(1200, 800), QSize(100, 300) }) {
        const QByteArray jpeg = ProfilePhoto::prepare(pictureBytes(bands(size)));
        EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF")) << "a JPEG";
        const QImage result = ImageLoader::decode(jpeg, QUrl(QStringLiteral("https://zadudozere.example/")));
        ASSERT_EQ(result.size(), QSize(512, 512));
        // The points lie close to the edges, where a crop that is slightly off shows first. For
        // 1200 by 800, x = 3 comes from about x = 205 in the source, some five pixels inside the
        // green; the points at top and bottom do the same for the upright picture.
        for (const QPoint point : { QPoint(3, 256), QPoint(508, 256), QPoint(256, 3), QPoint(256, 508), QPoint(256, 256) })
            EXPECT_TRUE(greenish(result.pixelColor(point))) << size.width() << "x" << size.height() << " at " << point.x()
                                                             << "," << point.y() << ": " << result.pixelColor(point).name().toStdString();
    }
}

// Photos as cameras and phones take them: a 48-megapixel JPEG (read at an eighth of its size, never
// whole) and WebP and TIFF pictures (read by the distribution's image plugins).
TEST_F(ProfilePhotoTest, ACameraJpegAWebpAndATiffBecomeTheAvatar)
{
    auto shown = editor();
    const QByteArray photo = cameraPhoto();
    // Keeps the photo below the editor's size limit, so that this case tests the reading of a
    // large picture and not the refusal of a large file.
    ASSERT_LT(photo.size(), 10 * 1024 * 1024);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "camera.jpg", photo },
        { "phone.webp", pictureBytes(bands({ 900, 600 }), "WEBP") },
        { "scan.tiff", pictureBytes(bands({ 300, 450 }), "TIFF") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty()) << "the distribution's image plugins write it";
        // One editor takes all three pictures in turn, so the version to compare with is read anew
        // in each round.
        const QUuid before = shown->version();
        choose(*shown, writeFile(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(shown->error(), QString());
        EXPECT_NE(shown->version(), before);
        const auto served = server.call(QStringLiteral("GET"), QStringLiteral("/public/avatar/") + me.id);
        ASSERT_EQ(served.status, 200);
        const QImage avatar = ImageLoader::decode(served.body, QUrl(QStringLiteral("https://zadudozere.example/")));
        ASSERT_EQ(avatar.size(), QSize(512, 512));
        // The 900 by 600 picture has side bands of 150 pixels and the 300 by 450 one has bands of
        // 75 at top and bottom, so a crop off the centre would bring red or blue to one of these
        // points.
        for (const QPoint point : { QPoint(6, 256), QPoint(505, 256), QPoint(256, 6), QPoint(256, 505), QPoint(256, 256) })
            EXPECT_TRUE(greenish(avatar.pixelColor(point))) << "the centre square, at " << point.x() << "," << point.y();
    }
}

TEST_F(ProfilePhotoTest, AnUploadBecomesTheAvatarUnderANewVersion)
{
    auto shown = editor();
    const QUuid before = shown->version();
    const QString addressBefore = shown->photoAddress()->toString();
    // Built before the upload for the same member and with the same loader, to show that the new
    // version belongs to the editor and does not spread to badges elsewhere.
    AvatarBadge badge(QStringLiteral("Я"), me.id, me.account->baseUrl(), nullptr, loader.get());
    const QUrl badgeAddress = *badge.address();

    server.clearRequests();
    choose(*shown, writeFile("me.png", pictureBytes(bands({ 1200, 800 }))));
    EXPECT_TRUE(shown->error().isEmpty());
    EXPECT_NE(shown->version(), before);
    EXPECT_NE(shown->photoAddress()->toString(), addressBefore);
    // With the version in the query a new photo has a new address, so a picture kept under the old
    // address cannot be taken for it.
    EXPECT_EQ(shown->photoAddress()->query(), QStringLiteral("v=") + shown->version().toString(QUuid::WithoutBraces));
    EXPECT_EQ(*badge.address(), badgeAddress) << "a badge elsewhere keeps its address";
    // The end of the upload is not yet the end of the new photo's loading. Waiting for it also
    // makes sure that the editor's own request is in the log for the last check.
    QTRY_VERIFY_WITH_TIMEOUT(shown->showsPhoto(), 20000);

    const auto upload = seen(QStringLiteral("/media/upload"));
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(QUrlQuery(upload[0].value("query").toString()).queryItemValue("name"), QStringLiteral("profile.jpg"));
    EXPECT_EQ(QUrlQuery(upload[0].value("query").toString()).queryItemValue("purpose"), QStringLiteral("avatar"));
    // Setting the photo takes two requests: the upload stores the file, and this PUT names it by
    // its id.
    const auto put = seen(QStringLiteral("/me/avatar"));
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].value("method").toString(), QStringLiteral("PUT"));
    EXPECT_FALSE(bodyOf(put[0]).value("id").toString().isEmpty());
    const auto served = server.call(QStringLiteral("GET"), QStringLiteral("/public/avatar/") + me.id);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(ImageLoader::decode(served.body, QUrl(QStringLiteral("https://zadudozere.example/"))).size(), QSize(512, 512));
    // front() takes the earliest request for the photo, ahead of the one the test itself made
    // above.
    EXPECT_FALSE(hasHeader(seen(QStringLiteral("/public/avatar/") + me.id).front(), QStringLiteral("Authorization")))
        << "the photo is loaded without the token";
}

TEST_F(ProfilePhotoTest, RefusalsShowTheirTextAndKeepThePhoto)
{
    auto shown = editor();
    const QUuid version = shown->version();
    server.clearRequests();
    // 10 MB is 10 * 1024 * 1024 = 10,485,760 bytes, so this file is one byte over. It is no
    // picture either, and the message about the size shows that the size is checked before the
    // content.
    choose(*shown, writeFile("huge.png", QByteArray(10'485'761, 'x')));
    EXPECT_EQ(shown->error(), QStringLiteral("Выберите фото до 10 МБ"));
    EXPECT_TRUE(shown->changeButton()->isEnabled());
    EXPECT_EQ(shown->changeButton()->text(), QStringLiteral("Изменить фото"));
    EXPECT_TRUE(seen(QStringLiteral("/media/upload")).empty());

    // The name ends in .png but the content is text: what counts is whether the bytes can be read
    // as a picture.
    choose(*shown, writeFile("notes.png", "just text"));
    EXPECT_EQ(shown->error(), QStringLiteral("Не удалось прочитать фото"));
    // A few hundred bytes whose progressive frame claims 40,000 by 40,000 pixels: refused before
    // libjpeg would hold 3 GB of coefficients, on the picture thread.
    choose(*shown, writeFile("bomb.jpg", claimingJpeg({ 40000, 40000 }, true, true)));
    EXPECT_EQ(shown->error(), QStringLiteral("Не удалось прочитать фото"));

    // Opening a pipe for reading normally blocks until somebody writes to it. Nobody does here, so
    // the editor must notice the kind of file instead of waiting for its bytes.
    const QString fifo = home.scratch() + QStringLiteral("/photo-pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    choose(*shown, fifo);
    EXPECT_TRUE(shown->error().contains(QStringLiteral("это не обычный файл")));

    // This picture is fine and its upload goes through; the refusal comes at the last step. The
    // version must therefore change only once the server has accepted the photo, not after the
    // upload.
    server.script(QStringLiteral("PUT"), QStringLiteral("/me/avatar"), 403, R"({"error":"Поставить можно только своё фото"})");
    choose(*shown, writeFile("ok.png", pictureBytes(solid({ 40, 40 }, Qt::red))));
    EXPECT_EQ(shown->error(), QStringLiteral("Поставить можно только своё фото"));
    EXPECT_EQ(shown->version(), version) << "the previous photo stays";
    EXPECT_EQ(shown->statusLine()->palette().color(QPalette::WindowText), community::StatusLine::orange());

    // A deletion does not clear the line; it asks for the photo again.
    QSignalSpy finished(shown.get(), &ProfilePhotoEditor::finished);
    QTest::mouseClick(shown->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_NE(shown->version(), version);
    EXPECT_EQ(shown->error(), QStringLiteral("Поставить можно только своё фото"));
}

TEST_F(ProfilePhotoTest, WhileAnUploadRunsTheButtonWaitsAndDeletionStillWorks)
{
    auto shown = editor();
    server.script(QStringLiteral("POST"), QStringLiteral("/media/upload"), 500, R"({"error":"Медленно"})", 800);
    QSignalSpy finished(shown.get(), &ProfilePhotoEditor::finished);
    // choose() would wait for the end of the task, but here the buttons have to be looked at while
    // the upload is still running.
    chooser.answer({ writeFile("slow.png", pictureBytes(solid({ 40, 40 }, Qt::red))) });
    QTest::mouseClick(shown->changeButton(), Qt::LeftButton);
    EXPECT_EQ(shown->changeButton()->text(), QStringLiteral("Сохраняем…"));
    EXPECT_FALSE(shown->changeButton()->isEnabled());
    EXPECT_TRUE(shown->deleteButton()->isEnabled());
    QTest::mouseClick(shown->deleteButton(), Qt::LeftButton);
    // The upload and the deletion report through the same signal, so both are over only when it
    // has come twice.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    // The single request is the deletion: the upload failed, so its PUT was not sent.
    EXPECT_EQ(seen(QStringLiteral("/me/avatar")).size(), 1u);
    EXPECT_EQ(shown->error(), QStringLiteral("Медленно"));
    EXPECT_TRUE(shown->changeButton()->isEnabled());
}

TEST_F(ProfilePhotoTest, Screenshot)
{
    QWidget window;
    window.setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(&window);
    ProfilePhotoEditor::Environment environment;
    environment.loader = loader.get();
    // The window owns the editor as its parent. Centre alignment keeps the editor at its own size
    // instead of stretching it over the whole picture.
    layout->addWidget(new ProfilePhotoEditor(*me.account, &window, environment), 0, Qt::AlignCenter);
    EXPECT_FALSE(saveScreenshot(window, QStringLiteral("community-photo-editor"), QSize(320, 360)).isEmpty());
}
