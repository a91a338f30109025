/*
 * Kills a process in the middle of saving and checks that each save it reported is in the store.
 * The parent test starts this same binary again, filtered to the writer test, and reads its
 * progress from a pipe. After the kill it checks the database with SQLite first and then opens it
 * through ModelContainer to count records.
 */
#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace zd;

namespace {

// Both the switch and the argument: its value is the store path, and an ordinary run, where it is
// unset, skips the writer.
const char* const kChildVariable = "ZD_STORE_CRASH_CHILD";
constexpr int kContactsPerSave = 5;

// Runs only as the child of KilledWriterLosesNoReturnedSave: saves until it is killed and reports
// each save that returned on stdout.
TEST(StoreCrash, WriterChild)
{
    const QString path = qEnvironmentVariable(kChildVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    ModelContainer container(librarySchema(), path);
    ModelContext& context = container.mainContext();
    // With autosave off, only the save() below commits, so contacts reach the file five at a time.
    context.setAutosaveEnabled(false);
    for (int round = 0; round < 1000000; ++round) {
        for (int k = 0; k < kContactsPerSave; ++k) {
            auto contact = Contact::create(QStringLiteral("%1-%2").arg(round).arg(k), ContactKind::Artist, {}, {}, LeadStatus::New);
            context.insert(contact);
            LeadComment::create(QString(200, QChar(u'ж')), contact);
        }
        context.save();
        std::printf("saved %d\n", round);
        // Stdout is a pipe here and so buffered in blocks; unflushed, the line could stay in the
        // child and be lost with it. Printing after save() means a reported round has returned.
        std::fflush(stdout);
    }
}

TEST(StoreCrash, KilledWriterLosesNoReturnedSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Crash.store"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=StoreCrash.WriterChild") });
    ASSERT_TRUE(child.waitForStarted(10000));

    int lastReturned = -1;
    QByteArray pending;
    // Ends once round 400 or later is reported, or after 20 seconds without output.
    while (lastReturned < 400 && child.waitForReadyRead(20000)) {
        // A read may end in the middle of a line, so the rest waits here for the next one.
        pending += child.readAllStandardOutput();
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            // GoogleTest writes its own lines to the same stream; they are passed over.
            if (line.startsWith("saved "))
                lastReturned = line.mid(6).toInt();
        }
    }
    child.kill(); // SIGKILL: no destructor, no checkpoint, no close
    child.waitForFinished(10000);
    ASSERT_GE(lastReturned, 0) << "the writer never reported a save";

    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getColumn(0).getString(), "ok");

    ModelContainer reopened(librarySchema(), path);
    const auto contacts = reopened.mainContext().fetch<Contact>();
    // Rounds count from 0, so a last report of 400 means at least 401 * 5 = 2005 contacts. There
    // may be more, from saves whose report was not read before the kill.
    EXPECT_GE(static_cast<int>(contacts.size()), (lastReturned + 1) * kContactsPerSave);
    EXPECT_EQ(static_cast<int>(contacts.size()) % kContactsPerSave, 0) << "a save was half written";
    EXPECT_EQ(reopened.mainContext().fetch<LeadComment>().size(), contacts.size());
}

} // namespace
