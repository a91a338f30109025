/*
 * Sends media uploads and downloads to a test server and checks the request that arrived as well
 * as what the caller gets back. Most tests get the transfer from withSession, which registers an
 * account and puts its token on the transport; some then script the server's answer before
 * awaiting the call. A refusal by status surfaces as CloudError, an incomplete record as
 * DecodingError and a failed connection as TransferError. Tests that count requests clear the log
 * just before the calls they examine.
 */
#include "cloud_support.h"

#include "services/Cloud/CloudTransport.h"
#include "services/Cloud/CommunityAttachment.h"
#include "services/Cloud/MediaTransfer.h"

#include <QUrlQuery>

using namespace zd;
using namespace zd::test;

namespace {

class MediaTransferTest : public CloudTest {
protected:
    // A live session of the server.
    QString session() { return registerAccount(server, "artist@example.ru", "пароль-123456").value("token").toString(); }

    // The transfer over a transport to the test's server that holds the session.
    MediaTransfer& withSession()
    {
        // The transfer is built on this transport, so setting the token here is enough to sign it
        // in. Each call to session registers the same address, so a test calls this once.
        transport.setToken(session());
        return media;
    }

    // Awaits a task that has to fail and returns its CloudError, so that a test can check both
    // status and text. A task that succeeds ends in the runtime_error below, and an exception of
    // another type passes through; either way the test fails.
    template <class T>
    static CloudError refusal(QCoro::Task<T> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const CloudError& error) {
            return error;
        }
        throw std::runtime_error("the call did not fail with CloudError");
    }

    // Must stay above media, which is constructed from it: members are built in the order they are
    // declared.
    CloudTransport transport { server.baseUrl().toString(), std::chrono::milliseconds(45000) };
    MediaTransfer media { transport };
};

// Every byte value once, so that nothing in the body is treated as text.
QByteArray binary()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    // The 256 values joined twice make the 512 bytes expected as the attachment's size and as
    // bodySize. The first byte is 0, so code that stopped at a null byte would send nothing.
    return bytes + bytes;
}

} // namespace

TEST_F(MediaTransferTest, AnUploadSendsTheRawBytesWithTheNameEncodedInTheQuery)
{
    MediaTransfer& media = withSession();
    // The space, &, +, = and # would be ambiguous if left raw in a query: & would end the name
    // early, and # would start a fragment.
    const QString name = QStringLiteral("Трек & микс+1 = #final?.wav");
    server.clearRequests();

    const CommunityAttachment attachment = awaitTask(media.upload(binary(), name, QStringLiteral("attachment")));

    EXPECT_EQ(attachment.name, name) << "the server read back exactly the name that was sent";
    EXPECT_EQ(attachment.mime, "audio/wav");
    EXPECT_EQ(attachment.size, 512);
    EXPECT_EQ(attachment.id.size(), 32);
    const auto sent = seen("/media/upload");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("method").toString(), "POST");
    const QString query = sent[0].value("query").toString();
    EXPECT_FALSE(query.contains(u' ')) << query.toStdString();
    EXPECT_TRUE(query.startsWith("name=") && query.endsWith("&purpose=attachment")) << query.toStdString();
    // QUrlQuery does not read + as a space, so this check alone could not tell a raw + from an
    // encoded one.
    EXPECT_EQ(QUrlQuery(query).queryItemValue("name", QUrl::FullyDecoded), name);
    EXPECT_EQ(header(sent[0], "Content-Type"), "application/octet-stream");
    EXPECT_EQ(header(sent[0], "Authorization"), "Bearer " + *transport.token());
    EXPECT_EQ(sent[0].value("bodySize").toInt(), 512);

    EXPECT_EQ(awaitTask(media.download(attachment.id)), binary()) << "the download gives the same bytes back";
    const auto fetched = seen("/media/" + attachment.id);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].value("method").toString(), "GET");
    EXPECT_FALSE(hasHeader(fetched[0], "Content-Type"));
    EXPECT_EQ(header(fetched[0], "Authorization"), "Bearer " + *transport.token());
}

TEST_F(MediaTransferTest, ARefusedUploadShowsTheServersTextOnlyFromAPlainErrorObject)
{
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    // The server's text is expected only in the first two rows, where the body is an object with
    // an error text and string values throughout. A number beside the text, as in "code":5, is
    // enough to get the general message, as are a missing error key, an empty body, HTML and an
    // array. The 302 row shows that a redirect counts as a refusal too. The status is passed on in
    // every row.
    const std::vector<Case> cases {
        { 413, R"({"error":"Файл больше 10 МБ"})", "Файл больше 10 МБ" },
        { 400, R"({"error":"Неизвестное назначение файла","hint":"avatar"})", "Неизвестное назначение файла" },
        { 500, R"({"error":"boom","code":5})", "Не удалось загрузить файл" },
        { 500, R"({"message":"boom"})", "Не удалось загрузить файл" },
        { 502, "", "Не удалось загрузить файл" },
        { 503, "<html>busy</html>", "Не удалось загрузить файл" },
        { 400, R"(["error"])", "Не удалось загрузить файл" },
        { 302, "", "Не удалось загрузить файл" },
    };
    MediaTransfer& media = withSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.script("POST", "/media/upload", c.status, c.body);

        const CloudError error = refusal(media.upload("x", "a.txt", "attachment"));

        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.message(), c.message);
    }
}

TEST_F(MediaTransferTest, WithoutASessionNoAuthorisationIsSent)
{
    server.clearRequests();

    const CloudError upload = refusal(media.upload("x", "a.txt", "attachment"));
    const CloudError download = refusal(media.download("0123456789abcdef0123456789abcdef"));

    EXPECT_EQ(upload.status(), 401);
    EXPECT_EQ(upload.message(), "Требуется вход в аккаунт");
    EXPECT_EQ(download.status(), 401);
    EXPECT_EQ(download.message(), "Файл недоступен");
    for (const QJsonObject& entry : seen())
        EXPECT_FALSE(hasHeader(entry, "Authorization")) << entry.value("path").toString().toStdString();
    // Two requests mean that both calls reached the server, so the 401 answers are its own. The
    // count also keeps the loop above from passing on an empty list.
    EXPECT_EQ(seen().size(), 2u);
}

TEST_F(MediaTransferTest, AnIncompleteAttachmentRecordIsADecodingError)
{
    MediaTransfer& media = withSession();
    // The answer has status 200 but no size, so the failure has to come from reading the record,
    // not from the status.
    server.script("POST", "/media/upload", 200, R"({"id":"abc","name":"a.txt","mime":"text/plain"})");

    EXPECT_THROW(awaitTask(media.upload("x", "a.txt", "attachment")), DecodingError);
}

TEST_F(MediaTransferTest, ADownloadSucceedsWithStatus200Only)
{
    MediaTransfer& media = withSession();
    // HTTP counts 204 and 206 as successes, but the first carries no content and the second only a
    // part, so neither may pass for the whole file.
    for (const int status : { 204, 206, 404, 500 }) {
        SCOPED_TRACE(status);
        server.script("GET", "/media/abc", status, status == 204 ? QByteArray() : QByteArray("partial"), 0, 1,
                      "application/octet-stream");

        const CloudError error = refusal(media.download("abc"));

        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.message(), "Файл недоступен");
    }
}

TEST_F(MediaTransferTest, TransferFailuresArePassedOn)
{
    // No HTTP answer comes back from here, so there is no status to build a CloudError from.
    CloudTransport nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), std::chrono::milliseconds(45000));
    MediaTransfer unreachable(nowhere);

    EXPECT_THROW(awaitTask(unreachable.upload("x", "a.txt", "attachment")), TransferError);
    EXPECT_THROW(awaitTask(unreachable.download("abc")), TransferError);
}

// The screens reach the media store through the account, with the session it holds.
TEST_F(MediaTransferTest, TheAccountsMediaCallsCarryItsSession)
{
    auto account = makeAccount();
    // The session is registered and set before the log is cleared, which leaves just the upload
    // and the download to be counted below.
    CloudAccountTestProbe::setToken(*account, session());
    server.clearRequests();

    const CommunityAttachment attachment = awaitTask(account->uploadMedia(binary(), "a.bin", QStringLiteral("attachment")));
    EXPECT_EQ(awaitTask(account->mediaData(attachment.id)), binary());

    ASSERT_EQ(seen().size(), 2u);
    for (const QJsonObject& entry : seen())
        EXPECT_EQ(header(entry, "Authorization"), "Bearer " + *account->token()) << entry.value("path").toString().toStdString();
}
