// The contact list computed a few contacts a turn: whatever the user does while a pass is under
// way, the list it ends with is the one a single pass over the store gives.

#include "crm_screen_support.h"

#include "platform/FileWork.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactFilter.h"
#include "services/Plural.h"
#include "store/ModelContainer.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactTable.h"
#include "ui/features/CRM/ContactsView.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <limits>

using namespace zd;
using namespace zd::ui;

namespace {

constexpr std::size_t contactsPerTurn = 4;

class ContactListPassesTest : public ::testing::Test {
public:
    // 30 artists and 10 producers, their dates out of the store's order (as a sync leaves them),
    // so the listing is sorted too; "ann" is in some names and in some e-mails.
    void SetUp() override
    {
        const char* const names[] = { "Anna", "Mora", "Lil Ann", "Kate", "Hannah" };
        for (int i = 0; i < 40; ++i) {
            const auto kind = i % 4 == 3 ? ContactKind::Producer : ContactKind::Artist;
            const QString email = i % 3 == 0 ? QStringLiteral("joANN.%1@mail.example").arg(i) : QString();
            auto contact = f.store.add(QStringLiteral("%1 %2").arg(QLatin1String(names[i % 5])).arg(i), kind, email);
            contact->setCreatedAt(Timestamp { 1.7e12 + 1000.0 * ((i * 7) % 40) });
            contacts.push_back(contact);
        }
        f.store.context().save();
    }

    std::unique_ptr<ContactsView> open(ContactKind kind)
    {
        auto view = std::make_unique<ContactsView>(f.store.container(), kind);
        view->model().setContactsPerTurn(contactsPerTurn);
        view->resize(1100, 760);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    // The event loop until the pass is over (the deadline only keeps a fault from hanging the run).
    static void settle(const ContactListModel& model)
    {
        QElapsedTimer waited;
        waited.start();
        while (model.computing() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(model.computing());
    }

    static QStringList shownNames(const ContactListModel& model)
    {
        QStringList names;
        for (const Contact* contact : model.contacts())
            names << contact->name();
        return names;
    }

    // The list a single pass over the store gives for the model's filter now.
    QStringList onePass(const ContactFilter& filter)
    {
        QStringList names;
        for (const auto& contact : contactsNewestFirst(f.store.context())) {
            if (filter.matches(*contact))
                names << contact->name();
        }
        return names;
    }

    static void typeLetter(ContactsView& view, char letter) { QTest::keyClick(view.searchField(), letter); }

    test::CRMScreenFixture f;
    std::vector<std::shared_ptr<Contact>> contacts;
};

} // namespace

TEST_F(ContactListPassesTest, AKeystrokeReturnsAfterOneSliceAndTheListFollowsWhenThePassEnds)
{
    auto view = open(ContactKind::Artist);
    ContactListModel& model = view->model();
    const QStringList before = shownNames(model);
    const QString countBefore = view->countLabel()->text();
    const int computed = model.rebuildCount();

    typeLetter(*view, 'n');
    EXPECT_TRUE(model.computing());
    EXPECT_EQ(shownNames(model), before);
    EXPECT_EQ(view->countLabel()->text(), countBefore);

    settle(model);
    const QStringList after = onePass(model.filter());
    EXPECT_EQ(shownNames(model), after);
    EXPECT_LT(after.size(), before.size());
    EXPECT_EQ(model.rebuildCount(), computed + 1);
    EXPECT_TRUE(view->countLabel()->text().startsWith(
        countText(static_cast<int>(after.size()), { QStringLiteral("контакт"), QStringLiteral("контакта"), QStringLiteral("контактов") })));
}

// Each case types "a", does something while that pass is under way, and lets the passes end.
TEST_F(ContactListPassesTest, WhateverHappensMeanwhileTheListIsTheOnePassList)
{
    struct Case {
        const char* what;
        std::function<void(ContactListPassesTest&, std::unique_ptr<ContactsView>&)> meanwhile;
    };
    const Case cases[] = {
        { "the search typed on, letter by letter",
          [](ContactListPassesTest&, std::unique_ptr<ContactsView>& view) {
              for (const char letter : { 'n', 'n' }) {
                  typeLetter(*view, letter);
                  QCoreApplication::processEvents();
              }
          } },
        { "the last letter taken back",
          [](ContactListPassesTest&, std::unique_ptr<ContactsView>& view) {
              QTest::keyClick(view->searchField(), Qt::Key_Backspace);
          } },
        { "a contact renamed into the search",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>&) { t.contacts[1]->setName(QStringLiteral("Zara")); } },
        { "a contact renamed out of it",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>&) { t.contacts[0]->setName(QStringLiteral("Bob")); } },
        { "a matching contact added",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>&) { t.f.store.add(QStringLiteral("Sasha new")); } },
        { "a shown contact deleted",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>&) { t.f.store.context().remove(t.contacts[5]); } },
        { "a contact made the newest",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>&) { t.contacts[7]->setCreatedAt(Timestamp { 1.8e12 }); } },
        { "a producer made an artist",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>&) { t.contacts[3]->setKindRaw(rawValue(ContactKind::Artist)); } },
        { "a status picked",
          [](ContactListPassesTest&, std::unique_ptr<ContactsView>& view) {
              test::pickMenuItem(view->statusMenuButton(), rawValue(LeadStatus::New));
          } },
        { "the filters reset",
          [](ContactListPassesTest&, std::unique_ptr<ContactsView>& view) { view->resetFiltersButton()->click(); } },
        { "the section switched to the producers",
          [](ContactListPassesTest& t, std::unique_ptr<ContactsView>& view) {
              view.reset();
              view = t.open(ContactKind::Producer);
              typeLetter(*view, 'a');
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = open(ContactKind::Artist);
        typeLetter(*view, 'a');
        ASSERT_TRUE(view->model().computing());
        c.meanwhile(*this, view);
        settle(view->model());
        EXPECT_EQ(shownNames(view->model()), onePass(view->model().filter()));
        f.store.context().save();
    }
}

// A store opened from its file has seen no insert: its contacts are read all the same.
TEST_F(ContactListPassesTest, AStoreOpenedFromItsFileIsListed)
{
    auto reopened = std::make_shared<ModelContainer>(librarySchema(), f.store.path());
    ContactListModel model(reopened->mainContext(), ContactKind::Artist);
    EXPECT_EQ(model.contacts().size(), 30u);
}

// Slices made as large as the store while the contacts are read (as the benchmark's one-pass
// baseline does) read the rest whole.
TEST_F(ContactListPassesTest, SlicesGrownWhileReadingReadTheRest)
{
    auto reopened = std::make_shared<ModelContainer>(librarySchema(), f.store.path());
    ContactListModel model(reopened->mainContext(), ContactKind::Artist, nullptr, contactsPerTurn);
    ASSERT_TRUE(model.computing());
    model.setContactsPerTurn(std::numeric_limits<std::size_t>::max());
    settle(model);
    EXPECT_EQ(model.contacts().size(), 30u);
}

TEST_F(ContactListPassesTest, ASelectionChangedMeanwhileKeepsOnlyWhatTheNewListShows)
{
    auto view = open(ContactKind::Artist);
    ContactListModel& model = view->model();
    typeLetter(*view, 'h');
    ASSERT_TRUE(model.computing());
    // Every artist shown before the keystroke is ticked while the list is computed.
    view->selectAllButton()->click();
    model.settleSelection();
    ASSERT_EQ(model.selection().size(), 30);
    settle(model);
    EXPECT_EQ(model.selection(), model.shownIds());
    EXPECT_EQ(shownNames(model), onePass(model.filter()));

    // Ticks kept from before a pass are narrowed by it too.
    typeLetter(*view, 'a');
    settle(model);
    EXPECT_EQ(model.selection(), model.shownIds());
    EXPECT_FALSE(model.selection().isEmpty());
}

TEST_F(ContactListPassesTest, TheViewClosedMidPassStopsItsPass)
{
    auto view = open(ContactKind::Artist);
    typeLetter(*view, 'a');
    ASSERT_TRUE(view->model().computing());
    view.reset();
    for (int turn = 0; turn < 40; ++turn)
        QCoreApplication::processEvents();
    FileWork::finish();
}

// A list whose store went first holds the last references to its contacts: they are freed on
// the file work's threads, not in the window's turn.
TEST(ContactListModelEnd, TheLastReferencesToTheContactsAreLetGoOfElsewhere)
{
    QTemporaryDir folder;
    auto container = std::make_shared<ModelContainer>(librarySchema(), folder.filePath(QStringLiteral("Library.store")));
    container->mainContext().setAutosaveEnabled(false);
    auto contact = Contact::create(QStringLiteral("Anna"), ContactKind::Artist, QString(), QString(), LeadStatus::New);
    container->mainContext().insert(contact);
    const std::weak_ptr<Contact> watched = contact;
    contact.reset();
    auto model = std::make_unique<ContactListModel>(container->mainContext(), ContactKind::Artist);
    ASSERT_EQ(model->contacts().size(), 1u);
    container.reset();
    ASSERT_FALSE(watched.expired());

    // Both of the pool's threads held, so that what the list lets go of waits there.
    QThreadPool& pool = FileWork::pool();
    QSemaphore started;
    QSemaphore go;
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        (void)QtConcurrent::run(&pool, [&started, &go] {
            started.release();
            go.acquire();
        });
    started.acquire(pool.maxThreadCount());
    model.reset();
    EXPECT_FALSE(watched.expired());
    go.release(pool.maxThreadCount());
    pool.waitForDone();
    EXPECT_TRUE(watched.expired());
}

// The table measures its texts a slice of rows a turn: the longest name, in the row after the
// first slice, still widens its column, and a row written meanwhile is measured too.
TEST(ContactTableMeasuring, TextsPastTheFirstSliceAndRowsChangedMeanwhileWidenTheirColumns)
{
    test::CRMScreenFixture f;
    Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
    Settings::shared().set(CRMPreferences::flag(CRMPreferences::Column::Country).key, true);
    const QString longName = QStringLiteral("Алессандро Бартоломео Вандербильт-Кузнецов");
    const QString longCountry = QStringLiteral("Федеративная Демократическая Республика");
    std::shared_ptr<Contact> written;
    for (std::size_t i = 0; i <= ContactTable::rowsPerTurn; ++i) {
        // Newest first: the first one made is the last row.
        auto contact = f.store.add(i == 0 ? longName : QStringLiteral("A%1").arg(i));
        contact->setCreatedAt(Timestamp { 1.7e12 + 1000.0 * double(i) });
        if (i == 1)
            written = contact;
    }
    f.store.context().save();
    ContactsView view(f.store.container(), ContactKind::Artist);
    view.resize(2400, 800);
    view.show();
    ContactTable* table = view.table();
    ASSERT_TRUE(table->isVisible());
    written->setCountry(longCountry);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();

    const QHeaderView* header = table->horizontalHeader();
    EXPECT_GE(header->sectionSize(ContactListModel::NameColumn),
              ContactTableDelegate::wholeWidth(ContactListModel::NameColumn, longName, table->font()));
    EXPECT_GE(header->sectionSize(ContactListModel::CountryColumn),
              ContactTableDelegate::wholeWidth(ContactListModel::CountryColumn, longCountry, table->font()));
}

namespace {

// What the user sees of the ticks once everything settled: the list, the ticked names, the rows
// the table shows selected, and the question a deletion asked.
struct Ticks {
    QStringList shown;
    QStringList ticked;
    QStringList selectedRows;
    QString question;
    friend bool operator==(const Ticks&, const Ticks&) = default;
};

std::ostream& operator<<(std::ostream& out, const Ticks& ticks)
{
    return out << "shown [" << ticks.shown.join(u',').toStdString() << "] ticked [" << ticks.ticked.join(u',').toStdString()
               << "] rows [" << ticks.selectedRows.join(u',').toStdString() << "] question \"" << ticks.question.toStdString() << '"';
}

} // namespace

// "Выбрать всех" ticks the shown contacts a few a turn, and the table shows the ticks a few rows a
// turn: whatever the user does meanwhile, what shows at the end is what one pass each gives.
TEST_F(ContactListPassesTest, WhateverHappensWhileAllAreTickedTheTicksAreTheOnePassOnes)
{
    Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
    struct Case {
        const char* what;
        std::function<void(ContactListPassesTest&, ContactsView&)> meanwhile;
    };
    const auto clickRow = [](ContactsView& view, int row, Qt::KeyboardModifiers modifiers) {
        ContactTable* table = view.table();
        const QRect cell = table->visualRect(table->model()->index(row, ContactListModel::TypeColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    const Case cases[] = {
        { "nothing", [](ContactListPassesTest&, ContactsView&) {} },
        { "a row unticked", [](ContactListPassesTest&, ContactsView& view) {
              view.model().setSelected(view.model().contact(2)->id(), false);
          } },
        { "\"Снять выбор\"", [](ContactListPassesTest&, ContactsView& view) { view.clearSelectionButton()->click(); } },
        { "\"Выбрать всех\" again", [](ContactListPassesTest&, ContactsView& view) { view.selectAllButton()->click(); } },
        { "a letter typed", [](ContactListPassesTest&, ContactsView& view) { typeLetter(view, 'n'); } },
        { "a shown contact deleted in the store",
          [](ContactListPassesTest& t, ContactsView&) { t.f.store.context().remove(t.contacts[4]); } },
        { "\"Удалить выбранных\"", [](ContactListPassesTest&, ContactsView& view) { view.deleteSelectedButton()->click(); } },
        { "a row clicked in the table", [clickRow](ContactListPassesTest&, ContactsView& view) { clickRow(view, 3, {}); } },
        { "a row ctrl-clicked in the table",
          [clickRow](ContactListPassesTest&, ContactsView& view) { clickRow(view, 3, Qt::ControlModifier); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&](std::size_t perTurn) {
            auto view = open(ContactKind::Artist);
            view->model().setContactsPerTurn(perTurn);
            view->table()->setRowsPerTurn(perTurn);
            settle(view->model());
            view->selectAllButton()->click();
            if (perTurn == contactsPerTurn) {
                // A click returns after one slice; the ticks follow.
                EXPECT_TRUE(view->model().collecting());
                EXPECT_TRUE(view->model().selection().isEmpty());
            }
            c.meanwhile(*this, *view);
            // The table shows the ticks over turns of its own once the model's pass ended, however
            // late a busy machine ends it: turns are counted from then.
            for (int idle = 0; idle < 200; ++idle) {
                QCoreApplication::processEvents();
                if (view->model().computing() || view->model().collecting())
                    idle = 0;
            }
            Ticks ticks;
            ticks.shown = shownNames(view->model());
            for (const Contact* contact : view->model().contacts()) {
                if (view->model().isSelected(contact->id()))
                    ticks.ticked << contact->name();
            }
            for (const QModelIndex& row : view->table()->selectionModel()->selectedRows())
                ticks.selectedRows << row.data().toString();
            ticks.selectedRows.sort();
            if (view->deletionQuestion())
                ticks.question = view->deletionQuestion()->text();
            f.store.context().rollback();
            return ticks;
        };
        const Ticks sliced = run(contactsPerTurn);
        const Ticks onePass = run(std::numeric_limits<std::size_t>::max());
        EXPECT_EQ(sliced, onePass);
    }
}
