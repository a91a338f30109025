// The administration console's detail over a large workspace: a reply of 20,000 leads with three
// comments each is decoded into the detail's records and its lead table is filtered as a search
// text is typed letter by letter. In the same run, the plain work: the same bytes parsed as JSON,
// and a plain case-insensitive containment loop over the same names and e-mails. Prints both and
// the ratio. Goal: within 3x.

#include "services/Admin/AccountDetail.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/WireFormat.h"
#include "ui/features/Admin/AdminLeadTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int leadCount = 20'000;
constexpr int rounds = 7;

const char* const names[] = { "Маша Ким", "Oleg Beats", "Анна Соул", "Drill Kid", "Лена Вокал", "Trap Lord" };
const char* const searches[] = { "м", "ма", "маш", "маша", "маша ", "маша к" };

QByteArray makeReply()
{
    nlohmann::json contacts = nlohmann::json::array();
    for (int i = 0; i < leadCount; ++i) {
        nlohmann::json comments = nlohmann::json::array();
        for (int c = 0; c < 3; ++c)
            comments.push_back({ { "id", std::to_string(i) + "-" + std::to_string(c) },
                                 { "text", "Прислал демо, жду ответ по биту номер " + std::to_string(c) },
                                 { "createdAt", 1.7e12 + c * 1000.0 } });
        const std::string name = std::string(names[i % std::size(names)]) + " " + std::to_string(i);
        contacts.push_back({ { "id", "lead-" + std::to_string(i) }, { "name", name },
                             { "realName", "" }, { "email", "artist" + std::to_string(i) + "@mail.ru" },
                             { "instagram", "@artist" + std::to_string(i) }, { "country", "Россия" }, { "city", "Москва" },
                             { "genre", "Trap" }, { "notes", "Звонить вечером" }, { "tags", "trap, drill" },
                             { "kindRaw", "artist" }, { "typeRaw", "Rapper" }, { "statusRaw", "New" },
                             { "contactChannelsJSON", "[]" }, { "leadScore", i % 100 }, { "createdAt", 1.7e12 },
                             { "comments", comments } });
    }
    const nlohmann::json user = { { "id", "u1" }, { "email", "u@x" }, { "name", "U" }, { "role", "user" },
                                  { "profile", nlohmann::json::object() }, { "blocked", false }, { "inactive", false },
                                  { "createdAt", 1.7e12 }, { "lastActive", 1.7e12 } };
    const nlohmann::json reply = { { "version", 4 },
                                   { "data", { { "contacts", contacts }, { "tasks", nlohmann::json::array() } } },
                                   { "user", user } };
    return QByteArray::fromStdString(reply.dump());
}

struct Figures {
    double decodeMs = 1e18;
    double filterMs = 1e18;
    std::size_t matches = 0;
};

void keepBest(Figures& best, double decodeMs, double filterMs, std::size_t matches)
{
    best.decodeMs = std::min(best.decodeMs, decodeMs);
    best.filterMs = std::min(best.filterMs, filterMs);
    best.matches = matches;
}

// What the console does: the reply read into records, the table model over them, one filter per
// typed letter, and the comments of the first match sorted for its panel.
void runOurs(const QByteArray& bytes, Figures& best)
{
    QElapsedTimer timer;
    timer.start();
    auto reply = std::make_shared<const zd::WorkspaceReply>(zd::wire::decode<zd::WorkspaceReply>(bytes));
    const double decodeMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    zd::ui::AdminLeadTableModel model(reply);
    for (const char* search : searches)
        model.setSearch(QString::fromUtf8(search));
    if (model.rowCount() > 0)
        (void)zd::newestFirst(model.leadAt(0).comments);
    keepBest(best, decodeMs, timer.nsecsElapsed() / 1e6, static_cast<std::size_t>(model.rowCount()));
}

// The floor: the bytes parsed as JSON, and a containment test over texts already at hand.
void runPlain(const QByteArray& bytes, const std::vector<QString>& leadNames, const std::vector<QString>& emails,
              Figures& best)
{
    QElapsedTimer timer;
    timer.start();
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end());
    const double decodeMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    std::size_t matches = 0;
    for (const char* search : searches) {
        const QString text = QString::fromUtf8(search);
        matches = 0;
        for (std::size_t i = 0; i < leadNames.size(); ++i) {
            if (leadNames[i].contains(text, Qt::CaseInsensitive) || emails[i].contains(text, Qt::CaseInsensitive))
                ++matches;
        }
    }
    keepBest(best, decodeMs, timer.nsecsElapsed() / 1e6, matches + (document.size() > 99 ? 1 : 0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray bytes = makeReply();
    const zd::WorkspaceReply sample = zd::wire::decode<zd::WorkspaceReply>(bytes);
    std::vector<QString> leadNames;
    std::vector<QString> emails;
    for (const zd::CloudLead& lead : sample.data.contacts) {
        leadNames.push_back(lead.name);
        emails.push_back(lead.email);
    }

    Figures ours;
    Figures plain;
    for (int round = 0; round < rounds; ++round) {
        runOurs(bytes, ours);
        runPlain(bytes, leadNames, emails, plain);
    }
    std::printf("workspace: %d leads, 3 comments each, %.1f MB; %zu leads match \"%s\"\n", leadCount,
                bytes.size() / 1e6, ours.matches, searches[std::size(searches) - 1]);
    std::printf("decode: console %8.1f ms   plain JSON parse %8.1f ms   ratio %.2f\n", ours.decodeMs, plain.decodeMs,
                ours.decodeMs / plain.decodeMs);
    std::printf("filter (%zu keystrokes): console %8.1f ms   plain loop %8.1f ms   ratio %.2f\n", std::size(searches),
                ours.filterMs, plain.filterMs, ours.filterMs / plain.filterMs);
    const double oursTotal = ours.decodeMs + ours.filterMs;
    const double plainTotal = plain.decodeMs + plain.filterMs;
    std::printf("total: console %8.1f ms   plain %8.1f ms   ratio %.2f (goal: 3x or less)\n", oursTotal, plainTotal,
                oursTotal / plainTotal);
    return 0;
}
