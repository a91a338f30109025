#include "crm_screen_support.h"

#include "support/AccountProbe.h"
#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"

#include "services/CRM/CRMPreferences.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/TextFit.h"
#include "ui/features/CRM/ContactCards.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactTable.h"
#include "ui/features/CRM/ContactsView.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace zd;
using namespace zd::ui;

namespace {

// The artists' screen in the main window, over contacts with long e-mails and lead statuses.
class ContactsOnScreen : public ::testing::Test {
protected:
    ContactsOnScreen()
    {
        const QString statuses[] = { QStringLiteral("Follow up"), QStringLiteral("Deposit"), QStringLiteral("Call back") };
        for (int i = 0; i < 6; ++i) {
            auto contact = f.store.add(QStringLiteral("Алиса Ветер %1").arg(i + 1), ContactKind::Artist,
                                       QStringLiteral("alisa.veter.management%1@example.com").arg(i + 1), {});
            contact->setStatusRaw(statuses[i % 3]);
            contact->setCreatedAt(Timestamp { 1.7e12 + 1000.0 * i });
        }
        f.store.context().save();
        CloudAccountTestProbe::signIn(account, f.store.container());
    }

    ContactsView* shown(RootView& root) { return qobject_cast<ContactsView*>(root.currentScreen()); }

    test::CRMScreenFixture f;
    CloudAccount account { CloudAccount::Environment {} };
};

// Whether the table's column `column` can be brought into view whole: its right edge lies within
// the viewport or the horizontal scroll bar's reach.
testing::AssertionResult columnReachable(ContactTable& table, int column)
{
    const QHeaderView* header = table.horizontalHeader();
    const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
    const QScrollBar* bar = table.horizontalScrollBar();
    const int reach = table.viewport()->width()
        + (table.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : bar->maximum() - bar->value());
    if (header->isSectionHidden(column) || right > reach)
        return testing::AssertionFailure() << "column " << column << " ends at " << right << ", the view reaches " << reach;
    return testing::AssertionSuccess();
}

} // namespace

TEST_F(ContactsOnScreen, ContactCardsStandInViewWithTheirNamesPainted)
{
    Settings::shared().set(CRMPreferences::layout, CRMPreferences::cardsLayout);
    for (const test::WindowSize& window : test::mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = test::shownMainWindow(account, AppSection::artists, window.size);
        ContactsView* view = shown(*root);
        ASSERT_NE(view, nullptr);
        QCoreApplication::processEvents();
        EXPECT_GE(view->cards()->columns(), 2);
        EXPECT_TRUE(test::cardSeen(*view->cards(), 0, view->model().contact(0)->name()));
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-contact-cards-") + window.name, window.size).isEmpty());
    }
}

// The table's e-mail and status columns are wide enough for their titles and badges and can be
// scrolled to; ticking a row leaves the toolbar's buttons whole and the search field in view.
TEST_F(ContactsOnScreen, TheTableAndTheToolbarKeepEveryColumnAndButtonWithinReach)
{
    Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
    for (const test::WindowSize& window : test::mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = test::shownMainWindow(account, AppSection::artists, window.size);
        ContactsView* view = shown(*root);
        ASSERT_NE(view, nullptr);
        ContactTable* table = view->table();
        QCoreApplication::processEvents();
        ASSERT_TRUE(table->isVisible());
        const QHeaderView* header = table->horizontalHeader();
        for (const int column : { int(ContactListModel::EmailColumn), int(ContactListModel::StatusColumn) }) {
            SCOPED_TRACE(column);
            EXPECT_TRUE(columnReachable(*table, column));
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(column), TextFit::width(title, header->font()) + 2 * 8) << title.toStdString();
        }
        // From 1280 across, the default columns share the width without scrolling.
        if (window.size.width() >= 1280) {
            const int status = ContactListModel::StatusColumn;
            EXPECT_LE(header->sectionViewportPosition(status) + header->sectionSize(status), table->viewport()->width());
        }
        for (const QString status : { QStringLiteral("Follow up"), QStringLiteral("Call back") })
            EXPECT_GE(header->sectionSize(ContactListModel::StatusColumn),
                      StatusBadge::sizeFor(status).width() + 2 * 8);

        view->model().setSelected(view->model().contact(0)->id(), true);
        QCoreApplication::processEvents();
        QPushButton* remove = view->deleteSelectedButton();
        EXPECT_TRUE(test::paintedLines(*remove).join(u'|').contains(QStringLiteral("Удалить выбранных (1)")))
            << test::paintedLines(*remove).join(u'|').toStdString();
        EXPECT_GE(remove->width(), remove->sizeHint().width());
        QLineEdit* search = view->searchField();
        EXPECT_EQ(test::seenRect(*search, *root).size(), search->size());
        EXPECT_GE(search->width(), search->minimumWidth());
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-contact-table-ticked-") + window.name, window.size).isEmpty());
        view->model().setSelected(view->model().contact(0)->id(), false);
    }
}
