#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

namespace zd {

// The planner's reminders. (Placeholder: only what sign-out and the session loop need.)
class ReminderService : public QObject {
    Q_OBJECT
public:
    static ReminderService& shared();
    // Reminder identifier -> fire time, for the reminders this run of the process scheduled.
    const QHash<QString, QDateTime>& scheduled() const { return scheduled_; }
    // Removes every pending reminder of the application and forgets what was scheduled.
    void cancelAll();
    // Rebuilds the scheduled reminders; does nothing until the planner exists.
    void update();

private:
    QHash<QString, QDateTime> scheduled_;
};

} // namespace zd
