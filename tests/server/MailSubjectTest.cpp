/*
 * Requests a registration code and a password reset code, then checks the subject line of each
 * mail as the server wrote it to its outbox folder, one text file per address.
 */
#include "ServerTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// A file that cannot be opened gives empty bytes, so the subject checks fail with an empty text.
QByteArray lastMail(const TestServer& server, const char* email)
{
    QFile mail(server.dataDir() + QStringLiteral("/outbox/") + QString::fromLatin1(email) + QStringLiteral(".txt"));
    return mail.open(QIODevice::ReadOnly) ? mail.readAll() : QByteArray();
}

} // namespace

// The mailed codes carry the product's name as the user knows it, not the internal one.
TEST(ServerMail, CodeSubjectsNameTheProduct)
{
    TestServer server;
    requestCode(server, "subject@example.com");
    const QByteArray registration = lastMail(server, "subject@example.com");
    // The closing line break pins the end of the subject, so nothing may follow the name.
    EXPECT_TRUE(registration.contains("Тема: Код подтверждения регистрации VELMORA CRM\n")) << registration.toStdString();

    registerAccount(server, "reset@example.com");
    ASSERT_EQ(send(server, "POST", "/auth/reset/request", { { "email", "reset@example.com" }, { "code", "" }, { "password", "" } })
                  .status,
              200);
    const QByteArray reset = lastMail(server, "reset@example.com");
    EXPECT_TRUE(reset.contains("Тема: Код для смены пароля VELMORA CRM\n")) << reset.toStdString();

    // Searches the whole mail, not just its subject.
    for (const QByteArray& mail : { registration, reset })
        EXPECT_FALSE(mail.contains("ZADUDOZERE"));
}
