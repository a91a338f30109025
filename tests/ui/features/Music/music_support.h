#pragma once

// A signed-in account's store in a temporary home, fake players and a scripted file chooser, for
// the beat screens.

#include "support/AccountProbe.h"
#include "support/AudioFixtures.h"
#include "support/AudioPlayerFakes.h"
#include "support/AwaitTask.h"
#include "support/TemporaryHome.h"

#include "models/Models.h"
#include "services/Cloud/CreditLookupGuard.h"
#include "store/ModelContext.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/FileChooser.h"
#include "ui/features/Music/BeatDetailView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace zd::test {

class MusicScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool looked = (ui::applyApplicationLook(*qApp), true);
        (void)looked;
        store = openAccountStore(home.path());
        CloudAccountTestProbe::signIn(account, store);
        ui::FileChooser::setShared(&chooser);
        environment.player = &player.service;
        environment.links.guard = &guard;
        environment.links.openURL = [this](const QUrl& url) { opened.push_back(url); };
    }
    void TearDown() override
    {
        ui::FileChooser::setShared(nullptr);
        // Dialogs and rows deleted later must go while the store is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ModelContext& context() { return store->mainContext(); }
    QString library() const { return QDir(home.documents()).filePath(QStringLiteral("VELMORA CRM Library")); }
    // A file outside the library, as the user would pick it.
    QString outside(const QString& relative) const
    {
        const QString path = QDir(home.scratch()).filePath(QStringLiteral("picked/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }
    QString wav(const QString& relative, double seconds = 1) const
    {
        const QString path = outside(relative);
        writeWav(path, 8000, static_cast<qint64>(seconds * 8000));
        return path;
    }
    QString textFile(const QString& relative) const
    {
        const QString path = outside(relative);
        writeText(path, "not audio");
        return path;
    }
    // Shows a window and makes it the active one, so that its fields take the focus.
    static void activate(QWidget* window)
    {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Lets the store's coalesced notice and the deferred deletions run.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Clicks the button with this text in the open message box, which must be there.
    static void answer(QMessageBox* box, const QString& text)
    {
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                settle();
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }
    std::shared_ptr<Beat> addBeat(const QString& title, const QString& genre = QString())
    {
        auto beat = Beat::create(title, 120, QStringLiteral("C min"), genre, std::nullopt);
        context().insert(beat);
        return beat;
    }

    TemporaryHome home;
    CloudAccount account { CloudAccount::Environment {} };
    std::shared_ptr<ModelContainer> store;
    CreditLookupGuard guard { account };
    FakePlayer player;
    ui::ScriptedFileChooser chooser;
    std::vector<QUrl> opened;
    ui::BeatDetailView::Environment environment;
};

} // namespace zd::test
