// Fills a store with 100,000 sales over 5,000 beat titles, then times the analytics screen's
// redraw (every sale read, grouped, ordered and summed, the card and rows set and painted)
// against one plain pass summing the revenue per title over the same records, alternating the
// two in one run. Prints both medians and their ratio; the redraw should stay within three times
// the plain pass.

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/features/Settings/AnalyticsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zd;

namespace {

constexpr int kSales = 100000;
constexpr int kTitles = 5000;
constexpr int kRuns = 9;

void fill(ModelContext& context)
{
    const QString statuses[] = { QStringLiteral("Оплачено"), QStringLiteral("Завершено"), QStringLiteral("Ожидает оплаты"),
                                 QStringLiteral("Возврат") };
    for (int i = 0; i < kSales; ++i) {
        const int title = (i * 7919) % kTitles;
        auto sale = Sale::create(QStringLiteral("Клиент %1").arg(i), QStringLiteral("Бит %1").arg(title, 4, 10, QChar(u'0')),
                                 QStringLiteral("MP3 Lease"), Decimal(29 + i % 300), Decimal(i % 7), Decimal(i % 3 == 0 ? 20 : 0));
        sale->setStatusRaw(statuses[i % 4]);
        context.insert(sale);
    }
    context.save();
}

// The plain baseline: one pass, a hash of running sums, the same money rule written out.
Decimal plainPass(ModelContext& context)
{
    QHash<QString, Decimal> perTitle;
    const QString paid = QStringLiteral("Оплачено");
    const QString completed = QStringLiteral("Завершено");
    for (const auto& sale : context.fetch<Sale>()) {
        Decimal& sum = perTitle[sale->beatTitle()];
        if (sale->statusRaw() == paid || sale->statusRaw() == completed)
            sum += sale->total();
    }
    Decimal total = 0;
    for (const Decimal& sum : std::as_const(perTitle))
        total += sum;
    return total;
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
    QApplication app(argc, argv);
    QTemporaryDir folder;
    auto container = std::make_shared<ModelContainer>(librarySchema(), folder.filePath(QStringLiteral("Bench.store")));
    container->mainContext().setAutosaveEnabled(false);
    fill(container->mainContext());

    ui::AnalyticsView view(container);
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();

    std::vector<double> redraws;
    std::vector<double> passes;
    Decimal checksum = 0;
    QElapsedTimer timer;
    for (int run = 0; run < kRuns; ++run) {
        timer.start();
        view.reload();
        view.repaint();
        redraws.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        checksum += plainPass(container->mainContext());
        passes.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (view.model()->rowCount() != kTitles)
        std::fprintf(stderr, "the screen shows %d rows\n", view.model()->rowCount());

    const double redraw = median(redraws);
    const double pass = median(passes);
    std::printf("analytics redraw, %d sales over %d titles: %8.1f ms (median of %d)\n", kSales, kTitles, redraw, kRuns);
    std::printf("plain pass summing revenue per title:        %8.1f ms (median of %d; checksum %s)\n", pass, kRuns,
                decimalToText(checksum).toStdString().c_str());
    std::printf("redraw / plain pass (target: at most 3)\n");
    std::printf("ratio %.2f\n", redraw / pass);
    return 0;
}
