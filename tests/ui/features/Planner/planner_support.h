#pragma once

#include "support/AccountProbe.h"
#include "support/TemporaryHome.h"

#include "models/Models.h"
#include "platform/NotificationCenter.h"
#include "services/Cloud/SignedInStore.h"
#include "services/Planner/ReminderService.h"
#include "store/ModelContext.h"
#include "ui/features/Planner/TaskEditor.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zd::test {

// A signed-in account's store and reminders of the test's own; what follows a save is recorded
// instead of run, unless a test runs it.
class PlannerTest : public ::testing::Test {
protected:
    PlannerTest() { CloudAccountTestProbe::signIn(account, store); }

    ui::TaskEditor::Environment environment()
    {
        ui::TaskEditor::Environment made;
        made.store = store;
        made.account = &account;
        made.reminders = &reminders;
        made.followUp = [this](bool withReminder) -> QCoro::Task<> {
            followUps.push_back(withReminder);
            co_return;
        };
        return made;
    }

    ModelContext& context() { return store->mainContext(); }

    std::shared_ptr<ProducerTask> addTask(const QString& title, const Timestamp& due, bool completed = false)
    {
        auto task = ProducerTask::create(title, due);
        task->setIsCompleted(completed);
        context().insert(task);
        context().save();
        return task;
    }

    std::shared_ptr<Contact> addContact(const QString& name)
    {
        auto contact = Contact::create(name, ContactKind::Artist, {}, {}, LeadStatus::New);
        context().insert(contact);
        context().save();
        return contact;
    }

    std::vector<std::shared_ptr<ProducerTask>> tasks() { return context().fetch<ProducerTask>(); }

    // Another connection takes the store's write lock and keeps it until released, so that every
    // save of the screen fails the way a busy store fails.
    class WriteLock {
    public:
        explicit WriteLock(const QString& path)
            : database_(path.toStdString(), SQLite::OPEN_READWRITE)
        {
            database_.exec("BEGIN IMMEDIATE");
        }
        ~WriteLock() { release(); }
        void release()
        {
            if (held_)
                database_.exec("ROLLBACK");
            held_ = false;
        }

    private:
        SQLite::Database database_;
        bool held_ = true;
    };

    TemporaryHome home;
    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> store = openAccountStore(dir.path());
    CloudAccount account { CloudAccount::Environment {} };
    NotificationCenter center { dir.filePath(QStringLiteral("PendingNotifications.json")) };
    ReminderService reminders { signedInStore(account), &center };
    std::vector<bool> followUps;
};

} // namespace zd::test
