// Shows 5,000 sale proofs in VerifiedSalesView (its model, card delegate and list, laid out and
// painted) and, alternating with it in the same run, the same 5,000 titles in a plain QListView
// over a QStringListModel: the floor any list of that length pays. Prints both medians and the
// ratio. Goal: the proofs within 3x of the plain list.

#include "platform/SecureCredentialStore.h"
#include "services/Cloud/CloudAccount.h"
#include "ui/features/Community/VerifiedSalesList.h"
#include "ui/features/Community/VerifiedSalesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int proofCount = 5'000;
constexpr int rounds = 11;

class NoCredentials : public zd::CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(zd::APICredential) override { co_return std::nullopt; }
    QCoro::Task<> save(QString, zd::APICredential) override { co_return; }
    QCoro::Task<> remove(zd::APICredential) override { co_return; }
};

std::vector<zd::VerifiedSaleItem> makeProofs()
{
    std::vector<zd::VerifiedSaleItem> out;
    out.reserve(proofCount);
    const QStringList statuses = { "pending", "approved", "rejected" };
    for (int i = 0; i < proofCount; ++i) {
        zd::VerifiedSaleItem item;
        item.id = QStringLiteral("sale-%1").arg(i);
        item.title = QStringLiteral("Бит номер %1").arg(i);
        item.evidence = QStringLiteral("https://store.example.com/orders/%1 — лицензия, оплата подтверждена").arg(i);
        item.status = statuses[i % statuses.size()];
        item.name = QStringLiteral("Продюсер %1").arg(i % 300);
        item.soldAt = 1.7e12 + i;
        out.push_back(item);
    }
    return out;
}

template <class Work>
double secondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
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
    QApplication application(argc, argv);

    // No server address: the view's own load ends at once, and only the list is timed.
    NoCredentials credentials;
    zd::CloudAccount::Environment environment;
    environment.baseUrl = QString();
    environment.credentials = &credentials;
    zd::CloudAccount account(environment);
    zd::ui::VerifiedSalesView view(account);
    view.resize(900, 1200);
    view.show();
    auto* model = static_cast<zd::ui::VerifiedSalesModel*>(view.list()->model());
    // Both lists paint the same screenful.
    view.list()->setFixedHeight(640);

    QListView plain;
    QStringListModel titles;
    plain.setModel(&titles);
    plain.resize(900, 640);
    plain.show();

    const std::vector<zd::VerifiedSaleItem> proofs = makeProofs();
    QStringList plainTitles;
    for (const zd::VerifiedSaleItem& item : proofs)
        plainTitles << item.title;
    QApplication::processEvents();

    std::vector<double> ours;
    std::vector<double> floor;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(secondsOf([&] {
            model->setSales({});
            model->setSales(proofs);
            view.list()->doItemsLayout();
            view.list()->viewport()->grab();
        }));
        floor.push_back(secondsOf([&] {
            titles.setStringList({});
            titles.setStringList(plainTitles);
            plain.doItemsLayout();
            plain.viewport()->grab();
        }));
    }
    if (view.list()->model()->rowCount() != proofCount || titles.rowCount() != proofCount) {
        std::fprintf(stderr, "shown %d proofs and %d titles, expected %d\n", view.list()->model()->rowCount(),
                     titles.rowCount(), proofCount);
        return 1;
    }
    const double mine = median(ours);
    const double baseline = median(floor);
    std::printf("proofs: %d\n", proofCount);
    std::printf("VerifiedSalesView list:        %.1f ms\n", mine * 1000);
    std::printf("plain QListView of the titles: %.1f ms\n", baseline * 1000);
    std::printf("ratio %.2f\n", mine / baseline);
    return 0;
}
