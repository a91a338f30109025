#include "crm_screen_support.h"

#include "services/CRM/CRMPreferences.h"
#include "services/Leads/LeadFileImportService.h"
#include "platform/FileWork.h"
#include "services/RecordBatches.h"
#include "store/ModelContainer.h"
#include "support/EachTurn.h"
#include "support/FileWorkGate.h"
#include "support/OddFiles.h"
#include "support/Screenshot.h"
#include "support/StalledRead.h"
#include "ui/design/FileChooser.h"
#include "ui/features/CRM/ContactFileImportView.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unistd.h>

using namespace zd;
using namespace zd::ui;

namespace {

class ContactFileImportViewTest : public ::testing::Test {
protected:
    ContactFileImportViewTest() { FileChooser::setShared(&chooser); }
    ~ContactFileImportViewTest() override { FileChooser::setShared(nullptr); }

    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = QDir(f.home.scratch()).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }

    std::unique_ptr<ContactFileImportView> open(ContactKind kind = ContactKind::Artist)
    {
        auto sheet = std::make_unique<ContactFileImportView>(f.store.container(), kind);
        sheet->show();
        QCoreApplication::processEvents();
        return sheet;
    }

    // Presses "Выбрать файл" with the chooser answering `path`.
    static void pick(ContactFileImportView& sheet, const QString& path, ui::ScriptedFileChooser& chooser)
    {
        chooser.answer({path});
        sheet.primaryButton()->click();
        // The file is read in the background; the button comes back with the result.
        QTRY_VERIFY(!sheet.reading());
        QCoreApplication::processEvents();
    }

    std::vector<std::shared_ptr<Contact>> contacts() { return f.store.context().fetch<Contact>(); }

    int savedContacts()
    {
        return f.store.container()
            ->database()
            .execAndGet(("SELECT COUNT(*) FROM " + ModelContainer::tableName(Contact::entityInfo())).toStdString())
            .getInt();
    }

    // A lead file of `count` rows with an e-mail each, `prefix` keeping files apart.
    static QByteArray longFile(int count, const QByteArray& prefix = "mora")
    {
        QByteArray bytes = "name,email\n";
        for (int i = 0; i < count; ++i)
            bytes += "Mora " + QByteArray::number(i) + "," + prefix + QByteArray::number(i) + "@x.io\n";
        return bytes;
    }

    test::CRMScreenFixture f;
    ui::ScriptedFileChooser chooser;
};

} // namespace

TEST_F(ContactFileImportViewTest, AFileOfTheSheetBecomesContactsOfItsKindWithTheCommonGenreAndType)
{
    f.store.add(QStringLiteral("Stored producer"), ContactKind::Producer, QStringLiteral("known@x.io"));
    f.store.context().save();
    const QString path = file(QStringLiteral("leads.csv"),
                              "name,email,instagram\n"
                              "Mora,mora@x.io,https://www.instagram.com/mora\n"
                              "Known,KNOWN@x.io,\n"
                              "Twice,twice@x.io,\n"
                              "Twice again,twice@x.io,\n");
    auto sheet = open(ContactKind::Artist);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Импорт: Артисты"));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Выбрать файл"));
    EXPECT_TRUE(sheet->resultLine()->isHidden());
    EXPECT_EQ(sheet->selectedType(), QStringLiteral("Kiro Vantell"));
    test::pickOption(sheet->typePicker(), 1);
    QTest::keyClicks(sheet->genreField(), QStringLiteral("  Drill  "));

    pick(*sheet, path, chooser);
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("Добавлено: 3. Дубликатов пропущено: 1."));
    EXPECT_TRUE(sheet->resultLine()->isVisible());
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Готово и выйти"));
    ASSERT_EQ(chooser.asked().size(), 1u);

    for (const auto& c : contacts()) {
        if (c->name() == QLatin1String("Stored producer"))
            continue;
        SCOPED_TRACE(c->name().toStdString());
        EXPECT_EQ(c->kind(), ContactKind::Artist);
        EXPECT_EQ(c->genre(), QStringLiteral("Drill"));
        EXPECT_EQ(c->typeRaw(), QStringLiteral("Orrinax"));
        EXPECT_EQ(c->statusRaw(), QStringLiteral("New"));
        EXPECT_EQ(c->leadScore(), c->name() == QLatin1String("Mora") ? 55 : 45);
    }
    EXPECT_FALSE(f.store.context().hasChanges());

    // One sheet imports one file: the button now only closes.
    sheet->primaryButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser.asked().size(), 1u);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(ContactFileImportViewTest, ResultLinesAndButtonsForEachKindOfFile)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* message; // a prefix of the result line
        const char* button;
        int added;
    };
    const Case cases[] = {
        {"every row a duplicate", "email\nknown@x.io\nKNOWN@X.IO\n", "Добавлено: 0. Дубликатов пропущено: 2.", "Готово и выйти", 0},
        {"no e-mail or Instagram column", "name,city\nMora,Berlin\n", "Ошибка: ", "Выбрать файл", 0},
        {"rows with neither channel are left out", "name,email,instagram\nNobody,,\nMora,,https://www.instagram.com/mora\n",
         "Добавлено: 1. Дубликатов пропущено: 0.", "Готово и выйти", 1},
        // An inch mark, a stray NUL byte and the header again, as a joined export holds them.
        {"every row of a file from outside", QByteArray("name;email;notes\nA;a@x.io;12\" vinyl\nB;b@x.io;ok\n\"C\";c@x.io;\0ok\n"
                                                        "name;email;notes\nD;d@x.io;ok\n", 92),
         "Добавлено: 4. Дубликатов пропущено: 0.", "Готово и выйти", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CRMStore local;
        local.add(QStringLiteral("Stored"), ContactKind::Producer, QStringLiteral("known@x.io"));
        local.context().save();
        ContactFileImportView sheet(local.container(), ContactKind::Producer);
        sheet.show();
        const QString path = file(QStringLiteral("case.csv"), c.content);
        pick(sheet, path, chooser);
        EXPECT_TRUE(sheet.resultMessage().startsWith(QString::fromUtf8(c.message))) << sheet.resultMessage().toStdString();
        EXPECT_EQ(sheet.primaryButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(static_cast<int>(local.context().fetch<Contact>().size()), 1 + c.added);
    }
}

TEST_F(ContactFileImportViewTest, WithAnEmptyTypeListContactsGetNoType)
{
    Settings::shared().set(CRMPreferences::customTypes, QStringLiteral("\n  \n"));
    auto sheet = open();
    EXPECT_EQ(sheet->typePicker()->count(), 0);
    EXPECT_EQ(sheet->selectedType(), QStringLiteral("Не определено"));
    pick(*sheet, file(QStringLiteral("one.csv"), "email\none@x.io\n"), chooser);
    ASSERT_EQ(contacts().size(), 1u);
    EXPECT_EQ(contacts()[0]->typeRaw(), QStringLiteral("Не определено"));
    EXPECT_EQ(contacts()[0]->genre(), QString());
}

TEST_F(ContactFileImportViewTest, AFailedSaveIsReportedAndTakesTheImportBackSoARetryImportsTheRows)
{
    const QString path = file(QStringLiteral("leads.csv"), "email\nfirst@x.io\nsecond@x.io\n");
    auto sheet = open();
    {
        test::CRMStore::WriteLock lock(f.store.path());
        pick(*sheet, path, chooser);
    }
    EXPECT_TRUE(sheet->resultMessage().startsWith(QStringLiteral("Ошибка: "))) << sheet->resultMessage().toStdString();
    EXPECT_GT(sheet->resultMessage().size(), QStringLiteral("Ошибка: ").size());
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Выбрать файл"));
    EXPECT_TRUE(contacts().empty());

    pick(*sheet, path, chooser);
    EXPECT_EQ(sheet->resultMessage(), QStringLiteral("Добавлено: 2. Дубликатов пропущено: 0."));
    EXPECT_EQ(contacts().size(), 2u);
}

TEST_F(ContactFileImportViewTest, Screenshot)
{
    auto sheet = open(ContactKind::Producer);
    pick(*sheet, file(QStringLiteral("one.csv"), "email\none@x.io\n"), chooser);
    EXPECT_FALSE(test::saveScreenshot(*sheet, QStringLiteral("crm_contact_import"), sheet->size()).isEmpty());
}

// The file is read off the GUI thread: while the reading is held the sheet goes on, "Выбрать
// файл" is disabled and shows that it runs; let through, the contacts are made. A reading that
// ends after "Отмена" or under another account adds nothing.
TEST_F(ContactFileImportViewTest, TheFileIsReadOffTheGuiThreadWhileTheButtonShowsIt)
{
    const QString path = file(QStringLiteral("leads.csv"), "name,email\nMora,mora@x.io\n");
    QUuid generation = QUuid::createUuid();
    const struct {
        const char* name;
        std::function<void(ContactFileImportView&)> meanwhile;
        bool lands;
    } cases[] = {
        { "read to its end", [](ContactFileImportView&) {}, true },
        { "the sheet cancelled", [](ContactFileImportView& sheet) { sheet.cancelButton()->click(); }, false },
        { "another account", [&generation](ContactFileImportView&) { generation = QUuid::createUuid(); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = contacts().size();
        auto sheet = std::make_unique<ContactFileImportView>(f.store.container(), ContactKind::Artist,
                                                             [&generation] { return generation; });
        sheet->show();
        QPushButton* button = sheet->primaryButton();
        test::FileWorkGate gate;
        chooser.answer({ path });
        button->click();
        ASSERT_TRUE(gate.waitForHeldWork());
        bool sheetWentOn = false;
        QTimer::singleShot(0, sheet.get(), [&sheetWentOn] { sheetWentOn = true; });
        QTRY_VERIFY(sheetWentOn);
        EXPECT_TRUE(sheet->reading());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(button->findChild<QProgressBar*>()->isVisibleTo(sheet.get()));
        c.meanwhile(*sheet);
        gate.open();
        QTRY_VERIFY(!sheet->reading());
        EXPECT_FALSE(gate.ranOnTheGuiThread());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(contacts().size(), before + (c.lands ? 1 : 0));
        EXPECT_EQ(sheet->resultMessage().startsWith(QStringLiteral("Добавлено: ")), c.lands);
    }
}

// A file too large for its contacts to fit in memory is refused before it is read, and the
// result line names the limit. The file is sparse: it takes no room on the disk.
TEST_F(ContactFileImportViewTest, AFileTooLargeForMemoryIsRefusedWithTheLimit)
{
    const QString path = file(QStringLiteral("huge.csv"), "email\none@x.io\n");
    ASSERT_TRUE(QFile::resize(path, LeadFileImportService::maxFileBytes + 1));
    auto sheet = open();
    pick(*sheet, path, chooser);
    EXPECT_EQ(sheet->resultMessage(),
              QStringLiteral("Ошибка: Файл больше 128 МБ: его строки не поместятся в памяти. Разделите файл на части."));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Выбрать файл"));
    EXPECT_TRUE(contacts().empty());
}

// The program's end while the file is still read stops the reading at once: nothing lands.
TEST_F(ContactFileImportViewTest, TheProgramsEndStopsTheReadingOfTheFile)
{
    const QByteArray bytes = longFile(20000);
    auto sheet = open();
    test::FileWorkGate gate(FileWork::Moment::betweenChunks);
    chooser.answer({ file(QStringLiteral("long.csv"), bytes) });
    sheet->primaryButton()->click();
    ASSERT_TRUE(gate.waitForHeldWork(10000)) << "the reader asks whether to stop";
    FileWork::finish();
    QTRY_VERIFY(!sheet->reading());
    EXPECT_EQ(gate.pieces(), 1) << "the rows were never sorted";
    EXPECT_TRUE(contacts().empty());
    EXPECT_FALSE(f.store.context().hasChanges());
}

// A long file's contacts are stored a batch at a time, the window taking its turns between the
// batches. An import whose save fails, or which the program's end stops, after some batches were
// saved takes them all back: nothing of the file stays, and a retry finds no duplicates of it.
TEST_F(ContactFileImportViewTest, ALongFileIsStoredInBatchesAndTakenBackWholeWhenItCannotFinish)
{
    enum class Halfway { nothing, saveFails, programEnds };
    const struct {
        const char* name;
        Halfway halfway;
        QString message;  // empty: none, or an error's prefix
    } cases[] = {
        { "stored whole", Halfway::nothing, QStringLiteral("Добавлено: 1000. Дубликатов пропущено: 0.") },
        { "a save fails halfway", Halfway::saveFails, QStringLiteral("Ошибка: ") },
        { "the program ends halfway", Halfway::programEnds, QString() },
    };
    int prefix = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = longFile(1000, "case" + QByteArray::number(prefix++) + "-");
        const int before = savedContacts();
        auto sheet = open();
        std::optional<test::CRMStore::WriteLock> lock;
        bool halfway = false;
        const test::EachTurn turns([&] {
            if (halfway || !sheet->reading() || savedContacts() == before)
                return;
            halfway = true;
            if (c.halfway == Halfway::saveFails)
                lock.emplace(f.store.path());
            else if (c.halfway == Halfway::programEnds)
                FileWork::finish();
        });
        pick(*sheet, file(QStringLiteral("long.csv"), bytes), chooser);
        lock.reset();
        EXPECT_TRUE(halfway) << "the window had a turn while the contacts were stored";
        EXPECT_TRUE(c.message.isEmpty() ? sheet->resultMessage().isEmpty() : sheet->resultMessage().startsWith(c.message))
            << sheet->resultMessage().toStdString();
        const int added = c.halfway == Halfway::nothing ? 1000 : 0;
        EXPECT_EQ(contacts().size(), size_t(before + added));
        f.store.context().save();
        EXPECT_EQ(savedContacts(), before + added);
    }
}


// "Отмена" while the file is read stops the reading where it is: the reading asks once more and
// goes no further, where it had read, parsed and sorted the whole file before it noticed.
TEST_F(ContactFileImportViewTest, CancelledWhileTheFileIsReadTheReadingStops)
{
    auto sheet = open();
    test::FileWorkGate gate(FileWork::Moment::betweenChunks);
    chooser.answer({ file(QStringLiteral("long.csv"), longFile(20000)) });
    sheet->primaryButton()->click();
    ASSERT_TRUE(gate.waitForHeldWork(10000)) << "the reader asks whether to stop";
    const int askedBefore = gate.asked();
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    gate.open();
    QTRY_VERIFY(!sheet->reading());
    EXPECT_EQ(gate.asked(), askedBefore) << "the reading went on after it heard the stop";
    EXPECT_TRUE(contacts().empty());
    EXPECT_EQ(savedContacts(), 0);
    EXPECT_FALSE(f.store.context().hasChanges());
}

// A file on a drive that stopped answering: its first megabyte came, the next read never comes
// back. Neither "Отмена" nor the program's end waits for the read: the import ends while the read
// is still held, and nothing of the file lands, then or once the read comes back after all.
TEST_F(ContactFileImportViewTest, NeitherCancelNorTheProgramsEndWaitsForAReadThatNeverComesBack)
{
    const struct {
        const char* name;
        std::function<void(ContactFileImportView&)> stop;
    } cases[] = {
        { "\"Отмена\"", [](ContactFileImportView& sheet) { sheet.cancelButton()->click(); } },
        { "the program's end", [](ContactFileImportView&) { FileWork::finish(); } },
    };
    const QString path = file(QStringLiteral("stalled.csv"), longFile(60000));
    ASSERT_GT(QFileInfo(path).size(), 1 << 20) << "the drive serves the first megabyte only";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = open();
        test::StalledRead stall;
        chooser.answer({ path });
        sheet->primaryButton()->click();
        ASSERT_TRUE(stall.waitForStall()) << "the second megabyte is asked for";
        c.stop(*sheet);
        QTRY_VERIFY(!sheet->reading());
        EXPECT_TRUE(stall.holding()) << "the import waited for the read";
        EXPECT_TRUE(sheet->resultMessage().isEmpty());
        ASSERT_TRUE(stall.letGo());
        QCoreApplication::processEvents();
        EXPECT_TRUE(contacts().empty());
        EXPECT_EQ(savedContacts(), 0);
        EXPECT_FALSE(f.store.context().hasChanges());
    }
}

// "Отмена" while the contacts are stored takes back what was stored, a batch at a time with the
// window taking its turns between them (a take-back in one save held the window 1-2 s), and leaves
// the store as it was: the contacts stored before, no contact of the file, no note of a file cut
// short.
TEST_F(ContactFileImportViewTest, CancelledWhileTheContactsAreStoredTheStoreIsLeftAsItWas)
{
    f.store.add(QStringLiteral("Stored"), ContactKind::Producer, QStringLiteral("stored@x.io"));
    f.store.context().save();
    const auto emails = [this] {
        std::set<QString> all;
        for (const auto& contact : contacts())
            all.insert(contact->email());
        return all;
    };
    const std::set<QString> before = emails();
    auto sheet = open();
    int cancelledAt = 0;   // contacts saved when "Отмена" was pressed
    std::vector<int> seen; // contacts saved, as the window saw them afterwards
    const test::EachTurn turns([&] {
        if (!sheet->reading())
            return;
        const int saved = savedContacts();
        if (cancelledAt)
            seen.push_back(saved);
        else if (saved > 1 + 2 * int(RecordBatches::firstBatch)) {
            cancelledAt = saved;
            sheet->cancelButton()->click();
        }
    });
    chooser.answer({ file(QStringLiteral("long.csv"), longFile(20000)) });
    sheet->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->reading(), 60000);
    ASSERT_GT(cancelledAt, 0) << "the window had a turn while the contacts were stored";
    EXPECT_LT(cancelledAt, 20001);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int saved) { return saved > 1 && saved < cancelledAt; }))
        << "the window had a turn while the contacts were taken back";
    EXPECT_EQ(emails(), before);
    EXPECT_EQ(savedContacts(), 1);
    EXPECT_FALSE(f.store.context().hasChanges());
    EXPECT_FALSE(RecordBatches::unfinished(f.store.context()));
    EXPECT_TRUE(sheet->resultMessage().isEmpty());
}

// What the user may pick that is no regular file is refused at once in the result line with what
// it is, and a file that grows past the bound as it is read stops at the bound; nothing is added
// and "Выбрать файл" stays. A file kept behind a link comes in. The program's end while each is
// read waits for none of them.
TEST_F(ContactFileImportViewTest, WhatIsNoRegularFileIsRefusedAtOnceAndAFileBehindALinkComesIn)
{
    const test::Picks picks = test::makePicks(f.home.scratch(), "name,email\nMora,mora@x.io\n");
    const auto cases = test::pickCases(picks, QStringLiteral("Ошибка: "));
    const auto removeAll = [this] {
        for (const auto& contact : contacts())
            f.store.context().remove(contact);
        f.store.context().save();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_FALSE(c.path.isEmpty());
        auto sheet = open();
        {
            // Should the reading wait for a writer after all, one comes, so the test fails, not hangs.
            const test::FifoWriterLater writer(picks.fifo, 5000);
            const test::GrowsWhenRead grows(picks.growing, LeadFileImportService::maxFileBytes + 2);
            chooser.answer({ c.path });
            sheet->primaryButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!sheet->reading(), 10000);
        }
        EXPECT_EQ(sheet->resultMessage(), c.message);
        const bool added = c.path == picks.link;
        EXPECT_EQ(sheet->primaryButton()->text(), added ? QStringLiteral("Готово и выйти") : QStringLiteral("Выбрать файл"));
        EXPECT_EQ(savedContacts(), added ? 1 : 0);
        removeAll();
        ASSERT_EQ(::truncate(QFile::encodeName(picks.growing).constData(), 0), 0);
    }
    // The program's end while each is read: the reading held as it starts and at its first
    // megabyte, the growing file grown meanwhile.
    for (const auto& c : cases) {
        for (const FileWork::Moment moment : { FileWork::Moment::starting, FileWork::Moment::betweenChunks }) {
            SCOPED_TRACE(c.kind);
            SCOPED_TRACE(moment == FileWork::Moment::starting ? "as it starts" : "at its first megabyte");
            auto sheet = open();
            {
                const test::FifoWriterLater writer(picks.fifo, 5000);
                test::FileWorkGate gate(moment);
                chooser.answer({ c.path });
                sheet->primaryButton()->click();
                if (gate.waitForHeldWork(moment == FileWork::Moment::starting ? 30000 : 2000)) {
                    (void)::truncate(QFile::encodeName(picks.growing).constData(), LeadFileImportService::maxFileBytes + 2);
                    FileWork::finish();
                } else {
                    EXPECT_NE(c.path, picks.link) << "the reading asks whether to stop before it reads";
                }
                QTRY_VERIFY_WITH_TIMEOUT(!sheet->reading(), 10000);
            }
            EXPECT_TRUE(sheet->resultMessage().isEmpty() || sheet->resultMessage() == c.message) << sheet->resultMessage().toStdString();
            EXPECT_NE(sheet->resultMessage(), QStringLiteral("Добавлено: 1. Дубликатов пропущено: 0."));
            EXPECT_EQ(savedContacts(), 0);
            ASSERT_EQ(::truncate(QFile::encodeName(picks.growing).constData(), 0), 0);
        }
    }
}
