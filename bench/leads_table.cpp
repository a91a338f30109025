// The table of found leads at 100,000 leads, each figure beside a plain baseline in the same run:
//  - a file import of 100,000 rows (a quarter of them naming stored leads in other letter case)
//    into a store of 100,000 leads, beside inserting and saving the same rows as leads with no
//    duplicate test at all. Goal: within 1.5x.
//  - the table's filter for one search text over 100,000 leads, beside a plain loop of
//    case-insensitive `contains` over the same names and e-mails. Goal: within 3x.

#include "models/LeadGeneratorModels.h"
#include "services/Leads/GeneratedLeads.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zd;

namespace {

constexpr int leadCount = 100'000;
constexpr int filterRounds = 15;

QString storedEmail(int i) { return QStringLiteral("artist.%1@mail.ru").arg(i); }

std::shared_ptr<ModelContainer> storeWithLeads(const QString& path)
{
    auto store = std::make_shared<ModelContainer>(librarySchema(), path);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    for (int i = 0; i < leadCount; ++i) {
        auto lead = GeneratedLead::create(QStringLiteral("Исполнитель %1 MC").arg(i), LeadProvider::YouTube,
                                          QStringLiteral("UC%1").arg(i));
        if (i % 4 != 0)
            lead->setEmail(storedEmail(i));
        if (i % 3 == 0)
            lead->setInstagram(QStringLiteral("https://instagram.com/artist_%1").arg(i));
        lead->setLeadScore(i % 101);
        context.insert(lead);
    }
    context.save();
    return store;
}

// Every fourth row names a stored lead by its e-mail in capitals; the others are new.
std::vector<ImportedLeadRow> fileRows()
{
    std::vector<ImportedLeadRow> rows;
    rows.reserve(leadCount);
    for (int i = 0; i < leadCount; ++i) {
        ImportedLeadRow row;
        row.name = QStringLiteral("Новый артист %1").arg(i);
        if (i % 4 == 1)
            row.email = storedEmail(i).toUpper();
        else
            row.email = QStringLiteral("new.%1@example.com").arg(i);
        row.instagram = i % 2 ? QStringLiteral("https://instagram.com/new_%1").arg(i) : QString();
        row.tags = QStringLiteral("trap");
        rows.push_back(std::move(row));
    }
    return rows;
}

// The same rows stored as leads with no test: what any import pays for its inserts and its save.
void insertPlainly(ModelContext& context, const std::vector<ImportedLeadRow>& rows)
{
    for (const ImportedLeadRow& row : rows) {
        auto lead = GeneratedLead::create(row.name, LeadProvider::File, QUuid::createUuid().toString(QUuid::WithoutBraces));
        lead->setEmail(row.email);
        lead->setInstagram(row.instagram);
        lead->setTypeRaw(rawValue(row.type));
        lead->setTags(row.tags);
        lead->setConfidence(100);
        lead->setLeadScore(GeneratedLeads::importScore(row));
        context.insert(lead);
    }
    context.save();
}

template <class Work>
double secondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const std::vector<ImportedLeadRow> rows = fileRows();

    auto ours = storeWithLeads(dir.filePath(QStringLiteral("ours.store")));
    auto plain = storeWithLeads(dir.filePath(QStringLiteral("plain.store")));
    // Both stores' leads are loaded before the clock starts: the screen has them already.
    ours->mainContext().fetch<GeneratedLead>();
    plain->mainContext().fetch<GeneratedLead>();
    GeneratedLeads::ImportResult result;
    const double importSeconds = secondsOf([&] { result = GeneratedLeads::importRows(ours->mainContext(), rows); });
    const double plainSeconds = secondsOf([&] { insertPlainly(plain->mainContext(), rows); });

    std::printf("import of %d rows into %d stored leads: %d added, %d duplicates\n", leadCount, leadCount, result.added,
                result.duplicates);
    std::printf("  GeneratedLeads::importRows        %8.1f ms\n", importSeconds * 1e3);
    std::printf("  insert + save, no test (baseline) %8.1f ms\n", plainSeconds * 1e3);
    std::printf("ratio %.2f (import / baseline; goal: 1.5x or less)\n", importSeconds / plainSeconds);

    // The filter over a store of 100,000 leads, as the table runs it while the user types.
    auto filtered = storeWithLeads(dir.filePath(QStringLiteral("filter.store")));
    ui::GeneratedLeadsModel model(filtered->mainContext());
    std::vector<std::pair<QString, QString>> texts;
    texts.reserve(leadCount);
    for (const auto& lead : filtered->mainContext().fetch<GeneratedLead>())
        texts.emplace_back(lead->name(), lead->email());
    const QString search = QStringLiteral("ИСПОЛНИТЕЛЬ 4");
    int loopMatches = 0;
    double filterBest = 1e9;
    double loopBest = 1e9;
    for (int round = 0; round < filterRounds; ++round) {
        model.setSearch(QString());
        filterBest = std::min(filterBest, secondsOf([&] { model.setSearch(search); }));
        loopBest = std::min(loopBest, secondsOf([&] {
                                loopMatches = 0;
                                for (const auto& [name, email] : texts)
                                    loopMatches += name.contains(search, Qt::CaseInsensitive)
                                        || email.contains(search, Qt::CaseInsensitive);
                            }));
    }
    std::printf("filter \"%s\" over %d leads: %d rows (plain loop: %d)\n", qPrintable(search), leadCount, model.rowCount(),
                loopMatches);
    std::printf("best of %d rounds:\n", filterRounds);
    std::printf("  GeneratedLeadsModel::setSearch    %8.2f ms\n", filterBest * 1e3);
    std::printf("  contains loop (baseline)          %8.2f ms\n", loopBest * 1e3);
    std::printf("ratio %.2f (filter / baseline; goal: 3x or less)\n", filterBest / loopBest);
    return 0;
}
