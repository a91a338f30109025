// One synchronisation pass with nothing to do over a workspace of 5,000 contacts with three
// comments each and 1,000 tasks, against the stand-in server on loopback, beside a plain JSON
// encode of the same records in the same run. Prints both times (median of several runs) and
// their ratio; the pass should stay within three times the plain encode.

#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

using namespace zd;

namespace {

constexpr int kContacts = 5000;
constexpr int kCommentsPerContact = 3;
constexpr int kTasks = 1000;
constexpr int kRuns = 7;

const QString kEmail = QStringLiteral("bench@zadudozere.local");
const QString kPassword = QStringLiteral("bench-password-0123");

// The session token stays in memory: a benchmark has no business in the user's keychain.
class MemoryCredentials : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(APICredential slot) override
    {
        const auto found = items_.find(slot);
        co_return found == items_.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QCoro::Task<> save(QString value, APICredential slot) override
    {
        items_[slot] = value;
        co_return;
    }
    QCoro::Task<> remove(APICredential slot) override
    {
        items_.erase(slot);
        co_return;
    }

private:
    std::map<APICredential, QString> items_;
};

void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

// The stand-in server with a seeded account in a data folder of its own.
class Server {
public:
    explicit Server(const QString& dataFolder)
    {
        process_.start(QStringLiteral(ZD_SERVER_EXECUTABLE),
                       { "--port", "0", "--data", dataFolder, "--seed-email", kEmail, "--seed-password", kPassword });
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray seen;
        while (process_.waitForReadyRead(10000)) {
            seen += process_.readAllStandardOutput();
            if (const auto match = listening.match(QString::fromUtf8(seen)); match.hasMatch()) {
                address_ = match.captured(1);
                return;
            }
        }
        throw std::runtime_error("zadudozere-server did not start");
    }
    ~Server()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

void fillWorkspace(ModelContext& context)
{
    const Timestamp base { 1700000000000.0 };
    for (int i = 0; i < kContacts; ++i) {
        auto contact = Contact::create(QStringLiteral("Артист %1").arg(i), ContactKind::Artist,
                                       QStringLiteral("artist%1@mail.example").arg(i), QStringLiteral("Trap"), LeadStatus::New);
        contact->setCity(QStringLiteral("Москва"));
        contact->setNotes(QStringLiteral("Любит тёмные биты, звонить после 18:00"));
        contact->setCreatedAt(Timestamp { base.msSince1970 + i * 1000.5 });
        context.insert(contact);
        for (int c = 0; c < kCommentsPerContact; ++c) {
            auto comment = LeadComment::create(QStringLiteral("Комментарий %1 к контакту %2").arg(c).arg(i), contact);
            context.insert(comment);
        }
    }
    for (int i = 0; i < kTasks; ++i)
        context.insert(ProducerTask::create(QStringLiteral("Задача %1").arg(i), Timestamp { base.msSince1970 + i * 60000.0 }));
    context.save();
}

std::string text(const QString& value)
{
    return value.toStdString();
}

// The same records written as JSON the straightforward way: one object per record, no sorting.
std::string plainEncode(ModelContext& context)
{
    nlohmann::json contacts = nlohmann::json::array();
    for (const auto& contact : context.fetch<Contact>()) {
        nlohmann::json comments = nlohmann::json::array();
        for (const auto& comment : contact->comments())
            comments.push_back({ { "id", text(uuidText(comment->id())) },
                                 { "text", text(comment->text()) },
                                 { "createdAt", comment->createdAt().msSince1970 } });
        contacts.push_back({ { "id", text(uuidText(contact->id())) },
                             { "name", text(contact->name()) },
                             { "realName", text(contact->realName()) },
                             { "email", text(contact->email()) },
                             { "instagram", text(contact->instagram()) },
                             { "country", text(contact->country()) },
                             { "city", text(contact->city()) },
                             { "genre", text(contact->genre()) },
                             { "notes", text(contact->notes()) },
                             { "tags", text(contact->tags()) },
                             { "kindRaw", text(contact->kindRaw()) },
                             { "typeRaw", text(contact->typeRaw()) },
                             { "statusRaw", text(contact->statusRaw()) },
                             { "contactChannelsJSON", text(contact->contactChannelsJSON()) },
                             { "leadScore", contact->leadScore() },
                             { "createdAt", contact->createdAt().msSince1970 },
                             { "comments", std::move(comments) } });
    }
    nlohmann::json tasks = nlohmann::json::array();
    for (const auto& task : context.fetch<ProducerTask>())
        tasks.push_back({ { "id", text(uuidText(task->id())) },
                          { "title", text(task->title()) },
                          { "dueDate", task->dueDate().msSince1970 },
                          { "isCompleted", task->isCompleted() },
                          { "isRecurring", task->isRecurring() },
                          { "notes", text(task->notes()) },
                          { "contactID", text(task->contactID()) },
                          { "priority", task->priority() },
                          { "reminderMinutes", task->reminderMinutes() } });
    return nlohmann::json { { "contacts", std::move(contacts) }, { "tasks", std::move(tasks) } }.dump();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // The account's store and the settings go to a home of the benchmark's own.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    QCoreApplication app(argc, argv);

    QTemporaryDir serverData;
    Server server(serverData.path());
    MemoryCredentials credentials;
    CloudAccount::Environment environment;
    environment.baseUrl = server.address();
    environment.credentials = &credentials;
    environment.transferTimeout = std::chrono::milliseconds(120000);
    CloudAccount account(environment);

    CloudAccount::SignInForm form;
    form.email = kEmail;
    form.password = kPassword;
    runToEnd(account.authenticate(form));
    if (!account.container()) {
        std::fprintf(stderr, "sign-in failed: %s\n", account.message().toUtf8().constData());
        return 1;
    }
    ModelContext& context = account.container()->mainContext();
    context.setAutosaveEnabled(false);
    fillWorkspace(context);
    runToEnd(account.sync());
    const qint64 uploaded = account.version();

    std::vector<double> passes;
    std::vector<double> encodes;
    std::size_t plainBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        runToEnd(account.sync());
        passes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        plainBytes = plainEncode(context).size();
        encodes.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (account.version() != uploaded || account.conflict()) {
        std::fprintf(stderr, "a pass did something: %s\n", account.syncMessage().toUtf8().constData());
        return 1;
    }

    const double pass = median(passes);
    const double encode = median(encodes);
    std::printf("workspace: %d contacts x %d comments, %d tasks; canonical document %lld bytes, plain %zu bytes\n", kContacts,
                kCommentsPerContact, kTasks, static_cast<long long>(account.baseline()->size()), plainBytes);
    std::printf("sync pass with nothing to do: %8.1f ms (median of %d)\n", pass, kRuns);
    std::printf("plain JSON encode:            %8.1f ms (median of %d)\n", encode, kRuns);
    std::printf("ratio pass / encode:          %8.2f (target: at most 3)\n", pass / encode);
    return 0;
}
