/*
 * Checks the page on which the user edits the CRM's contact types and chooses the columns of the
 * contact table. The page writes each edit to the shared Settings at once and keeps a snapshot of
 * the values it opened with. Cancel writes that snapshot back, while saving or going back leaves
 * the edits in place. The tests push the page onto a navigation stack, leave it by one of these
 * ways and then read the settings through CRMPreferences.
 */
#include "crm_screen_support.h"

#include "services/CRM/CRMPreferences.h"
#include "support/Screenshot.h"
#include "ui/design/NavigationStack.h"
#include "ui/features/CRM/CRMDisplaySettingsView.h"
#include "ui/features/CRM/ContactEditor.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

// The stack is declared after the screen fixture and so is destroyed first, taking its pages with
// it while the fixture still exists.
class CRMDisplaySettingsViewTest : public ::testing::Test {
protected:
    // The page pushed onto a navigation stack, as the settings screen's row does.
    CRMDisplaySettingsView* openPage()
    {
        stack->push(new CRMDisplaySettingsView());
        QCoreApplication::processEvents();
        return qobject_cast<CRMDisplaySettingsView*>(stack->top());
    }

    test::CRMScreenFixture f;
    // The plain widget is the stack's root page, so the depth is 1 with no settings page open and
    // 2 with one.
    std::unique_ptr<NavigationStack> stack = std::make_unique<NavigationStack>(new QWidget());

    void SetUp() override
    {
        ASSERT_NE(stack, nullptr);
        stack->resize(900, 760);
        stack->show();
    }
};

} // namespace

TEST_F(CRMDisplaySettingsViewTest, ShowsTheDefaultsWithNothingStored)
{
    CRMDisplaySettingsView* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Отображение CRM"));
    EXPECT_EQ(page->typesEditor()->toPlainText(), QStringLiteral("Kiro Vantell\nOrrinax\nDezmond Vale"));
    // Instagram, country and genre are the three columns that start switched off; the other six
    // start on.
    const std::pair<const char*, bool> toggles[] = {
        {"Type", true}, {"Дата добавления", true}, {"Последний комментарий", true}, {"Email", true}, {"Instagram", false},
        {"Страна", false}, {"Жанр", false}, {"Статус", true}, {"Score", true},
    };
    for (const auto& [title, on] : toggles) {
        QCheckBox* toggle = page->toggle(QString::fromUtf8(title));
        ASSERT_NE(toggle, nullptr) << title;
        EXPECT_EQ(toggle->isChecked(), on) << title;
    }
}

// Both cases make the same two edits, Instagram on and the type list emptied, and differ only in
// the button. Cancel must bring back the column's off state and the default types; saving must
// keep the column on and the list empty.
TEST_F(CRMDisplaySettingsViewTest, CancelRestoresTheValuesOfTheOpeningAndSaveKeepsTheEdits)
{
    struct Case {
        const char* name;
        const char* button;
        bool instagramAfter;
        QString typesAfter;
    };
    const QString defaults = CRMPreferences::customTypes.defaultValue;
    const Case cases[] = {
        {"cancel", "Отмена", false, defaults},
        {"save and leave", "Сохранить и выйти", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing both keys makes each case start from the defaults; without it the second would
        // open on whatever the first left behind.
        Settings::shared().remove(CRMPreferences::customTypes);
        Settings::shared().remove(CRMPreferences::flag(CRMPreferences::Column::Instagram).key);
        CRMDisplaySettingsView* page = openPage();
        ASSERT_NE(page, nullptr);
        // Turns null when the page is destroyed, so the test can tell later that leaving deletes
        // the page and does not just hide it.
        QPointer<CRMDisplaySettingsView> alive(page);
        page->toggle(QStringLiteral("Instagram"))->click();
        page->typesEditor()->selectAll();
        QTest::keyClick(page->typesEditor(), Qt::Key_Delete);
        // Written at once, while the page is open.
        EXPECT_TRUE(CRMPreferences::shows(CRMPreferences::Column::Instagram));
        EXPECT_TRUE(CRMPreferences::storedTypes().isEmpty());

        QPushButton* leave = QString::fromUtf8(c.button) == page->cancelButton()->text() ? page->cancelButton()
                                                                                         : page->saveAndLeaveButton();
        EXPECT_EQ(leave->text(), QString::fromUtf8(c.button));
        leave->click();
        // Sends the deferred deletions explicitly, so a page released that way is gone before the
        // pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(stack->depth(), 1);
        EXPECT_TRUE(alive.isNull());
        EXPECT_EQ(CRMPreferences::shows(CRMPreferences::Column::Instagram), c.instagramAfter);
        // After saving, the stored value is an empty text and not the default: a list the user
        // emptied is different from one that was never stored.
        EXPECT_EQ(Settings::shared().get(CRMPreferences::customTypes), c.typesAfter);
    }
}

// An emptied list must not fall back to the default types in the contact editor either. Its picker
// is left with the one entry that stands for no type.
TEST_F(CRMDisplaySettingsViewTest, AnEmptiedListLeavesTheEditorsPickerWithNoTypeAlone)
{
    CRMDisplaySettingsView* page = openPage();
    ASSERT_NE(page, nullptr);
    page->typesEditor()->clear();
    page->saveAndLeaveButton()->click();
    auto contact = f.store.add(QStringLiteral("Someone"));
    ContactEditor editor(f.store.container(), contact);
    EXPECT_EQ(editor.typePicker()->options(), QStringList{QStringLiteral("Не определено")});
}

// Country starts off. The first page switches it on and is left by the back control, so the second
// page's snapshot holds it as on. Switching it off there and cancelling gives on again: cancel
// returns to the state at that page's opening, not to the defaults.
TEST_F(CRMDisplaySettingsViewTest, TheBackControlKeepsTheEditsAndANewPageTakesANewSnapshot)
{
    CRMDisplaySettingsView* page = openPage();
    ASSERT_NE(page, nullptr);
    page->toggle(QStringLiteral("Страна"))->click();
    stack->backButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(CRMPreferences::shows(CRMPreferences::Column::Country));

    page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->snapshot().has_value());
    EXPECT_TRUE(page->snapshot()->country);
    page->toggle(QStringLiteral("Страна"))->click();
    page->cancelButton()->click();
    EXPECT_TRUE(CRMPreferences::shows(CRMPreferences::Column::Country));
}

TEST_F(CRMDisplaySettingsViewTest, Screenshot)
{
    ASSERT_NE(openPage(), nullptr);
    EXPECT_FALSE(test::saveScreenshot(*stack, QStringLiteral("crm_display_settings"), QSize(900, 760)).isEmpty());
}
