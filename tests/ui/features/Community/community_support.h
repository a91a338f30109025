#pragma once

#include "services/Cloud/cloud_support.h"
#include "support/OnScreen.h"

#include "platform/Settings.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/FileChooser.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Motion.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Community/CommunityView.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zd::test {

// A member of the community on the stand-in server, signed in through its own account object.
struct Member {
    QString token;
    QString id;
    QString email;
    std::unique_ptr<CloudAccount> account;
};

// A stand-in server, a home of the test's own, and members made on demand with a display name and
// a role. Images are loaded by a loader of the test's own, so nothing is shared between tests.
class CommunityScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::applyApplicationLook(*qApp);
        ui::Motion::setReduceMotionOverride(true);
        loader = std::make_unique<ui::ImageLoader>();
        ui::FileChooser::setShared(&chooser);
    }

    void TearDown() override
    {
        // Whatever the screens started ends before the server and the accounts go.
        QTest::qWait(50);
        ui::FileChooser::setShared(nullptr);
        ui::Motion::setReduceMotionOverride(std::nullopt);
    }

    Member member(const QString& key, const QString& name, const QString& role = QStringLiteral("user"))
    {
        const QString email = key + QStringLiteral("@community.example");
        const QJsonObject auth = registerAccount(server, email, QStringLiteral("пароль-123456"));
        Member out;
        out.email = email;
        out.token = auth.value("token").toString();
        out.id = auth.value("user").toObject().value("id").toString();
        call(out, "PATCH", "/me", QJsonObject { { "name", name } });
        if (role != QLatin1String("user"))
            server.call("POST", "/__test/account",
                        QJsonDocument(QJsonObject { { "email", email }, { "role", role } }).toJson(QJsonDocument::Compact));
        CloudAccount::Environment environment;
        environment.baseUrl = server.baseUrl().toString();
        environment.credentials = &keychain;
        out.account = std::make_unique<CloudAccount>(environment);
        CloudAccountTestProbe::setToken(*out.account, out.token);
        CloudUser user;
        user.id = out.id;
        user.email = email;
        user.name = name;
        user.role = role;
        CloudAccountTestProbe::setUser(*out.account, user);
        return out;
    }

    // A call made by the test itself, as a member.
    QJsonObject call(const Member& who, const char* method, const QString& path, const QJsonObject& body = {})
    {
        const auto reply = server.call(QString::fromLatin1(method), path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                                       who.token);
        EXPECT_EQ(reply.status, 200) << method << " " << path.toStdString() << ": " << reply.body.toStdString();
        return reply.json().object();
    }

    void postNews(const Member& who, const QString& text, const QString& link = QString())
    {
        call(who, "POST", QStringLiteral("/community/feed"), QJsonObject { { "kind", "news" }, { "text", text }, { "link", link } });
    }

    // The requests the server saw whose path is `path` (all when empty).
    std::vector<QJsonObject> seen(const QString& path = {})
    {
        std::vector<QJsonObject> out;
        for (const QJsonValue value : server.requests().array()) {
            const QJsonObject entry = value.toObject();
            if (path.isEmpty() || entry.value("path").toString() == path)
                out.push_back(entry);
        }
        return out;
    }

    // The method and path of each request the server saw, for a failure's message.
    std::string seenRequests()
    {
        std::string out;
        for (const QJsonObject& entry : seen())
            out += entry.value("method").toString().toStdString() + " " + entry.value("path").toString().toStdString() + "; ";
        return out;
    }

    // Two members made friends through the server, and their conversation.
    QString friendsChat(const Member& a, const Member& b)
    {
        call(a, "POST", QStringLiteral("/community/friends"), QJsonObject { { "userID", b.id } });
        call(b, "POST", QStringLiteral("/community/friends"), QJsonObject { { "userID", a.id }, { "accept", true } });
        return call(a, "POST", QStringLiteral("/community/conversations"), QJsonObject { { "userID", b.id } })
            .value("id")
            .toString();
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.scratch() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray pictureBytes(const QImage& image, const char* format = "PNG")
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    static QImage solid(const QSize& size, const QColor& color)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    // A photo of a 48-megapixel camera, 8000 by 6000, as JPEG: green in its centre square, red
    // and blue bands at its sides. Decoded whole it would take 183 MiB.
    static QByteArray cameraPhoto()
    {
        QImage image(8000, 6000, QImage::Format_RGB888);
        image.fill(Qt::green);
        QPainter painter(&image);
        painter.fillRect(0, 0, 1000, 6000, Qt::red);
        painter.fillRect(7000, 0, 1000, 6000, Qt::blue);
        painter.end();
        return pictureBytes(image, "JPEG");
    }

    // The hub as the user meets it: the dashboard's community card, on the dashboard's scrolled
    // page, opens it in its sheet, shown at `size` on its first tab.
    struct HubSheet {
        std::unique_ptr<QScrollArea> page;
        ui::CommunityHomeView* home = nullptr;
        QDialog* sheet = nullptr;
        ui::CommunityView* hub = nullptr;
        QScrollArea* tabScroll = nullptr;  // the selected tab's scroll area
    };

    static HubSheet hubInSheet(CloudAccount& account, const QSize& size)
    {
        HubSheet shown;
        shown.page = std::make_unique<QScrollArea>();
        shown.page->setWidgetResizable(true);
        shown.home = new ui::CommunityHomeView(account);
        shown.page->setWidget(shown.home);
        shown.page->resize(1000, 600);
        shown.page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.page.get()));
        QTest::mouseClick(shown.home->openButton(), Qt::LeftButton);
        shown.sheet = shown.home->sheet();
        shown.hub = shown.home->hub();
        if (!shown.sheet || !shown.hub)
            return shown;
        shown.sheet->resize(size);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.sheet));
        shown.tabScroll = shown.hub->findChild<QScrollArea*>(QStringLiteral("tabScroll"));
        return shown;
    }

    // The hub's sheet at its least size, at 1280 by 800 and maximised.
    static std::vector<WindowSize> hubSheetSizes()
    {
        return checkedSizes(QSize(ui::CommunityHomeView::sheetMinimumWidth, ui::CommunityHomeView::sheetMinimumHeight));
    }

    static QLabel* labelSaying(QWidget& screen, const QString& text)
    {
        for (QLabel* label : screen.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    }

    TemporaryHome home;
    TestServer server;
    FakeCredentialStore keychain;
    // Every file dialog of the screens: the test answers with paths.
    ui::ScriptedFileChooser chooser;
    std::unique_ptr<ui::ImageLoader> loader;
};

} // namespace zd::test
