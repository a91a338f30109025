#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zd {

class ModelContainer;
class ModelContext;
class NotificationCenter;
class ProducerTask;

// The planner's reminders: the open tasks of the signed-in account's store as notification
// requests of the centre, the 60 earliest due first. It runs when it is told (the sign-in gate,
// a saved task) and never on a timer of its own; it is the only part of the system that adds
// requests. Main thread only.
class ReminderService : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumPending = 60;
    // How far back a clock may be set and still find a shown reminder remembered: the centre keeps
    // a shown reminder this long after its task fell due.
    static constexpr double clockSetBackMs = 24 * 3600 * 1000.0;
    static inline const QString defaultBody = QStringLiteral("Приближается срок задачи.");

    // The signed-in account's store: null while no one is signed in or the store is not open.
    // The account is asked at each use, since a sign-in or sign-out may come between two runs.
    using StoreSource = std::function<std::shared_ptr<ModelContainer>()>;

    // The application's service, over the shared notification centre; the shared account hands it
    // its store when that account is made.
    static ReminderService& shared();

    // A null source reads as no one signed in; a null centre is the shared one, looked up at each use.
    explicit ReminderService(StoreSource signedInStore = {}, NotificationCenter* center = nullptr,
                             QObject* parent = nullptr);
    void setSignedInStore(StoreSource signedInStore);

    // "crm.<task id>.<due time in whole seconds since 1970>.<reminder minutes>".
    static QString identifier(const ProducerTask& task);
    // The due time less the reminder minutes, in milliseconds since 1970 (floating point, so that
    // no minutes from another device can overflow it).
    static double fireTime(const ProducerTask& task);
    // The notification's text: the notes as stored, or the default text when they are empty.
    static QString body(const ProducerTask& task);

    // Rebuilds the pending requests from the tasks: adds what is new or changed, removes what is no
    // longer a reminder. A reminder whose time has passed is added only when neither this service
    // nor the centre (across restarts) has shown it, and one the centre has shown is never added
    // again, even when a clock set back puts its time ahead. Without a signed-in store it changes
    // nothing.
    // Returns at once while another run is under way. Never fails: a failed add is tried again by
    // the next run. A run that resumes after cancelAll() or under another store changes nothing more.
    QCoro::Task<> update();
    // Removes every pending request of the application and forgets what was scheduled; a run
    // under way stops at its next step.
    void cancelAll();

    bool updating() const { return updating_; }
    // Identifier to fire time (ms since 1970) of every request this service added since it was
    // made or since the last cancelAll().
    const QHash<QString, double>& scheduled() const { return scheduled_; }

    NotificationCenter& center() const;

private:
    struct Candidate;

    // The earliest-due open tasks with a reminder, at most `limit` of them, as they are now.
    static std::vector<Candidate> pickCandidates(ModelContext& context, int limit);
    // The identifiers of the open tasks with a reminder that fell due within clockSetBackMs.
    static QSet<QString> latelyDue(ModelContext& context);
    std::shared_ptr<ModelContainer> signedInStore() const;
    QCoro::Task<> rebuild();

    StoreSource signedInStore_;
    NotificationCenter* center_;
    bool updating_ = false;
    QHash<QString, double> scheduled_;
    quint64 generation_ = 0;
};

} // namespace zd
