// The contact list over 100,000 contacts of both kinds (Cyrillic and Latin names, mixed statuses)
// in a store context: the screen's list model built for one kind with a status filter and a
// search, then one more keystroke. In the same run, the plain baseline: a stable sort by
// createdAt and the same case-insensitive filter over the same strings held in std::vectors.
// Prints the median of each and their ratio. Goal: the model within 3x of the baseline.

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/features/CRM/ContactListModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr int contactCount = 100'000;
constexpr int rounds = 15;

const char* const firstNames[] = {"Иван", "Мария", "Алексей", "Ольга", "Дмитрий", "Анна", "Sergey", "Kate", "Lil", "Mora"};
const char* const lastNames[] = {"Петров", "Смирнова", "Кузнецов", "Попова", "Beats", "Vantell", "Orrin"};
const zd::LeadStatus statuses[] = {zd::LeadStatus::New, zd::LeadStatus::FollowUp, zd::LeadStatus::Vip,
                                   zd::LeadStatus::NotAnswer, zd::LeadStatus::Deposit};

// The first search and the one after the next keystroke.
const QString search = QStringLiteral("ан");
const QString longerSearch = QStringLiteral("анн");
constexpr zd::LeadStatus statusFilter = zd::LeadStatus::New;

void fill(zd::ModelContext& context)
{
    for (int i = 0; i < contactCount; ++i) {
        const QString name = QString::fromUtf8(firstNames[i % std::size(firstNames)]) + QLatin1Char(' ')
            + QString::fromUtf8(lastNames[(i / 7) % std::size(lastNames)]) + QLatin1Char(' ') + QString::number(i);
        const auto kind = i % 3 == 0 ? zd::ContactKind::Producer : zd::ContactKind::Artist;
        const QString email = i % 4 == 0 ? QString() : QStringLiteral("Artist.%1@Mail.RU").arg(i);
        auto contact = zd::Contact::create(name, kind, email, QString(), statuses[i % std::size(statuses)]);
        // Dates out of order, as imports and syncs leave them.
        contact->setCreatedAt(zd::Timestamp{1.7e12 + 1000.0 * ((i * 7919) % contactCount)});
        context.insert(contact);
    }
    context.save();
}

// The same records as plain columns, as a hand-written list would hold them.
struct Columns {
    std::vector<QString> names;
    std::vector<QString> emails;
    std::vector<QString> statuses;
    std::vector<bool> producers;
    std::vector<double> createdAt;
};

Columns columnsOf(zd::ModelContext& context)
{
    Columns out;
    for (const auto& contact : context.fetch<zd::Contact>()) {
        out.names.push_back(contact->name());
        out.emails.push_back(contact->email());
        out.statuses.push_back(contact->statusRaw());
        out.producers.push_back(contact->kind() == zd::ContactKind::Producer);
        out.createdAt.push_back(contact->createdAt().msSince1970);
    }
    return out;
}

size_t baselineFilter(const Columns& c, const std::vector<size_t>& order, const QString& text, std::vector<size_t>& shown)
{
    const QString status = zd::rawValue(statusFilter);
    shown.clear();
    for (const size_t i : order) {
        if (c.producers[i] || c.statuses[i] != status)
            continue;
        if (c.names[i].contains(text, Qt::CaseInsensitive) || c.emails[i].contains(text, Qt::CaseInsensitive))
            shown.push_back(i);
    }
    return shown.size();
}

template <class Work>
double millisecondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    auto container = std::make_shared<zd::ModelContainer>(zd::librarySchema(), dir.filePath(QStringLiteral("Library.store")));
    zd::ModelContext& context = container->mainContext();
    context.setAutosaveEnabled(false);
    fill(context);
    const Columns columns = columnsOf(context);

    size_t oursShown = 0;
    size_t oursAfterKeystroke = 0;
    const auto ours = [&] {
        // In one pass, as the screen computes a list of a turn's contacts or fewer.
        zd::ui::ContactListModel model(context, zd::ContactKind::Artist, nullptr, std::numeric_limits<std::size_t>::max());
        model.setStatusFilter(statusFilter);
        model.setSearch(search);
        oursShown = model.contacts().size();
        model.setSearch(longerSearch);
        oursAfterKeystroke = model.contacts().size();
    };
    size_t plainShown = 0;
    size_t plainAfterKeystroke = 0;
    std::vector<size_t> shown;
    const auto plain = [&] {
        std::vector<size_t> order(columns.names.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return columns.createdAt[b] < columns.createdAt[a]; });
        plainShown = baselineFilter(columns, order, search, shown);
        plainAfterKeystroke = baselineFilter(columns, order, longerSearch, shown);
    };

    // Alternating rounds, so a busy moment of the machine falls on both alike.
    std::vector<double> oursTimes;
    std::vector<double> plainTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.push_back(millisecondsOf(ours));
        plainTimes.push_back(millisecondsOf(plain));
    }
    if (oursShown != plainShown || oursAfterKeystroke != plainAfterKeystroke) {
        std::fprintf(stderr, "the two lists differ: %zu/%zu against %zu/%zu\n", oursShown, oursAfterKeystroke, plainShown,
                     plainAfterKeystroke);
        return 1;
    }

    const double oursMedian = median(oursTimes);
    const double plainMedian = median(plainTimes);
    std::printf("contact list: %d contacts of both kinds; artists with status \"%s\", search \"%s\" then \"%s\": %zu then %zu shown\n",
                contactCount, qPrintable(zd::rawValue(statusFilter)), qPrintable(search), qPrintable(longerSearch), oursShown,
                oursAfterKeystroke);
    std::printf("median of %d rounds:\n", rounds);
    std::printf("  ContactListModel (build, filter, keystroke)   %8.2f ms\n", oursMedian);
    std::printf("  stable sort + filter in std::vectors           %8.2f ms\n", plainMedian);
    std::printf("ratio %.2f (model / plain; goal: 3x or less)\n", oursMedian / plainMedian);
    return 0;
}
