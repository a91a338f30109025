/*
 * Drives the contacts screen of the CRM through its real widgets and checks what its list, menus,
 * buttons and dialogs then hold. A test fills a store through the fixture, opens a view over it,
 * and acts by typed text, clicks or writes to the shared Settings. Results are read back mostly
 * from the view's ContactListModel, which the cards and the table both present, so one list and
 * one selection serve the two layouts. Deletion runs partly outside the calling code: a test
 * confirms the question, waits for the work to settle, and only then looks at the store and the
 * snapshot files.
 */
#include "crm_screen_support.h"

#include "core/StorageRoot.h"
#include "services/CRM/CRMPreferences.h"
#include "support/CardGrids.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/EmptyState.h"
#include "ui/features/CRM/CRMDisplaySettingsView.h"
#include "ui/features/CRM/ContactCards.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactTable.h"
#include "ui/features/CRM/ContactsView.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

// Holds the store and the helpers the tests share. Views are locals of a test body, so they are
// destroyed before the store they were opened over.
class ContactsViewTest : public ::testing::Test {
protected:
    std::shared_ptr<Contact> add(const QString& name, ContactKind kind = ContactKind::Artist, const QString& email = {},
                                 const QString& instagram = {})
    {
        // Each one a second newer than the last, so the list's order is known.
        auto contact = f.store.add(name, kind, email, instagram);
        // The counter is raised before use: the first contact gets 1.7e12 + 1000, the second
        // 1.7e12 + 2000. The screen lists the newest first, so contacts added as A, B, C stand as
        // C, B, A, and row numbers in the tests below count on that.
        contact->setCreatedAt(Timestamp{1.7e12 + 1000.0 * ++added_});
        return contact;
    }

    // The screen over what the store holds now, shown at a size that fits two columns of cards.
    std::unique_ptr<ContactsView> open(ContactKind kind = ContactKind::Artist)
    {
        // Saving first puts the added contacts into the store itself, so a rollback later in a
        // test goes back to a state that still has them, and hasChanges() afterwards speaks only
        // of what the screen did.
        f.store.context().save();
        auto view = std::make_unique<ContactsView>(f.store.container(), kind);
        view->resize(1100, 760);
        view->show();
        // Showing and resizing post events; running them here means that visibility and item
        // rectangles can be read as soon as the view is returned.
        QCoreApplication::processEvents();
        return view;
    }

    // Read from the model in row order, not from painted text, so a comparison with a list checks
    // the sorting as well as the filtering.
    static QStringList shownNames(const ContactsView& view)
    {
        QStringList out;
        for (const auto& c : view.model().contacts())
            out << c->name();
        return out;
    }

    // Gives a null string when the shown content is the cards or the table, so comparing with an
    // expected title also fails if no empty state is up.
    static QString emptyTitle(const ContactsView& view)
    {
        auto* empty = qobject_cast<EmptyState*>(view.shownContent());
        return empty ? empty->title() : QString();
    }

    // The event loop until a confirmed deletion is over: its snapshot is taken on the file work's
    // threads (the deadline only keeps a fault from hanging the run).
    static void settleDeletion(const ContactsView& view)
    {
        // Events are run in slices of at most 10 ms, because the screen can only learn that the
        // background work is over through this thread's event loop. After 20 seconds the loop
        // gives up and the assertion reports it.
        QElapsedTimer waited;
        waited.start();
        while (view.deleting() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A fatal assertion needs a function returning void, and leaves only this helper: the
        // calling test carries on with its own checks.
        ASSERT_FALSE(view.deleting());
        // One more pass delivers what the end of the deletion may have queued, such as updates to
        // the list, before the caller compares anything.
        QCoreApplication::processEvents();
    }

    // Names of the snapshot files of lead deletions. A Backups folder that does not exist gives an
    // empty list, the same as no snapshot taken.
    QStringList snapshots() const
    {
        return QDir(QDir(StorageRoot::location()).filePath(QStringLiteral("Backups")))
            .entryList({QStringLiteral("Before-lead-deletion-*")}, QDir::Files);
    }

    // Replaces the search instead of adding to it, since the field is cleared first. An empty text
    // therefore just ends the search: it counts as ASCII and no key is clicked.
    void type(ContactsView& view, const QString& text)
    {
        // Typed text that is not ASCII goes in whole, as an input method hands it over.
        view.searchField()->clear();
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(view.searchField(), text);
        else
            view.searchField()->insert(text);
    }

    // Built anew for each test by gtest, so contacts added in one test are not in the next one's
    // container.
    test::CRMScreenFixture f;
    int added_ = 0;
};

} // namespace

// Texts the enums do not know still have a place in the filters: an unknown kind is listed among
// the artists, and an unknown status is filtered as New. The stored text itself is not what
// decides here, only the value it falls back to.
TEST_F(ContactsViewTest, KindAndStatusFiltersFollowTheStoredTexts)
{
    auto odd = add(QStringLiteral("Odd kind"));
    odd->setKindRaw(QStringLiteral("Группа"));
    auto unknownStatus = add(QStringLiteral("Unknown status"));
    unknownStatus->setStatusRaw(QStringLiteral("Someday"));
    auto vip = add(QStringLiteral("Vip"));
    vip->setStatusRaw(QStringLiteral("VIP"));
    add(QStringLiteral("Producer"), ContactKind::Producer);

    auto artists = open(ContactKind::Artist);
    // Three of the four contacts: "Odd kind" by its fallback, and the two others added with the
    // default kind. The producer is left to the second view.
    EXPECT_EQ(shownNames(*artists).size(), 3);
    EXPECT_TRUE(shownNames(*artists).contains(QStringLiteral("Odd kind")));
    auto producers = open(ContactKind::Producer);
    EXPECT_EQ(shownNames(*producers), QStringList{QStringLiteral("Producer")});

    ASSERT_TRUE(test::pickMenuItem(artists->statusMenuButton(), QStringLiteral("New")));
    EXPECT_EQ(artists->statusMenuButton()->text(), QStringLiteral("New"));
    QStringList news = shownNames(*artists);
    // Sorted because this step is about which contacts pass the filter; the list itself would give
    // the newer "Unknown status" first.
    news.sort();
    EXPECT_EQ(news, (QStringList{QStringLiteral("Odd kind"), QStringLiteral("Unknown status")}));
    EXPECT_TRUE(artists->filtersRow()->isVisible());

    ASSERT_TRUE(test::pickMenuItem(artists->statusMenuButton(), QStringLiteral("VIP")));
    EXPECT_EQ(shownNames(*artists), QStringList{QStringLiteral("Vip")});
    // Resetting must undo the filter in three places at once: the button's text, the list, and the
    // row of filter controls, which is visible only while some filter is set.
    artists->resetFiltersButton()->click();
    EXPECT_EQ(artists->statusMenuButton()->text(), QStringLiteral("Все статусы"));
    EXPECT_EQ(shownNames(*artists).size(), 3);
    EXPECT_FALSE(artists->filtersRow()->isVisible());
}

TEST_F(ContactsViewTest, TypeMenuOffersTheUsersTypesAsListedAndFiltersExactly)
{
    // Three lines with a leading blank and a repeat. The menu below shows them trimmed, in the
    // stored order and with the repeat kept, after its own first entry for no filter: four items
    // in all.
    Settings::shared().set(CRMPreferences::customTypes, QStringLiteral("Rapper\n  Singer\nRapper"));
    auto rapper = add(QStringLiteral("Rapper one"));
    rapper->setTypeRaw(QStringLiteral("Rapper"));
    auto lower = add(QStringLiteral("Lower case"));
    lower->setTypeRaw(QStringLiteral("rapper"));
    add(QStringLiteral("No type"));
    auto view = open();

    EXPECT_EQ(test::menuItems(view->typeMenuButton()),
              (QStringList{QStringLiteral("Все Type"), QStringLiteral("Rapper"), QStringLiteral("Singer"), QStringLiteral("Rapper")}));
    ASSERT_TRUE(test::pickMenuItem(view->typeMenuButton(), QStringLiteral("Rapper"), 1));
    // The type is compared exactly, case included, so the contact whose type is "rapper" stays
    // out, and so does the one without a type.
    EXPECT_EQ(shownNames(*view), QStringList{QStringLiteral("Rapper one")});

    // A Type added on the settings page is offered at once.
    Settings::shared().set(CRMPreferences::customTypes, QStringLiteral("Rapper\nDJ"));
    EXPECT_TRUE(test::menuItems(view->typeMenuButton()).contains(QStringLiteral("DJ")));
}

TEST_F(ContactsViewTest, SearchMatchesNameAndEmailAsTypedButNeverInstagram)
{
    add(QStringLiteral("Lil Mora"));
    add(QStringLiteral("Мирон"), ContactKind::Artist, QStringLiteral("Miron.Beats@Example.com"));
    add(QStringLiteral("Solo"), ContactKind::Artist, QString(), QStringLiteral("lil.hidden"));
    auto view = open();

    struct Case {
        const char* search;
        QStringList names;
    };
    // A single blank is a real search: it is not trimmed away, and only "Lil Mora" contains one.
    // Case is ignored in Latin and Cyrillic alike, as "miron.beats" finds the mixed-case email and
    // "МИР" finds "Мирон". "hidden" occurs only in an Instagram name and so finds nothing. The
    // empty search brings back the three, newest first.
    const Case cases[] = {
        {" ", {QStringLiteral("Lil Mora")}},
        {"miron.beats", {QStringLiteral("Мирон")}},
        {"МИР", {QStringLiteral("Мирон")}},
        {"hidden", {}},
        {"", {QStringLiteral("Solo"), QStringLiteral("Мирон"), QStringLiteral("Lil Mora")}},
    };
    for (const Case& c : cases) {
        type(*view, QString::fromUtf8(c.search));
        EXPECT_EQ(shownNames(*view), c.names) << c.search;
        // The first byte tells whether the search is empty, so the lone blank is expected to show
        // the filters row as well.
        EXPECT_EQ(view->filtersRow()->isVisible(), *c.search != '\0') << c.search;
    }
}

// Two kinds of emptiness have their own titles: no contact of this kind at all, even though the
// store holds one of another kind, and contacts that a search hides. The count follows the
// filtered list and takes the Russian plural form of its number, "0 контактов" but "1 контакт".
TEST_F(ContactsViewTest, CountAndEmptyStatesFollowTheFilteredListAndTheKind)
{
    add(QStringLiteral("Producer"), ContactKind::Producer);
    auto artists = open(ContactKind::Artist);
    EXPECT_EQ(artists->countLabel()->text(), QStringLiteral("0 контактов · держи следующий шаг под рукой"));
    EXPECT_EQ(emptyTitle(*artists), QStringLiteral("Начни с первого знакомства"));
    EXPECT_FALSE(artists->selectAllButton()->isEnabled());

    auto producers = open(ContactKind::Producer);
    EXPECT_EQ(producers->countLabel()->text(), QStringLiteral("1 контакт · держи следующий шаг под рукой"));
    EXPECT_EQ(producers->selectAllButton()->text(), QStringLiteral("Выбрать всех (1)"));
    // No name or email contains this text, so the count drops from 1 to 0 and the empty state
    // speaks of matches, not of a first contact.
    type(*producers, QStringLiteral("nobody"));
    EXPECT_EQ(producers->countLabel()->text(), QStringLiteral("0 контактов · держи следующий шаг под рукой"));
    EXPECT_EQ(emptyTitle(*producers), QStringLiteral("Нет совпадений"));
}

TEST_F(ContactsViewTest, StoredLayoutChoosesCardsOnlyForExactlyCards)
{
    add(QStringLiteral("Someone"));
    auto view = open();
    EXPECT_EQ(view->shownContent(), view->cards());
    // Anything but the exact lower-case "cards" means the table, "Cards" with a capital included.
    // The setting is written from outside the screen, and the check follows with no event loop run
    // between, so the view has to switch within the write.
    for (const QString& stored : {QString(), QStringLiteral("table"), QStringLiteral("Cards")}) {
        Settings::shared().set(CRMPreferences::layout, stored);
        EXPECT_EQ(view->shownContent(), view->table()) << stored.toStdString();
    }
    // The button goes through the same setting: its click stores the layout, and the shown content
    // follows the stored value.
    view->cardsButton()->click();
    EXPECT_EQ(Settings::shared().get(CRMPreferences::layout), QStringLiteral("cards"));
    EXPECT_EQ(view->shownContent(), view->cards());
    view->tableButton()->click();
    EXPECT_EQ(view->shownContent(), view->table());
}

TEST_F(ContactsViewTest, TableColumnsFollowTheFlagsAtOnce)
{
    add(QStringLiteral("Someone"));
    Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
    auto view = open();
    EXPECT_EQ(view->table()->shownColumnTitles(),
              (QStringList{QStringLiteral("Имя"), QStringLiteral("Type"), QStringLiteral("Дата добавления"),
                           QStringLiteral("Последний комментарий"), QStringLiteral("Email"), QStringLiteral("Статус"),
                           QStringLiteral("Score")}));
    // Every flag is switched off, and the name remains, as it is the one column without a flag.
    // This also gives the next step a bare table in which one added column is easy to see.
    for (const auto& flag : CRMPreferences::columnFlags())
        Settings::shared().set(flag.key, false);
    EXPECT_EQ(view->table()->shownColumnTitles(), QStringList{QStringLiteral("Имя")});

    // The settings page's toggle shows its column while the list stays open.
    CRMDisplaySettingsView page;
    page.show();
    // The page and the list do not know each other. The click writes the column's flag to the
    // shared settings, and the open table picks the change up from there.
    page.toggle(QStringLiteral("Instagram"))->click();
    EXPECT_EQ(view->table()->shownColumnTitles(), (QStringList{QStringLiteral("Имя"), QStringLiteral("Instagram")}));
}

TEST_F(ContactsViewTest, CellsShowStoredTextsAndTheNewestComment)
{
    auto plain = add(QString());
    plain->setStatusRaw(QStringLiteral("Someday"));
    auto talked = add(QStringLiteral("Talked"));
    auto first = LeadComment::create(QStringLiteral("first of two"), talked);
    auto second = LeadComment::create(QStringLiteral("second of two"), talked);
    // Gives both comments the same time, so that time alone cannot decide which one is the newest
    // and the order in the contact's list has to.
    second->setCreatedAt(first->createdAt());
    auto view = open();
    ContactListModel& model = view->model();
    // Looks the row up by contact, so the checks below do not depend on the sorting. It gives -1
    // for a contact that is not listed.
    const auto rowOf = [&](const std::shared_ptr<Contact>& c) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.contact(row) == c)
                return row;
        return -1;
    };
    const auto cell = [&](const std::shared_ptr<Contact>& c, int column) {
        return model.index(rowOf(c), column).data().toString();
    };
    // What a contact without data shows: an empty name stays empty, while a missing type and
    // missing comments get a text of their own. An unknown status appears as stored, although the
    // status filter counts it as New, and the score is 50 without having been set here.
    EXPECT_EQ(cell(plain, ContactListModel::NameColumn), QString());
    EXPECT_EQ(cell(plain, ContactListModel::TypeColumn), QStringLiteral("Не определено"));
    EXPECT_EQ(cell(plain, ContactListModel::StatusColumn), QStringLiteral("Someday"));
    EXPECT_EQ(cell(plain, ContactListModel::ScoreColumn), QStringLiteral("50"));
    EXPECT_EQ(cell(plain, ContactListModel::CommentColumn), QStringLiteral("Нет комментариев"));
    // Of two comments of the same newest time, the first in the contact's list wins.
    EXPECT_EQ(cell(talked, ContactListModel::CommentColumn), QStringLiteral("first of two"));
    // Dates follow the system's locale, not the views' Russian one.
    EXPECT_EQ(cell(talked, ContactListModel::DateColumn),
              QLocale::system().toString(talked->createdAt().toDateTime().date(), QStringLiteral("d MMM yyyy")));
}

// Separates cheap updates from costly ones. A write to a field the filters do not use may only
// repaint its own row; a write to one they do use computes the list again. The model's rebuild
// counter tells the two apart.
TEST_F(ContactsViewTest, AWriteOutsideTheFiltersRepaintsOneRowAndPaintingComputesNothing)
{
    add(QStringLiteral("A"));
    auto b = add(QStringLiteral("B"));
    add(QStringLiteral("C"));
    auto view = open();
    ContactListModel& model = view->model();
    const int computed = model.rebuildCount();
    // Attached after the screen has opened, so the signals of the first fill are not counted and
    // the single one expected below belongs to the genre write.
    QSignalSpy repainted(&model, &QAbstractItemModel::dataChanged);

    b->setGenre(QStringLiteral("Drill"));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rebuildCount(), computed);
    ASSERT_EQ(repainted.size(), 1);
    // The two arguments of dataChanged are the top left and bottom right index. Both must be row
    // 1, because B stands between C and A in a list with the newest first.
    EXPECT_EQ(repainted[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(repainted[0][1].value<QModelIndex>().row(), 1);

    // repaint() paints before it returns, so anything the painting made the model compute would
    // already be in the counter at the check below.
    view->cards()->viewport()->repaint();
    view->tableButton()->click();
    view->table()->viewport()->repaint();
    EXPECT_EQ(model.rebuildCount(), computed);

    // A new status may move the contact out of a filtered list: that one computes the list again.
    b->setStatusRaw(QStringLiteral("VIP"));
    QCoreApplication::processEvents();
    // Exactly one rebuild more, even though no status filter is set in this view: the kind of
    // write decides, not whether the contact really moves.
    EXPECT_EQ(model.rebuildCount(), computed + 1);
}

TEST_F(ContactsViewTest, SelectAllUnderASearchAndNarrowingDropsIdsForGood)
{
    auto mora = add(QStringLiteral("Lil Mora"));
    auto mira = add(QStringLiteral("Mira"));
    auto other = add(QStringLiteral("Other"));
    auto view = open();

    // "mo" matches "Lil Mora" alone, so selecting all takes one contact. Ending the search brings
    // the other two back into the list but not into the selection.
    type(*view, QStringLiteral("mo"));
    view->selectAllButton()->click();
    type(*view, QString());
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{mora->id()});
    EXPECT_TRUE(view->deleteSelectedButton()->isVisible());
    EXPECT_EQ(view->deleteSelectedButton()->text(), QStringLiteral("Удалить выбранных (1)"));

    // Now the three are selected. Narrowing to "Mi" leaves only "Mira" in the list, and the hidden
    // ones lose their ticks for good: when the search is cleared they are listed again, but
    // unticked.
    view->selectAllButton()->click();
    type(*view, QStringLiteral("Mi"));
    type(*view, QString());
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{mira->id()});

    view->clearSelectionButton()->click();
    EXPECT_TRUE(view->model().selection().isEmpty());
    EXPECT_FALSE(view->clearSelectionButton()->isVisible());
    Q_UNUSED(other);
}

TEST_F(ContactsViewTest, OneSelectionServesCardsAndTable)
{
    auto a = add(QStringLiteral("A"));
    auto b = add(QStringLiteral("B"));
    auto view = open();

    // The card's checkbox, where the delegate says it is.
    ContactCardGrid* grid = view->cards();
    const QModelIndex first = grid->model()->index(0, ContactListModel::NameColumn);
    // visualRect() speaks in the viewport's coordinates, so the click below has to go to the
    // viewport and not to the grid. Taking the place from the delegate's own layout keeps the test
    // right when the card's design moves the checkbox.
    const auto parts = ContactCardDelegate::layout(grid->visualRect(first));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, parts.checkbox.center());
    // The first card is B, added last and therefore the newest.
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{b->id()});

    view->tableButton()->click();
    ContactTable* table = view->table();
    // The tick made on the card must already be the table's selected row. The next step goes the
    // other way: selecting rows in the table has to reach the model's set of ids.
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    table->selectAll();
    EXPECT_EQ(view->model().selection(), (QSet<QUuid>{a->id(), b->id()}));
    view->cardsButton()->click();
    // The index was taken from the grid's model and is read here through the view's, which needs
    // the two to be one object. It also relies on the list not having been reordered since, and
    // switching layouts and selecting do not do that.
    EXPECT_EQ(view->model().data(first, Qt::CheckStateRole).toInt(), Qt::Checked);
}

// A double click on a row opens that contact and leaves the ticks as they were: the first press of
// the double click selects the row, and that must not tick it. The clicks go through the window,
// as the platform delivers them (press, release, press, double click, release).
TEST_F(ContactsViewTest, DoubleClickingARowOpensItsContactAndTicksNothing)
{
    auto a = add(QStringLiteral("A"));
    auto b = add(QStringLiteral("B"));
    auto view = open();
    view->tableButton()->click();
    ContactTable* table = view->table();
    // The clicks below are sent to the native window, so it has to be on screen before its
    // coordinates and events mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const auto rowOf = [&](const std::shared_ptr<Contact>& contact) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, ContactListModel::NameColumn);
            if (index.data(ContactListModel::IdRole).toUuid() == contact->id())
                return index;
        }
        return QModelIndex();
    };
    struct Case {
        const char* name;
        std::shared_ptr<Contact> ticked; // ticked before the double click, or none
        std::shared_ptr<Contact> opened;
    };
    // Three starting points, since the first press of the double click acts on the table's
    // selection. With nothing ticked it must not add a, with b ticked it must not replace b by a,
    // and with a ticked it must not take that tick away.
    for (const Case& c : { Case{"nothing ticked", nullptr, a}, Case{"another row ticked", b, a},
                           Case{"its own row ticked", a, a} }) {
        SCOPED_TRACE(c.name);
        view->model().setSelection(c.ticked ? QSet<QUuid>{c.ticked->id()} : QSet<QUuid>{});
        const QSet<QUuid> before = view->model().selection();
        const QModelIndex cell = rowOf(c.opened);
        ASSERT_TRUE(cell.isValid());
        // On the name, clear of the checkbox.
        const QRect rect = table->visualRect(cell);
        // 30 pixels to the right of the checkbox and at half the row's height, so the press lands
        // on the name and is not taken as a click on the tick.
        const QPoint onName(ContactTableDelegate::checkboxRect(rect).right() + 30, rect.center().y());
        QWindow* window = view->window()->windowHandle();
        // The rectangle is in viewport coordinates while the event goes to the top-level window,
        // hence the mapping.
        QTest::mouseDClick(window, Qt::LeftButton, {}, table->viewport()->mapTo(view->window(), onName));
        ASSERT_NE(view->editor(), nullptr);
        ASSERT_NE(view->editor()->contact(), nullptr);
        EXPECT_EQ(view->editor()->contact()->id(), c.opened->id());
        EXPECT_EQ(view->model().selection(), before);
        EXPECT_EQ(view->model().data(cell, Qt::CheckStateRole).toInt(), before.contains(c.opened->id()) ? Qt::Checked : Qt::Unchecked);
        // The table's highlighted rows have to be back in step with the ticks too: none in the
        // first case, one in the other two.
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), before.size());
        view->editor()->close();
        // Deferred deletions are sent by name, as a plain run of events may leave them waiting.
        // The closed editor must be gone before the next case, or editor() could still answer with
        // the old contact, and the last check of this test expects none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A double click on a checkbox is two clicks on it: the tick ends as it began.
    view->model().setSelection({});
    const QRect box = ContactTableDelegate::checkboxRect(table->visualRect(rowOf(b)));
    QTest::mouseDClick(view->window()->windowHandle(), Qt::LeftButton, {}, table->viewport()->mapTo(view->window(), box.center()));
    EXPECT_TRUE(view->model().selection().isEmpty());
    EXPECT_EQ(view->editor(), nullptr);
}

// The card's menu acts on its own contact, whatever is selected. With A, B and C ticked, the
// question speaks of one lead; C goes together with its comment, one snapshot file is left, and A
// and B keep their ticks.
TEST_F(ContactsViewTest, CardDeleteAsksForThatContactAloneSnapshotsAndKeepsTheOthersSelected)
{
    auto a = add(QStringLiteral("A"));
    auto b = add(QStringLiteral("B"));
    auto c = add(QStringLiteral("C"));
    LeadComment::create(QStringLiteral("goes along"), c);
    auto view = open();
    view->selectAllButton()->click();

    // "…" on the first card ("C", the newest), then its one item.
    ContactCardGrid* grid = view->cards();
    const auto parts = ContactCardDelegate::layout(grid->visualRect(grid->model()->index(0, 0)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, parts.menuButton.center());
    // Found by its object name while it is still open, which works only because opening the menu
    // does not block the click that asked for it.
    auto* menu = view->findChild<QMenu*>(QStringLiteral("cardMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().first()->trigger();

    // The question is likewise open without blocking, so the test can read it and press its
    // button, found by object name, from the same function.
    QMessageBox* question = view->deletionQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Удалить лидов: 1?"));
    auto* confirm = question->findChild<QPushButton*>(QStringLiteral("confirmDeletion"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Удалить 1"));
    confirm->click();
    settleDeletion(*view);

    EXPECT_EQ(snapshots().size(), 1);
    EXPECT_TRUE(c->isDeleted());
    EXPECT_TRUE(f.store.context().fetch<LeadComment>().empty());
    EXPECT_EQ(view->model().selection(), (QSet<QUuid>{a->id(), b->id()}));
    EXPECT_EQ(shownNames(*view), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

TEST_F(ContactsViewTest, RequestsForHiddenContactsOrNoneAskNothing)
{
    auto shown = add(QStringLiteral("Shown"));
    auto producer = add(QStringLiteral("Producer"), ContactKind::Producer);
    auto view = open();
    // Two requests with nothing to delete in this view: an empty set, and the id of a contact that
    // exists but belongs to the other kind's list. Neither may bring up a question.
    view->requestDeletion({});
    view->requestDeletion({producer->id()});
    EXPECT_EQ(view->deletionQuestion(), nullptr);
    // A right-click on the table's empty space acts on nothing.
    Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
    // With a single row in the table, a point five pixels above the viewport's bottom edge lies
    // below the last row.
    EXPECT_TRUE(view->table()->idsForContextClick(QPoint(5, view->table()->viewport()->height() - 5)).isEmpty());
    Q_UNUSED(shown);
}

TEST_F(ContactsViewTest, AFailedSnapshotShowsTheAlertAndDeletesNothing)
{
    auto a = add(QStringLiteral("A"));
    auto view = open();
    // The folder has to exist before a file can be made in it. A plain file named Backups then
    // takes the place of the folder where snapshots go, so none can be written.
    QDir().mkpath(StorageRoot::location());
    QFile blocker(QDir(StorageRoot::location()).filePath(QStringLiteral("Backups")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    view->selectAllButton()->click();
    view->deleteSelectedButton()->click();
    ASSERT_NE(view->deletionQuestion(), nullptr);
    view->deletionQuestion()->findChild<QPushButton*>(QStringLiteral("confirmDeletion"))->click();
    settleDeletion(*view);

    QMessageBox* failure = view->deletionFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text(), QStringLiteral("Не удалось удалить лидов"));
    EXPECT_FALSE(failure->informativeText().isEmpty());
    EXPECT_FALSE(a->isDeleted());
    // After a failure the request stays whole: the tick is still there and the pending set still
    // names the contact.
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{a->id()});
    EXPECT_EQ(view->pendingDeletion(), QSet<QUuid>{a->id()});
}

TEST_F(ContactsViewTest, AFailedFinalSaveRollsTheDeletionBack)
{
    auto a = add(QStringLiteral("A"));
    auto view = open();
    view->selectAllButton()->click();
    view->deleteSelectedButton()->click();
    {
        // The lock is held from before the confirmation until the deletion has settled, so the
        // save that would finish it meets a locked store. It is released at the end of the block,
        // ahead of the checks.
        test::CRMStore::WriteLock lock(f.store.path());
        view->deletionQuestion()->findChild<QPushButton*>(QStringLiteral("confirmDeletion"))->click();
        settleDeletion(*view);
    }
    ASSERT_NE(view->deletionFailure(), nullptr);
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(shownNames(*view), QStringList{QStringLiteral("A")});
    // Besides the contact being back in the list, no half-done change may stay in the context, or
    // the next save from anywhere would carry the deletion out after all.
    EXPECT_FALSE(f.store.context().hasChanges());
}

// The new contact does not match the active search, so it is missing from the list, yet the editor
// opens on it. It takes the kind of the screen it was added from and starts with the type text for
// "not set".
TEST_F(ContactsViewTest, AddingOpensTheNewContactEvenWhenTheFiltersHideIt)
{
    add(QStringLiteral("Someone"));
    auto view = open();
    type(*view, QStringLiteral("Someone"));
    view->addButton()->click();
    ContactEditor* editor = view->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Новый контакт"));
    ASSERT_NE(editor->contact(), nullptr);
    EXPECT_EQ(editor->contact()->kind(), ContactKind::Artist);
    EXPECT_EQ(editor->contact()->typeRaw(), QStringLiteral("Не определено"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNames(*view), QStringList{QStringLiteral("Someone")});
    editor->close();
}

// Rows and cards are painted by delegates, not made of widgets, so the number of widgets must be
// the same for 20 contacts and for 20000. A widget per contact would show up as a difference of
// thousands.
TEST_F(ContactsViewTest, ManyContactsAddNoWidgetsToEitherPresentation)
{
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("Contact %1").arg(i));
    auto few = open();
    few->tableButton()->click();
    // Each layout is counted after the same steps, table first and cards second, in both rounds.
    // Widgets made when a layout is first shown are then in both counts.
    const int tableWithFew = test::widgetCount(few.get());
    few->cardsButton()->click();
    QCoreApplication::processEvents();
    const int cardsWithFew = test::widgetCount(few.get());
    // Closed before the store grows, so this view does not have to follow the thousands of
    // additions below.
    few.reset();

    for (int i = 20; i < 20000; ++i)
        add(QStringLiteral("Contact %1").arg(i));
    auto many = open();
    many->tableButton()->click();
    EXPECT_EQ(many->shownContent(), many->table());
    EXPECT_EQ(test::widgetCount(many.get()), tableWithFew);
    many->cardsButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(many->shownContent(), many->cards());
    EXPECT_EQ(test::widgetCount(many.get()), cardsWithFew);
}

TEST_F(ContactsViewTest, Screenshots)
{
    Settings::shared().set(CRMPreferences::flag(CRMPreferences::Column::Instagram).key, true);
    const QStringList statuses{QStringLiteral("New"), QStringLiteral("VIP"), QStringLiteral("Follow up"), QStringLiteral("Deposit")};
    // The data is mixed so that the pictures show different cases: two name scripts, four statuses
    // in turn, no genre for 0, 3 and 6, and a comment on the odd ones only.
    for (int i = 0; i < 8; ++i) {
        auto c = add(i % 2 ? QStringLiteral("Артём Волков %1").arg(i) : QStringLiteral("Lil Mora %1").arg(i), ContactKind::Artist,
                     QStringLiteral("artist%1@example.com").arg(i), QStringLiteral("artist_%1").arg(i));
        c->setStatusRaw(statuses[i % statuses.size()]);
        c->setGenre(i % 3 ? QStringLiteral("Trap") : QString());
        if (i % 2)
            LeadComment::create(QStringLiteral("Созвонились, ждёт биты в стиле Drill до пятницы"), c);
    }
    auto view = open();
    // Row 1 is the second newest, contact 6: "Lil Mora 6", with the status "Follow up", no genre
    // and no comment. One ticked entry puts the selected look into both pictures.
    view->model().setSelected(view->model().contact(1)->id(), true);
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("crm_contact_cards")).isEmpty());
    view->tableButton()->click();
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("crm_contact_table")).isEmpty());
}

TEST_F(ContactsViewTest, CardsStandInAsManyColumnsAsTheWidthHoldsWhileNothingScrolls)
{
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("Контакт %1").arg(i + 1));
    auto view = open();
    view->cardsButton()->click();
    ContactCardGrid* grid = view->cards();
    const int cell = ContactCardDelegate::minimumCardWidth + ContactCardDelegate::gap;
    // Around the width of three cards: the third card stands beside the others as soon as the grid
    // is wide enough for it, no scroll bar being needed for three cards.
    EXPECT_GT(test::checkColumnsAcrossWidths(*view, *grid, cell, 860, 1060), 10) << "widths that hold three cards were tried";
    // Cards fill their columns: at a wide window three cards share the width.
    view->resize(1400, 760);
    QCoreApplication::processEvents();
    // The card has to be more than 40 pixels wider than the smallest card and its gap together,
    // which shows that spare width is shared out among the cards and not left empty beside them.
    EXPECT_GT(grid->visualRect(grid->model()->index(0, ContactListModel::NameColumn)).width(), cell + 40);
}

TEST_F(ContactsViewTest, ASelectedTableRowKeepsItsTextAndStatusLegible)
{
    if (test::runInEachSystemLocale())
        return;
    ui::applyApplicationLook(*qApp);
    for (int i = 0; i < 3; ++i) {
        auto contact = add(QStringLiteral("Артист %1").arg(i + 1), ContactKind::Artist, QStringLiteral("artist%1@example.com").arg(i));
        contact->setStatusRaw(i == 1 ? QStringLiteral("Deposit") : QStringLiteral("Follow up"));
    }
    auto view = open();
    view->tableButton()->click();
    ContactTable* table = view->table();
    // Row 1 is the contact made with i == 1, the middle one in either direction, so the selected
    // row carries the status "Deposit" between two rows with "Follow up".
    table->selectRow(1);
    QCoreApplication::processEvents();
    for (const QString& palette : InterfaceTheme::paletteNames()) {
        SCOPED_TRACE(palette.toStdString());
        InterfaceTheme::shared().setName(palette);
        QCoreApplication::processEvents();
        // Taken from the viewport because visualRect() gives places in it, so each cell's
        // rectangle can be used on the picture directly.
        const QImage picture = table->viewport()->grab().toImage();
        for (const int column : { int(ContactListModel::NameColumn), int(ContactListModel::EmailColumn), int(ContactListModel::StatusColumn) }) {
            SCOPED_TRACE(column);
            // 4.5 to 1 is the least contrast WCAG asks for normal text at level AA. It is measured
            // in the selected row for name, email and status, in each palette.
            EXPECT_GE(test::strongestContrast(picture, table->visualRect(table->model()->index(1, column))), 4.5);
        }
    }
    // The theme is shared by the whole process, so the default is put back for the tests that
    // follow. The checks in the loop are not fatal ones, so a failed contrast does not skip this
    // line.
    InterfaceTheme::shared().setName(InterfaceTheme::defaultName);
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("crm_contact_table_selected")).isEmpty());
}
