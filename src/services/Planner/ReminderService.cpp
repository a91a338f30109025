#include "services/Planner/ReminderService.h"

#include "models/Models.h"
#include "platform/NotificationCenter.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zd {

struct ReminderService::Candidate {
    QString identifier;
    QString title;
    QString body;
    double fireTime = 0;
};

namespace {

double currentTime()
{
    return Timestamp::now().msSince1970;
}

struct Due {
    double dueDate;
    size_t index;
    bool operator<(const Due& other) const
    {
        return dueDate != other.dueDate ? dueDate < other.dueDate : index < other.index;
    }
};

// The identifiers of the requests that are not kept, in their order.
QStringList outside(const std::vector<NotificationRequest>& requests, const QSet<QString>& keep)
{
    QStringList out;
    for (const NotificationRequest& request : requests) {
        if (!keep.contains(request.identifier))
            out << request.identifier;
    }
    return out;
}

} // namespace

ReminderService& ReminderService::shared()
{
    static ReminderService instance;
    return instance;
}

ReminderService::ReminderService(StoreSource signedInStore, NotificationCenter* center, QObject* parent)
    : QObject(parent)
    , signedInStore_(std::move(signedInStore))
    , center_(center)
{
}

void ReminderService::setSignedInStore(StoreSource signedInStore)
{
    signedInStore_ = std::move(signedInStore);
}

std::shared_ptr<ModelContainer> ReminderService::signedInStore() const
{
    return signedInStore_ ? signedInStore_() : nullptr;
}

NotificationCenter& ReminderService::center() const
{
    return center_ ? *center_ : NotificationCenter::shared();
}

QString ReminderService::identifier(const ProducerTask& task)
{
    // Whole seconds printed from the truncated floating-point value: a due date from another
    // device may lie beyond what an integer holds.
    const double seconds = std::trunc(task.dueDate().msSince1970 / 1000.0);
    return QStringLiteral("crm.%1.%2.%3")
        .arg(uuidText(task.id()), QString::number(seconds, 'f', 0), QString::number(task.reminderMinutes()));
}

double ReminderService::fireTime(const ProducerTask& task)
{
    return task.dueDate().msSince1970 - static_cast<double>(task.reminderMinutes()) * 60000.0;
}

QString ReminderService::body(const ProducerTask& task)
{
    const QString notes = task.notes();
    return notes.isEmpty() ? defaultBody : notes;
}

void ReminderService::cancelAll()
{
    ++generation_;
    center().removeAllPending();
    scheduled_.clear();
}

QCoro::Task<> ReminderService::update()
{
    if (updating_)
        co_return;
    updating_ = true;
    try {
        co_await rebuild();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

QCoro::Task<> ReminderService::rebuild()
{
    // Started with the first run, also without a session: the centre shows what fell due while
    // the application was closed and keeps the rest aimed.
    NotificationCenter& centre = center();
    // Without a signed-in store there is nothing to judge the reminders by (no server, an expired
    // session): they stay as they are until a store says otherwise. A sign-out removes them itself.
    const std::shared_ptr<ModelContainer> container = signedInStore();
    if (!container)
        co_return;
    std::vector<Candidate> candidates;
    QSet<QString> lately;
    try {
        candidates = pickCandidates(container->mainContext(), maximumPending);
        lately = latelyDue(container->mainContext());
    } catch (const std::exception&) {
        // A store that cannot be read leaves the pending requests as they are.
        co_return;
    }

    // After each wait: a sign-out (cancelAll) or another store since the start ends the run
    // without a further change, so a signed-out account's tasks never come back.
    const quint64 generation = generation_;
    const ModelContainer* store = container.get();
    const auto stillCurrent = [this, generation, store] {
        return generation_ == generation && signedInStore().get() == store;
    };

    const std::vector<NotificationRequest> snapshot = co_await centre.pendingRequests();
    if (!stillCurrent())
        co_return;
    QHash<QString, const NotificationRequest*> pending;
    for (const NotificationRequest& request : snapshot)
        pending.insert(request.identifier, &request);

    QSet<QString> keep;
    for (const Candidate& candidate : candidates) {
        keep.insert(candidate.identifier);
        // Shown already, as the centre remembers across restarts, or by this process. What the
        // centre has shown stays shown even where its time lies ahead again: a clock set back
        // after it was shown must not bring it a second time.
        if (centre.wasDelivered(candidate.identifier)
            || (candidate.fireTime <= currentTime() && scheduled_.contains(candidate.identifier)))
            continue;
        if (const NotificationRequest* same = pending.value(candidate.identifier);
            same && same->title == candidate.title && same->body == candidate.body)
            continue;
        const double interval = std::max(1.0, (candidate.fireTime - currentTime()) / 1000.0);
        bool added = true;
        try {
            co_await centre.add(candidate.identifier, candidate.title, candidate.body, interval);
        } catch (const NotificationError&) {
            // Not recorded, so the next run tries again.
            added = false;
        }
        if (!stillCurrent())
            co_return;
        if (added)
            scheduled_.insert(candidate.identifier, candidate.fireTime);
    }

    centre.removePending(outside(snapshot, keep));
    // A shown reminder matters only while it could be added again: while its task asks for it, or
    // fell due so lately that a clock set back could make it ask again. The rest is forgotten, so
    // the centre's file stays about as small as the pending list.
    centre.removeDelivered(outside(centre.delivered(), keep + lately));
}

QSet<QString> ReminderService::latelyDue(ModelContext& context)
{
    const double now = currentTime();
    QSet<QString> identifiers;
    for (const auto& task : context.fetch<ProducerTask>()) {
        const double due = task->dueDate().msSince1970;
        if (!task->isCompleted() && task->reminderMinutes() >= 0 && due <= now && due > now - clockSetBackMs)
            identifiers.insert(identifier(*task));
    }
    return identifiers;
}

std::vector<ReminderService::Candidate> ReminderService::pickCandidates(ModelContext& context, int limit)
{
    const std::vector<std::shared_ptr<ProducerTask>> tasks = context.fetch<ProducerTask>();
    std::vector<Due> open;
    for (size_t index = 0; index < tasks.size(); ++index) {
        const ProducerTask& task = *tasks[index];
        if (task.isCompleted() || task.reminderMinutes() < 0)
            continue;
        const double due = task.dueDate().msSince1970;
        if (due > currentTime())
            open.push_back({ due, index });
    }
    const auto taken = open.begin() + std::min<std::ptrdiff_t>(limit, std::ssize(open));
    std::partial_sort(open.begin(), taken, open.end());

    std::vector<Candidate> candidates;
    for (auto it = open.begin(); it != taken; ++it) {
        const ProducerTask& task = *tasks[it->index];
        candidates.push_back({ identifier(task), task.title(), body(task), fireTime(task) });
    }
    return candidates;
}

} // namespace zd
