#include "services/ApplicationNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace zd::ApplicationNetwork {

namespace {

struct Made {
    std::vector<QPointer<QNetworkAccessManager>> managers;
    bool endAwaited = false;
};

Made& made()
{
    static Made all;
    return all;
}

QList<QPointer<QNetworkReply>> running(const QNetworkAccessManager& manager)
{
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>()) {
        if (!reply->isFinished())
            replies.append(reply);
    }
    return replies;
}

// Whatever awaits a reply hears now that it ended. What it does in answer may start another
// reply on the same manager: that one is aborted too.
void abortRunning(const QPointer<QNetworkAccessManager>& manager)
{
    while (manager) {
        const QList<QPointer<QNetworkReply>> replies = running(*manager);
        if (replies.isEmpty())
            return;
        for (const QPointer<QNetworkReply>& reply : replies) {
            if (reply)
                reply->abort();
        }
    }
}

// Runs among the application's post routines, the last moment its threads still get events.
void endAll()
{
    made().endAwaited = false;
    while (!made().managers.empty()) {
        const QPointer<QNetworkAccessManager> manager = made().managers.back();
        made().managers.pop_back();
        abortRunning(manager);
        delete manager.data();
    }
}

} // namespace

QNetworkAccessManager* make(QObject* owner)
{
    Made& all = made();
    std::erase_if(all.managers, [](const QPointer<QNetworkAccessManager>& manager) { return manager.isNull(); });
    if (!all.endAwaited) {
        qAddPostRoutine(endAll);
        all.endAwaited = true;
    }
    auto* manager = new QNetworkAccessManager(owner);
    all.managers.emplace_back(manager);
    return manager;
}

} // namespace zd::ApplicationNetwork
