#pragma once

#include "services/Cloud/cloud_support.h"
#include "support/AwaitTask.h"
#include "support/KeyTyping.h"
#include "support/TemporaryHome.h"

#include "ui/design/ApplicationLook.h"
#include "ui/design/Motion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace zd::test {

// Finds a named control of a screen; fails the test when it is missing.
template <class T = QWidget>
T* control(const QWidget* screen, const QString& name)
{
    T* found = screen->findChild<T*>(name);
    if (!found)
        ADD_FAILURE() << "no control named " << name.toStdString();
    return found;
}

inline QLineEdit* field(const QWidget* screen, const QString& name) { return control<QLineEdit>(screen, name); }
inline QAbstractButton* button(const QWidget* screen, const QString& name)
{
    return control<QAbstractButton>(screen, name);
}
inline QLabel* label(const QWidget* screen, const QString& name) { return control<QLabel>(screen, name); }

// What the user sees of a control: shown within its screen.
inline bool shown(const QWidget* screen, const QString& name)
{
    const QWidget* widget = control(screen, name);
    return widget && widget->isVisibleTo(screen);
}

// Types into a field as the user would: focus, select what is there, type over it.
inline void type(QLineEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Backspace);
        return;
    }
    typeCharacters(field, text);
}

inline void click(QAbstractButton* target)
{
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton);
}

// Runs the event loop until the condition holds; false when it never does within the limit.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 20000)
{
    return QTest::qWaitFor(condition, limitMs);
}

// The stand-in server with an owner key, a fake keychain, an owner key file and a home of the
// test's own, with the application's look and no animations.
class AccountScreenTest : public CloudTest {
protected:
    static inline const QString ownerServerKey = QStringLiteral("owner-key-of-the-server");
    static inline const QString password = QStringLiteral("пароль-123456");

    AccountScreenTest()
        : CloudTest(TestServer::Options{ownerServerKey, {}, {}})
    {
        ui::applyApplicationLook(*qApp);
        ui::Motion::setReduceMotionOverride(true);
    }
    ~AccountScreenTest() override
    {
        ui::Motion::setReduceMotionOverride(std::nullopt);
        // Deferred deletions of retired screens happen before the account goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A registered account signed in through `account`, with its store open.
    void signIn(CloudAccount& account, const QString& email)
    {
        registerAccount(server, email, password);
        CloudAccount::SignInForm form;
        form.email = email;
        form.password = password;
        awaitTask(account.authenticate(form));
        ASSERT_TRUE(account.user() && account.container()) << account.message().toStdString();
    }

    // The bodies the server received on a path, as JSON objects.
    std::vector<QJsonObject> bodies(const QString& path)
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen(path))
            out.push_back(bodyOf(entry));
        return out;
    }

    TemporaryHome home;
};

} // namespace zd::test
