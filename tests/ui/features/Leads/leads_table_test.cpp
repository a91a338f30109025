#include "leads_support.h"

#include "services/Leads/ArtistDiscovery.h"
#include "services/Leads/GeneratedLeads.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Leads/PublishedContacts.h"
#include "platform/FileWork.h"
#include "services/RecordBatches.h"
#include "support/EachTurn.h"
#include "support/FileWorkGate.h"
#include "support/StalledRead.h"
#include "support/OddFiles.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"
#include "ui/features/Leads/GeneratedLeadsView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUuid>

#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

class LeadsTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileChooser::setShared(&chooser);
    }
    void TearDown() override
    {
        view.reset();
        FileChooser::setShared(nullptr);
    }

    GeneratedLeadsView& open()
    {
        store.context().save();
        view = std::make_unique<GeneratedLeadsView>(store.container());
        view->resize(1400, 600);
        view->show();
        return *view;
    }

    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            names << view->model()->index(row, GeneratedLeadsModel::NameColumn).data().toString();
        return names;
    }

    QString cell(int row, int column) const { return view->model()->index(row, column).data().toString(); }

    std::shared_ptr<Contact> onlyContact()
    {
        const auto contacts = store.context().fetch<Contact>();
        return contacts.size() == 1 ? contacts.front() : nullptr;
    }

    LeadsStore store;
    ScriptedFileChooser chooser;
    std::unique_ptr<GeneratedLeadsView> view;
};

TEST_F(LeadsTableTest, TheSearchIsUsedAsTypedOverNameThenEmailAndHidesBlacklistedLeads)
{
    store.lead(QStringLiteral("Kira Smith"), 90, QStringLiteral("kira@mail.ru"));
    store.lead(QStringLiteral("Smithers"), 80, QStringLiteral("s@mail.ru"));
    store.lead(QStringLiteral("Мария"), 70, QStringLiteral("maria.SMITH@gmail.com"));
    store.lead(QStringLiteral("Hidden Smith"), 99, QStringLiteral("hidden@mail.ru"))->setIsBlacklisted(true);
    open();

    struct Case {
        QString search;
        QStringList shown;
    };
    const Case cases[] = {
        { QString(), { "Kira Smith", "Smithers", "Мария" } },
        { QStringLiteral("smith"), { "Kira Smith", "Smithers", "Мария" } },
        // A leading space is part of the text: only a name with " smith" in it.
        { QStringLiteral(" smith"), { "Kira Smith" } },
        { QStringLiteral("gmail"), { "Мария" } },
        { QStringLiteral("МАРИЯ"), { "Мария" } },
        { QStringLiteral("hidden"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        view->searchField()->setText(c.search);
        EXPECT_EQ(shownNames(), c.shown);
        EXPECT_EQ(view->showsEmptyState(), c.shown.isEmpty());
    }
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Лидов пока нет"));
    EXPECT_EQ(view->emptyState()->message(), QStringLiteral("Запустите поиск во вкладке YouTube."));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Имя или email"));
}

TEST_F(LeadsTableTest, CellsAsShownInScoreOrder)
{
    auto lead = store.lead(QStringLiteral("Low"), 10);
    lead->setFollowers(12345);
    lead->setTypeRaw(QStringLiteral("Рэпер"));
    lead->setActivityScore(66);
    store.lead(QStringLiteral("High"), 90, QStringLiteral("high@mail.ru"));
    open();
    ASSERT_EQ(shownNames(), (QStringList { "High", "Low" }));
    const QStringList low { cell(1, 0), cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 4), cell(1, 5), cell(1, 6), cell(1, 7) };
    EXPECT_EQ(low, (QStringList { "Low", "Рэпер", "YouTube", "66", "10", "12345", "—", "Добавить" }));
    EXPECT_EQ(cell(0, GeneratedLeadsModel::FollowersColumn), QStringLiteral("—"));
    EXPECT_EQ(cell(0, GeneratedLeadsModel::EmailColumn), QStringLiteral("high@mail.ru"));
    EXPECT_EQ(view->model()->index(0, GeneratedLeadsModel::DeleteColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Удалить найденного лида"));
}

TEST_F(LeadsTableTest, EveryLeadBlacklistedShowsTheEmptyStateWhileClearingStillDeletesThem)
{
    store.lead(QStringLiteral("A"))->setIsBlacklisted(true);
    store.lead(QStringLiteral("B"))->setIsBlacklisted(true);
    auto entry = LeadBlacklistEntry::create(LeadProvider::YouTube, QStringLiteral("UC-A"), QStringLiteral("A"));
    store.context().insert(entry);
    open();
    EXPECT_TRUE(view->showsEmptyState());
    ASSERT_TRUE(view->clearButton()->isEnabled());
    view->clearButton()->click();
    LeadsStore::settle();
    EXPECT_TRUE(store.context().fetch<GeneratedLead>().empty());
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_EQ(store.context().fetch<LeadBlacklistEntry>().size(), 1u);
    EXPECT_FALSE(view->clearButton()->isEnabled());
}

TEST_F(LeadsTableTest, TheContactKindFollowsTheLeadType)
{
    const std::pair<QString, ContactKind> cases[] = {
        { "Битмейкер", ContactKind::Producer }, { "Продюсер", ContactKind::Producer }, { "Инженер", ContactKind::Producer },
        { "Лейбл", ContactKind::Artist },       { "Сонграйтер", ContactKind::Artist }, { "Рэпер", ContactKind::Artist },
        { "Певец", ContactKind::Artist },       { "Артист", ContactKind::Artist },     { "Не определено", ContactKind::Artist },
        { "битмейкер", ContactKind::Artist },   { "DJ", ContactKind::Artist },
    };
    for (const auto& [type, kind] : cases) {
        SCOPED_TRACE(type.toStdString());
        auto lead = store.lead(QStringLiteral("Lead ") + type);
        lead->setTypeRaw(type);
        const auto contact = GeneratedLeads::addToCRM(store.context(), *lead);
        EXPECT_EQ(contact->kindRaw(), rawValue(kind));
        EXPECT_EQ(lead->crmContactID(), contact->id());
    }
}

TEST_F(LeadsTableTest, TheHandOverTakesTheEvidenceContactsElseTheBioAndWritesTheNotes)
{
    const QString bio = QStringLiteral("Booking: kira@mail.ru\nhttps://instagram.com/kira");
    const QString page = QStringLiteral("https://www.youtube.com/channel/UC1");

    ArtistEvidence evidence;
    evidence.contacts = std::vector<PublishedContact> {};
    auto radar = store.lead(QStringLiteral("Radar"), 77, QStringLiteral("kira@mail.ru"), QStringLiteral("https://instagram.com/kira"));
    radar->setBio(bio);
    radar->setProfileURL(page);
    radar->setContactSourcesJSON(evidence.encode());
    auto plain = store.lead(QStringLiteral("Plain"), 60);
    plain->setBio(bio);
    plain->setProfileURL(page);
    plain->setProviderRaw(QStringLiteral("Файл"));

    const auto fromRadar = GeneratedLeads::addToCRM(store.context(), *radar);
    EXPECT_EQ(fromRadar->contactChannelsJSON(), QStringLiteral("[]"));
    EXPECT_EQ(fromRadar->instagram(), QStringLiteral("https://instagram.com/kira"));
    EXPECT_EQ(fromRadar->email(), QStringLiteral("kira@mail.ru"));
    EXPECT_EQ(fromRadar->leadScore(), 77);
    EXPECT_EQ(fromRadar->statusRaw(), QStringLiteral("New"));
    EXPECT_EQ(fromRadar->notes(), QStringLiteral("Источник: YouTube\nhttps://www.youtube.com/channel/UC1"));

    const auto fromBio = GeneratedLeads::addToCRM(store.context(), *plain);
    const auto channels = PublishedContacts::decode(fromBio->contactChannelsJSON());
    EXPECT_EQ(channels, PublishedContacts::extract(bio, page));
    ASSERT_FALSE(channels.empty());
    for (const PublishedContact& channel : channels)
        EXPECT_EQ(channel.source, page);
    EXPECT_EQ(fromBio->notes(), QStringLiteral("Источник: Файл\nhttps://www.youtube.com/channel/UC1"));
    EXPECT_FALSE(store.context().hasChanges());
}

TEST_F(LeadsTableTest, TheRowButtonsHandOverAndDeleteAndAHandedOverLeadStaysAdded)
{
    auto first = store.lead(QStringLiteral("First"), 90, QStringLiteral("same@mail.ru"));
    auto second = store.lead(QStringLiteral("Second"), 80, QStringLiteral("same@mail.ru"));
    store.lead(QStringLiteral("Third"), 70);
    open();
    QTableView* table = view->table();
    const QModelIndex crm = view->model()->index(0, GeneratedLeadsModel::CRMColumn);
    // Beside the drawn button nothing happens.
    clickCell(table, crm, table->visualRect(crm).bottomRight() - QPoint(2, 2));
    EXPECT_TRUE(store.context().fetch<Contact>().empty());
    clickCell(table, crm, table->visualRect(crm).topLeft() + QPoint(10, table->visualRect(crm).height() / 2));
    LeadsStore::settle();
    const auto contact = onlyContact();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->name(), QStringLiteral("First"));
    EXPECT_EQ(cell(0, GeneratedLeadsModel::CRMColumn), QStringLiteral("Добавлен"));

    // The contact deleted in the CRM: the lead keeps its badge.
    store.context().remove(contact);
    store.context().save();
    LeadsStore::settle();
    EXPECT_EQ(cell(0, GeneratedLeadsModel::CRMColumn), QStringLiteral("Добавлен"));
    clickCell(table, crm, table->visualRect(crm).topLeft() + QPoint(10, table->visualRect(crm).height() / 2));
    EXPECT_TRUE(store.context().fetch<Contact>().empty());

    // A second lead with the same e-mail makes a contact of its own.
    const QModelIndex secondCRM = view->model()->index(1, GeneratedLeadsModel::CRMColumn);
    clickCell(table, secondCRM, table->visualRect(secondCRM).topLeft() + QPoint(10, table->visualRect(secondCRM).height() / 2));
    LeadsStore::settle();
    ASSERT_TRUE(onlyContact());
    EXPECT_EQ(onlyContact()->email(), QStringLiteral("same@mail.ru"));

    // The trash of the last row deletes that lead only.
    const auto session = store.search(QStringLiteral("drill"));
    store.context().save();
    clickCell(table, view->model()->index(2, GeneratedLeadsModel::DeleteColumn));
    LeadsStore::settle();
    EXPECT_EQ(shownNames(), (QStringList { "First", "Second" }));
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_EQ(store.context().fetch<LeadSearchSession>().size(), 1u);
    EXPECT_EQ(store.context().fetch<Contact>().size(), 1u);
}

TEST_F(LeadsTableTest, ALeadInsertedElsewhereAppearsWithoutAnyAction)
{
    open();
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    store.lead(QStringLiteral("From a run"), 40);
    LeadsStore::settle();
    EXPECT_EQ(shownNames(), QStringList { "From a run" });
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_TRUE(view->clearButton()->isEnabled());
}

// A store of many leads is read again a slice at a time with the window's turns between: the
// table keeps the rows it showed until the last slice and then resets once to every lead by
// score, ties in storage order. A lead stored and a search typed while they are read count.
TEST_F(LeadsTableTest, ManyLeadsAreReadAgainBetweenTheWindowsTurnsAndShownInOneReset)
{
    open();
    const int many = int(GeneratedLeadsModel::leadsPerTurn) + 100;
    for (int i = 0; i < many; ++i)
        store.lead(QStringLiteral("Lead %1").arg(i), (i % 3) * 10);
    int resets = 0;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, view.get(), [&resets] { ++resets; });
    bool announced = false;  // the store said it changed; the table began to read it again
    QObject::connect(&store.context(), &ModelContext::changed, view.get(), [&announced] { announced = true; });
    int oldRowsSeen = -1;
    const test::EachTurn turns([&] {
        if (!announced || resets > 0 || oldRowsSeen >= 0)
            return;
        oldRowsSeen = view->model()->rowCount();
        store.lead(QStringLiteral("Late"), 99);
        view->searchField()->setText(QStringLiteral("late"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(oldRowsSeen >= 0 && !view->model()->rebuilding(), 60000);
    LeadsStore::settle();
    EXPECT_EQ(oldRowsSeen, 0) << "the window had a turn while the leads were read, the table as it was";
    EXPECT_EQ(resets, 2) << "the search's own reset and the new list's";
    EXPECT_EQ(shownNames(), QStringList { "Late" });

    view->searchField()->clear();
    ASSERT_EQ(view->model()->rowCount(), many + 1);
    EXPECT_FALSE(view->showsEmptyState());
    const int highest = many / 3;  // the leads of score 20; those of 10 and of 0 are one more each
    const std::pair<int, QString> expected[] = {
        { 0, "Late" }, { 1, "Lead 2" }, { 2, "Lead 5" }, { highest, QStringLiteral("Lead %1").arg(3 * highest - 1) },
        { highest + 1, "Lead 1" }, { 2 * highest + 2, "Lead 0" }, { many, QStringLiteral("Lead %1").arg(many - 2) },
    };
    for (const auto& [row, name] : expected)
        EXPECT_EQ(cell(row, GeneratedLeadsModel::NameColumn), name) << "row " << row;
}

// A reload of many leads reads them, orders them and lists them over several turns: a lead edited
// on any of them takes its new place, and one deleted on any of them goes, once the reload ends.
TEST_F(LeadsTableTest, LeadsEditedOrDeletedOnAnyTurnOfAReloadAreShownAsTheyAreOnceItEnds)
{
    const int many = int(GeneratedLeadsModel::leadsPerTurn) + 100;
    std::vector<std::shared_ptr<GeneratedLead>> leads;
    for (int i = 0; i < many; ++i)
        leads.push_back(store.lead(QStringLiteral("Lead %1").arg(i), (i % 3) * 10));
    open();
    for (int deletedOn = 1; deletedOn <= 8; deletedOn += 3) {
        SCOPED_TRACE(deletedOn);
        // The store's announcement of the edit below begins a reload; edits go on for its first eight
        // turns (reading, ordering, listing and showing take two turns each, or one).
        int turn = 0;
        QStringList raised;  // highest score first
        QString deleted;
        const test::EachTurn turns([&] {
            if (!view->model()->rebuilding() || turn == 8)
                return;
            ++turn;
            const auto& lead = leads[std::size_t(deletedOn * 100 + turn)];
            if (turn == deletedOn) {
                deleted = lead->name();
                store.context().remove(lead);
                return;
            }
            lead->setLeadScore(1000 * deletedOn + turn);
            raised.prepend(lead->name());
        });
        leads.front()->setLeadScore(leads.front()->leadScore() + 1);
        QTRY_VERIFY_WITH_TIMEOUT(turn == 8 && !view->model()->rebuilding(), 60000);
        LeadsStore::settle();

        const QStringList names = shownNames();
        EXPECT_EQ(names.mid(0, raised.size()), raised);
        EXPECT_FALSE(names.contains(deleted)) << deleted.toStdString();
        EXPECT_EQ(names.size(), many - (deletedOn + 2) / 3);
    }
}

// Imports

class LeadsImportTest : public LeadsTableTest {
protected:
    // The file is read in the background; the button comes back with the alert.
    void waitForTheReading() { QTRY_VERIFY(!view->importing()); }

    QString importFile(const QByteArray& bytes)
    {
        const QString path = store.writeFile(QStringLiteral("leads.csv"), bytes);
        chooser.answer({ path });
        view->importButton()->click();
        waitForTheReading();
        LeadsStore::settle();
        EXPECT_TRUE(view->importAlert());
        if (!view->importAlert())
            return {};
        EXPECT_EQ(view->importAlert()->windowTitle(), QStringLiteral("Импорт лидов"));
        return view->importAlert()->text();
    }

    int savedLeads()
    {
        return store.container()
            ->database()
            .execAndGet(("SELECT COUNT(*) FROM " + ModelContainer::tableName(GeneratedLead::entityInfo())).toStdString())
            .getInt();
    }

    // The note of a file cut short as the file holds it, saved with the last batch.
    std::optional<RecordBatches::Unfinished> storedNote()
    {
        return RecordBatches::Unfinished::decode(store.container()->storedValue(RecordBatches::unfinishedKey).value_or(QByteArray()));
    }

    std::shared_ptr<GeneratedLead> leadNamed(const QString& name)
    {
        for (const auto& lead : store.context().fetch<GeneratedLead>())
            if (lead->name() == name)
                return lead;
        return nullptr;
    }
};

TEST_F(LeadsImportTest, ScoresConfidenceAndWhatAnImportedLeadHolds)
{
    open();
    const QString message = importFile("name,email,instagram,type,tags\n"
                                       "Only Insta,,@only_insta,rapper,trap\n"
                                       "Only Mail,mail@site.ru,,singer,\n"
                                       "Both,both@site.ru,@both,,\n");
    EXPECT_EQ(message, QStringLiteral("Добавлено: 3. Дубликатов пропущено: 0."));
    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_TRUE(chooser.asked().front().request.nameFilters.join(' ').contains(QStringLiteral("*.tsv")));
    const std::pair<QString, qint64> scores[] = { { "Only Insta", 30 }, { "Only Mail", 45 }, { "Both", 55 } };
    for (const auto& [name, score] : scores) {
        SCOPED_TRACE(name.toStdString());
        const auto lead = leadNamed(name);
        ASSERT_TRUE(lead);
        EXPECT_EQ(lead->leadScore(), score);
        EXPECT_EQ(lead->confidence(), 100);
        EXPECT_EQ(lead->providerRaw(), QStringLiteral("Файл"));
        EXPECT_FALSE(QUuid::fromString(lead->externalID()).isNull());
        EXPECT_EQ(lead->contactSourcesJSON(), QStringLiteral("{}"));
    }
    EXPECT_EQ(leadNamed("Only Insta")->typeRaw(), QStringLiteral("Рэпер"));
    EXPECT_EQ(leadNamed("Only Insta")->tags(), QStringLiteral("trap"));
    EXPECT_TRUE(store.context().fetch<LeadSearchSession>().empty());
    EXPECT_FALSE(store.context().hasChanges());

    // "OK" closes the alert and clears its message.
    view->importAlert()->buttons().front()->click();
    LeadsStore::settle();
    EXPECT_TRUE(view->importMessage().isEmpty());
}

TEST_F(LeadsImportTest, DuplicatesAreStoredLeadsIgnoringCaseBlacklistedIncludedButNotRowsOfTheSameFile)
{
    store.lead(QStringLiteral("Stored"), 50, QStringLiteral("Kira@Mail.ru"));
    store.lead(QStringLiteral("Banned"), 50, QStringLiteral("banned@mail.ru"))->setIsBlacklisted(true);
    store.lead(QStringLiteral("Insta"), 50, QString(), QStringLiteral("https://instagram.com/Known"));
    open();
    const QString message = importFile("name,email,instagram\n"
                                       "A,kira@mail.ru,\n"
                                       "B,BANNED@mail.ru,\n"
                                       "C,,https://instagram.com/known\n"
                                       "Twin,twin@mail.ru,\n"
                                       "Twin,twin@mail.ru,\n");
    EXPECT_EQ(message, QStringLiteral("Добавлено: 2. Дубликатов пропущено: 3."));
    int twins = 0;
    for (const auto& lead : store.context().fetch<GeneratedLead>())
        twins += lead->name() == QLatin1String("Twin");
    EXPECT_EQ(twins, 2);
}

// An export joined from two, with an inch mark and a stray NUL byte: every lead arrives, and the
// second header becomes none.
TEST_F(LeadsImportTest, AFileFromOutsideKeepsEveryRow)
{
    open();
    static constexpr char file[] = "name;email;tags\nA;a@x.io;12\" vinyl\nB;b@x.io;ok\n\"C\";c@x.io;\0ok\n"
                                   "name;email;tags\nD;d@x.io;ok\n";
    const QString message = importFile(QByteArray(file, sizeof file - 1));
    EXPECT_EQ(message, QStringLiteral("Добавлено: 4. Дубликатов пропущено: 0."));
    QStringList emails;
    for (const auto& lead : store.context().fetch<GeneratedLead>())
        emails.append(lead->email());
    emails.sort();
    EXPECT_EQ(emails, QStringList({ "a@x.io", "b@x.io", "c@x.io", "d@x.io" }));
    EXPECT_EQ(leadNamed("A")->tags(), QStringLiteral("12\" vinyl"));
    EXPECT_EQ(leadNamed("C")->tags(), QStringLiteral("ok"));
}

TEST_F(LeadsImportTest, FilesThatGiveNothingOrCannotBeRead)
{
    store.lead(QStringLiteral("Kept"), 50, QStringLiteral("kept@mail.ru"));
    open();
    EXPECT_EQ(importFile("name,email,instagram\nA,,\nB,,\n"), QStringLiteral("Добавлено: 0. Дубликатов пропущено: 0."));
    EXPECT_EQ(importFile("name,email\n\xC0\xE1\x98,x@y.ru\n"),
              QStringLiteral("Ошибка импорта: Файл должен быть в UTF-8 или Windows-1251."));
    EXPECT_EQ(store.context().fetch<GeneratedLead>().size(), 1u);
}

TEST_F(LeadsImportTest, AFailedSaveIsReportedAsAnErrorAndTheRowsWaitForTheNextSave)
{
    open();
    {
        LeadsStore::RefusedInserts refused(*store.container(), GeneratedLead::entityInfo());
        const QString message = importFile("name,email\nA,a@mail.ru\nB,b@mail.ru\n");
        EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка импорта: "))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("no space left"))) << message.toStdString();
        EXPECT_EQ(refused.stored(), 0);
        EXPECT_EQ(store.context().fetch<GeneratedLead>().size(), 2u);
        EXPECT_TRUE(store.context().hasChanges());
    }
    store.context().save();
    SQLite::Database& database = store.container()->database();
    EXPECT_EQ(database.execAndGet(("SELECT COUNT(*) FROM " + ModelContainer::tableName(GeneratedLead::entityInfo())).toStdString())
                  .getInt(),
              2);
}

// The lead file is read off the GUI thread: while the reading is held the window goes on and
// "Импорт CSV/TSV" is disabled and shows that it runs; let through, the rows land and the alert
// says so. A reading that ends under another account adds nothing.
TEST_F(LeadsImportTest, TheFileIsReadOffTheGuiThreadWhileTheButtonShowsIt)
{
    QUuid generation = QUuid::createUuid();
    store.context().save();
    view = std::make_unique<GeneratedLeadsView>(store.container(), [&generation] { return generation; });
    view->resize(1400, 600);
    view->show();
    const QString path = store.writeFile(QStringLiteral("leads.csv"), "name,email\nA,a@mail.ru\n");
    QPushButton* button = view->importButton();
    const QString label = button->text();

    for (const bool accountChanged : { false, true }) {
        SCOPED_TRACE(accountChanged ? "the account changed meanwhile" : "the same account");
        test::FileWorkGate gate;
        chooser.answer({ path });
        button->click();
        ASSERT_TRUE(gate.waitForHeldWork());
        bool windowWentOn = false;
        QTimer::singleShot(0, view.get(), [&windowWentOn] { windowWentOn = true; });
        QTRY_VERIFY(windowWentOn);
        EXPECT_TRUE(view->importing());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(button->findChild<QProgressBar*>()->isVisibleTo(view.get()));
        if (accountChanged)
            generation = QUuid::createUuid();
        gate.open();
        QTRY_VERIFY(!view->importing());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), label);
        EXPECT_FALSE(gate.ranOnTheGuiThread());
        if (accountChanged) {
            EXPECT_FALSE(view->importAlert());
        } else {
            ASSERT_TRUE(view->importAlert());
            EXPECT_EQ(view->importAlert()->text(), QStringLiteral("Добавлено: 1. Дубликатов пропущено: 0."));
            view->importAlert()->close();
            LeadsStore::settle();
        }
        EXPECT_EQ(store.context().fetch<GeneratedLead>().size(), 1u);
    }
}

namespace {

// A lead file of `count` rows with an e-mail each ("artist<N>@mail.example").
QByteArray longFile(int count)
{
    QByteArray bytes = "name;email\n";
    for (int i = 0; i < count; ++i)
        bytes += "Артист " + QByteArray::number(i) + ";artist" + QByteArray::number(i) + "@mail.example\n";
    return bytes;
}

} // namespace

// A long file's leads are stored a batch at a time, the window taking its turns between the
// batches, and the table is rebuilt once, when they are all in; the counts are the file's, as
// when they were stored at once.
TEST_F(LeadsImportTest, ALongFileIsStoredInBatchesBetweenTheWindowsTurns)
{
    store.lead(QStringLiteral("Kept"), 50, QStringLiteral("ARTIST7@mail.example"));
    open();
    // The stored lead's own announcement comes first.
    LeadsStore::settle();
    int rebuilt = 0;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, view.get(), [&rebuilt] { ++rebuilt; });
    std::vector<int> seen;  // the leads saved, as the window saw them while the import ran
    const QString path = store.writeFile(QStringLiteral("leads.csv"), longFile(3000));
    const test::EachTurn turns([&] {
        if (!view->importing())
            return;
        const int saved = savedLeads();
        seen.push_back(saved);
        // Each batch's save notes on the disk what of the file landed, in its own transaction.
        if (saved > 1 && saved < 3000) {
            EXPECT_EQ(storedNote(), (RecordBatches::Unfinished { path, saved - 1, 2999 }));
        }
    });
    chooser.answer({ path });
    view->importButton()->click();
    waitForTheReading();
    LeadsStore::settle();
    ASSERT_TRUE(view->importAlert());
    EXPECT_EQ(view->importAlert()->text(), QStringLiteral("Добавлено: 2999. Дубликатов пропущено: 1."));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int saved) { return saved > 1 && saved < 3000; }))
        << "the window had a turn while the leads were stored";
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(view->model()->rowCount(), 3000);
    EXPECT_EQ(savedLeads(), 3000);
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_FALSE(storedNote()) << "the last batch clears the note";
}

// A save that fails after some batches are stored says so; the file's other leads wait in the
// context for its next save, as they did when the file was saved at once.
TEST_F(LeadsImportTest, ASaveThatFailsHalfwayIsReportedAndTheRestWaitForTheNextSave)
{
    open();
    {
        LeadsStore::RefusedInserts refused(*store.container(), GeneratedLead::entityInfo(), int(RecordBatches::firstBatch));
        const QString message = importFile(longFile(1000));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка импорта: "))) << message.toStdString();
        EXPECT_EQ(refused.stored(), int(RecordBatches::firstBatch));
        EXPECT_EQ(store.context().fetch<GeneratedLead>().size(), 1000u);
        EXPECT_TRUE(store.context().hasChanges());
    }
    // Until the rest are saved, the file is noted as cut short with what landed.
    const std::optional<RecordBatches::Unfinished> note = storedNote();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->file.endsWith(QStringLiteral("/leads.csv"))) << note->file.toStdString();
    EXPECT_EQ(note->landed, qint64(RecordBatches::firstBatch));
    EXPECT_EQ(note->records, 1000);
    store.context().save();
    EXPECT_EQ(savedLeads(), 1000);
    EXPECT_FALSE(storedNote());
}

// The program's end stops the storing between two batches and takes back what was saved: a file
// cut short lands nothing, nothing waits unsaved and the import's task ends.
TEST_F(LeadsImportTest, TheProgramsEndStopsTheStoringBetweenBatchesAndLandsNothing)
{
    store.lead(QStringLiteral("Kept"), 50, QStringLiteral("kept@mail.example"));
    open();
    bool ended = false;
    const test::EachTurn turns([&] {
        if (!ended && view->importing() && savedLeads() > 1) {
            ended = true;
            FileWork::finish();
        }
    });
    chooser.answer({ store.writeFile(QStringLiteral("leads.csv"), longFile(3000)) });
    view->importButton()->click();
    QTRY_VERIFY(!view->importing());
    LeadsStore::settle();
    ASSERT_TRUE(ended);
    EXPECT_EQ(savedLeads(), 1);
    ASSERT_EQ(store.context().fetch<GeneratedLead>().size(), 1u);
    EXPECT_EQ(store.context().fetch<GeneratedLead>()[0]->name(), QStringLiteral("Kept"));
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_FALSE(view->importAlert());
    EXPECT_FALSE(storedNote());
}

// A stop late in a long file's storing would take seconds to delete what was saved (a million
// rows, about as long as storing them), so the program's end keeps the leads saved and the note
// of the file cut short that their last batch wrote: the next start tells of it.
TEST_F(LeadsImportTest, TheProgramsEndLateInALongFileKeepsWhatLandedAndTheFileIsNoted)
{
    constexpr int rows = int(2 * RecordBatches::takeBackLimit) + 8192;
    open();
    int savedAtEnd = 0;
    const test::EachTurn turns([&] {
        if (!savedAtEnd && view->importing() && savedLeads() > int(RecordBatches::takeBackLimit)) {
            savedAtEnd = savedLeads();
            FileWork::finish();
        }
    });
    const QString path = store.writeFile(QStringLiteral("leads.csv"), longFile(rows));
    chooser.answer({ path });
    view->importButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!view->importing(), 120000);
    LeadsStore::settle();
    ASSERT_GT(savedAtEnd, 0);
    ASSERT_LT(savedAtEnd, rows);
    EXPECT_EQ(savedLeads(), savedAtEnd);
    EXPECT_EQ(storedNote(), (RecordBatches::Unfinished { path, savedAtEnd, rows }));
    EXPECT_FALSE(store.context().hasChanges()) << "nothing of the file waits for a save";
    EXPECT_EQ(store.context().count<GeneratedLead>(), savedAtEnd);
    EXPECT_FALSE(view->importAlert());
}

// The program's end while the file is still read stops the reading at once (the reader hears it
// every few thousand rows): nothing lands and no alert is left.
TEST_F(LeadsImportTest, TheProgramsEndStopsTheReadingOfTheFile)
{
    open();
    test::FileWorkGate gate(FileWork::Moment::betweenChunks);
    chooser.answer({ store.writeFile(QStringLiteral("leads.csv"), longFile(20000)) });
    view->importButton()->click();
    ASSERT_TRUE(gate.waitForHeldWork(10000)) << "the reader asks whether to stop";
    FileWork::finish();
    QTRY_VERIFY(!view->importing());
    LeadsStore::settle();
    EXPECT_EQ(gate.pieces(), 1) << "the rows were never sorted";
    EXPECT_EQ(savedLeads(), 0);
    EXPECT_TRUE(store.context().fetch<GeneratedLead>().empty());
    EXPECT_FALSE(view->importAlert());
}

// A file on a drive that stopped answering: its first megabyte came, the next read never comes
// back. The program's end does not wait for it: the import ends while the read is held, and no
// lead lands, then or once the read comes back after all.
TEST_F(LeadsImportTest, TheProgramsEndDoesNotWaitForAReadThatNeverComesBack)
{
    open();
    const QString path = store.writeFile(QStringLiteral("stalled.csv"), longFile(60000));
    ASSERT_GT(QFileInfo(path).size(), 1 << 20) << "the drive serves the first megabyte only";
    test::StalledRead stall;
    chooser.answer({ path });
    view->importButton()->click();
    ASSERT_TRUE(stall.waitForStall()) << "the second megabyte is asked for";
    FileWork::finish();
    QTRY_VERIFY(!view->importing());
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    ASSERT_TRUE(stall.letGo());
    LeadsStore::settle();
    EXPECT_EQ(savedLeads(), 0);
    EXPECT_TRUE(store.context().fetch<GeneratedLead>().empty());
    EXPECT_FALSE(view->importAlert());
}

// A file too large for its leads to fit in memory is refused before it is read, and the alert
// names the limit. The file is sparse: it takes no room on the disk.
TEST_F(LeadsImportTest, AFileTooLargeForMemoryIsRefusedWithTheLimit)
{
    open();
    const QString path = store.writeFile(QStringLiteral("huge.csv"), longFile(10));
    ASSERT_TRUE(QFile::resize(path, LeadFileImportService::maxFileBytes + 1));
    chooser.answer({ path });
    view->importButton()->click();
    QTRY_VERIFY(!view->importing());
    ASSERT_TRUE(view->importAlert());
    EXPECT_EQ(view->importAlert()->text(),
              QStringLiteral("Ошибка импорта: Файл больше 128 МБ: его строки не поместятся в памяти. Разделите файл на части."));
    EXPECT_TRUE(store.context().fetch<GeneratedLead>().empty());
}

// What the user may pick that is no regular file is refused at once with what it is, and a file
// that grows past the bound as it is read stops at the bound; nothing lands. A file kept behind a
// link comes in. The program's end while each is read waits for none of them: a link to
// /dev/zero was read without end and a FIFO held the reading, and the program's end, for ever.
TEST_F(LeadsImportTest, WhatIsNoRegularFileIsRefusedAtOnceAndAFileBehindALinkComesIn)
{
    open();
    const QString folder = QFileInfo(store.writeFile(QStringLiteral("first.csv"), "email\n")).absolutePath();
    const test::Picks picks = test::makePicks(folder, "name,email\nA,a@mail.ru\n");
    const auto cases = test::pickCases(picks, QStringLiteral("Ошибка импорта: "));
    const auto pick = [this](const QString& path) {
        chooser.answer({ path });
        view->importButton()->click();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_FALSE(c.path.isEmpty());
        {
            // Should the reading wait for a writer after all, one comes, so the test fails, not hangs.
            const test::FifoWriterLater writer(picks.fifo, 5000);
            const test::GrowsWhenRead grows(picks.growing, LeadFileImportService::maxFileBytes + 2);
            pick(c.path);
            QTRY_VERIFY_WITH_TIMEOUT(!view->importing(), 10000);
            LeadsStore::settle();
        }
        ASSERT_TRUE(view->importAlert());
        EXPECT_EQ(view->importAlert()->text(), c.message);
        view->importAlert()->close();
        LeadsStore::settle();
        EXPECT_EQ(savedLeads(), c.path == picks.link ? 1 : 0);
        view->clearResults();
        ASSERT_EQ(::truncate(QFile::encodeName(picks.growing).constData(), 0), 0);
    }
    // The program's end while each is read: the reading held as it starts and at its first
    // megabyte, the growing file grown meanwhile.
    for (const auto& c : cases) {
        for (const FileWork::Moment moment : { FileWork::Moment::starting, FileWork::Moment::betweenChunks }) {
            SCOPED_TRACE(c.kind);
            SCOPED_TRACE(moment == FileWork::Moment::starting ? "as it starts" : "at its first megabyte");
            {
                const test::FifoWriterLater writer(picks.fifo, 5000);
                test::FileWorkGate gate(moment);
                pick(c.path);
                if (gate.waitForHeldWork(moment == FileWork::Moment::starting ? 30000 : 2000)) {
                    (void)::truncate(QFile::encodeName(picks.growing).constData(), LeadFileImportService::maxFileBytes + 2);
                    FileWork::finish();
                } else {
                    EXPECT_NE(c.path, picks.link) << "the reading asks whether to stop before it reads";
                }
                QTRY_VERIFY_WITH_TIMEOUT(!view->importing(), 10000);
                LeadsStore::settle();
            }
            if (view->importAlert()) {
                EXPECT_EQ(view->importAlert()->text(), c.message);
                EXPECT_NE(c.path, picks.link);
                view->importAlert()->close();
                LeadsStore::settle();
            }
            EXPECT_EQ(savedLeads(), 0);
            ASSERT_EQ(::truncate(QFile::encodeName(picks.growing).constData(), 0), 0);
        }
    }
}

TEST_F(LeadsImportTest, ACancelledPickerImportsNothing)
{
    open();
    chooser.cancelNext();
    view->importButton()->click();
    LeadsStore::settle();
    EXPECT_FALSE(view->importAlert());
    EXPECT_TRUE(store.context().fetch<GeneratedLead>().empty());
}

} // namespace
