/*
 * Exercises AvatarBadge together with the ImageLoader that brings its photos, with no network
 * involved. The fixture gives the loader a fetch coroutine that notes each address in `asked`,
 * pauses briefly and answers with the bytes in `photo`. Tests build badges, let the event loop run
 * until the answer is in, then look at the badge's state, at the list of requests or at rendered
 * pixels. A badge without a usable address must show initials and ask for nothing.
 */
#include "platform/Settings.h"
#include "support/PictureFixtures.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace zd;
using namespace zd::ui;
using namespace std::chrono_literals;

namespace {

class AvatarBadgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // settings path in a directory that was never made.
        ASSERT_TRUE(home.isValid());
        Settings::resetShared(home.filePath(QStringLiteral("Settings.json")));
        ImageLoader::Environment environment;
        environment.fetch = [this](QUrl url) -> QCoro::Task<QByteArray> {
            // Noted before the coroutine suspends, so a request counts from its start, even if the
            // badge that wanted it is destroyed before the answer.
            asked.push_back(url);
            // The pause needs the event loop, so code that makes or destroys badges without
            // running the loop does so before the answer can arrive.
            co_await QCoro::sleepFor(5ms);
            co_return QByteArray(photo);  // QCoro's co_return would move the member out
        };
        loader = std::make_unique<ImageLoader>(environment);
    }

    static QByteArray pictureBytes(const QColor& color)
    {
        // Twice as wide as high, so it cannot fill a square whole: scaled to a height of 42 it is
        // 84 wide, and 42 of those columns must go.
        QImage image(QSize(60, 30), QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    static QImage rendered(AvatarBadge& badge)
    {
        QImage image(badge.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; clearing it, and rendering without the window
        // background, is what lets the tests read alpha 0 in a corner the badge leaves unpainted.
        image.fill(Qt::transparent);
        badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QTemporaryDir home;
    // Read only when a fetch answers, so a test may replace it as long as it does so before the
    // event loop runs.
    QByteArray photo = pictureBytes(Qt::red);
    std::vector<QUrl> asked;
    // Declared after `photo` and `asked`, which its fetch coroutine uses, so it is destroyed
    // before them.
    std::unique_ptr<ImageLoader> loader;
    const QString origin = QStringLiteral("http://127.0.0.1:9");
};

} // namespace

TEST_F(AvatarBadgeTest, InitialsAreTheFirstTwoPerceivedCharactersUpperCased)
{
    struct Case {
        QString name;
        QString initials;
    };
    // Characters are counted as a reader sees them, not in UTF-16 units: the woman, joiner and
    // microphone sequence takes 2 + 1 + 2 = 5 units yet is one initial, and cutting after two
    // units would break it apart.
    const Case cases[] = {
        { QStringLiteral("beatmaker"), QStringLiteral("BE") },
        { QStringLiteral("я"), QStringLiteral("Я") },
        { QString(), QString() },
        { QStringLiteral(" лёша"), QStringLiteral(" Л") },               // a leading space is kept
        { QStringLiteral("Ivan Petrov"), QStringLiteral("IV") },          // from the start, not per word
        { QStringLiteral("e\u0301va"), QStringLiteral("E\u0301V") },      // a letter with a combining mark is one
        { QStringLiteral("\U0001F3B9beats"), QStringLiteral("\U0001F3B9B") },  // an emoji outside the BMP is one
        { QStringLiteral("\U0001F469\u200D\U0001F3A4mc"), QStringLiteral("\U0001F469\u200D\U0001F3A4M") },
        { QStringLiteral("<b>x</b>"), QStringLiteral("<B") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvatarBadge::initials(c.name), c.initials) << c.name.toStdString();
}

TEST_F(AvatarBadgeTest, WithoutAnIdNothingIsAskedAndTheInitialsShow)
{
    AvatarBadge contact(QStringLiteral("анна"));
    AvatarBadge empty(QStringLiteral("анна"), QString(), origin, nullptr, loader.get());
    AvatarBadge none(QStringLiteral("анна"), std::nullopt, origin, nullptr, loader.get());
    AvatarBadge badOrigin(QStringLiteral("анна"), QStringLiteral("u1"), QStringLiteral("not a url"), nullptr, loader.get());
    // In a URL path ".." means the parent directory, so it cannot stand for a user and must give
    // no address.
    AvatarBadge dots(QStringLiteral("анна"), QStringLiteral(".."), origin, nullptr, loader.get());
    for (AvatarBadge* badge : { &contact, &empty, &none, &badOrigin, &dots }) {
        EXPECT_FALSE(badge->address());
        EXPECT_EQ(badge->initials(), QStringLiteral("АН"));
        EXPECT_FALSE(badge->showsPhoto());
        EXPECT_EQ(badge->size(), QSize(42, 42));
    }
    // Lets the event loop run, so that a request started late rather than in the constructor would
    // also be in the list.
    QTest::qWait(20);
    EXPECT_TRUE(asked.empty());

    // The initials sit on a tint of the accent colour, in the accent colour.
    const QImage image = rendered(contact);
    const QColor centreTint = image.pixelColor(4, 21);
    EXPECT_GT(centreTint.alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is cut round";
}

TEST_F(AvatarBadgeTest, AnIdIsOnePathSegmentAndOneUserIsFetchedOnce)
{
    AvatarBadge odd(QStringLiteral("x"), QStringLiteral("a/b"), origin, nullptr, loader.get());
    ASSERT_TRUE(odd.address());
    // The slash inside the id must be encoded as %2F; left as it is, it would split the id into
    // two path segments, a and b.
    EXPECT_EQ(odd.address()->toString(QUrl::FullyEncoded), origin + QStringLiteral("/public/avatar/a%2Fb"));

    std::vector<std::unique_ptr<AvatarBadge>> badges;
    for (int i = 0; i < 100; ++i)
        badges.push_back(std::make_unique<AvatarBadge>(QStringLiteral("Продюсер"), QStringLiteral("user-7"), origin,
                                                       nullptr, loader.get()));
    QTRY_VERIFY(badges.back()->showsPhoto());
    for (const auto& badge : badges)
        EXPECT_TRUE(badge->showsPhoto());
    // Fatal on a mismatch, because the next line reads the second element. The hundred badges were
    // made without running the event loop, so they must share one pending request.
    ASSERT_EQ(asked.size(), 2u) << "one request for a/b, one for user-7";
    EXPECT_EQ(asked[1].toString(QUrl::FullyEncoded), origin + QStringLiteral("/public/avatar/user-7"));

    // The photo fills the square: the red picture covers the centre and the corner stays cut.
    const QImage image = rendered(*badges.front());
    EXPECT_EQ(image.pixelColor(21, 21), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 21), QColor(Qt::red)) << "a wide picture is cut, not letterboxed";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST_F(AvatarBadgeTest, ABadgeGoneBeforeItsPhotoArrivesIsLeftAlone)
{
    auto badge = std::make_unique<AvatarBadge>(QStringLiteral("x"), QStringLiteral("late"), origin, nullptr, loader.get());
    badge.reset();
    // Has the same id as the destroyed badge, so waiting for its photo also takes the test past
    // the moment when an answer reaches a loader whose first asker is gone.
    AvatarBadge later(QStringLiteral("y"), QStringLiteral("late"), origin, nullptr, loader.get());
    QTRY_VERIFY(later.showsPhoto());
    EXPECT_EQ(asked.size(), 1u);
}

// A member's photo whose header claims a canvas too large to decode (a progressive JPEG of a few
// hundred bytes claiming 40,000 by 40,000 pixels) is refused off the GUI thread: the badge keeps
// its initials.
TEST_F(AvatarBadgeTest, APhotoTooLargeToDecodeLeavesTheInitials)
{
    photo = test::claimingJpeg({ 40000, 40000 }, true, true);
    // Made before the badge, so the signal cannot be missed. The loader must emit it for a refused
    // picture too, or the wait below would run out.
    QSignalSpy answered(loader.get(), &ImageLoader::loaded);
    AvatarBadge badge(QStringLiteral("анна"), QStringLiteral("bomb"), origin, nullptr, loader.get());
    ASSERT_TRUE(answered.wait(20000));
    EXPECT_FALSE(badge.showsPhoto());
    EXPECT_FALSE(loader->cached(*badge.address()));
}
