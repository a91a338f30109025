#include "crm_screen_support.h"

#include "support/KeyTyping.h"

#include "support/AccountProbe.h"
#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"

#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactComments.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/TextFit.h"
#include "ui/features/CRM/CommentHistory.h"
#include "ui/features/CRM/ContactCards.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactTable.h"
#include "ui/features/CRM/ContactsView.h"

#include <QTextBlock>
#include <QTextLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include <functional>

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

// The sizes the table is checked at: the main window's least size, 1280 by 800, and maximised on
// the screen (at least a 1920 by 1080 one, which the virtual display has).
std::vector<test::WindowSize> tableWindowSizes()
{
    std::vector<test::WindowSize> sizes = test::mainWindowSizes();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize();
    sizes.push_back({available.width() >= 1920 ? available : QSize(1920, 1080), QStringLiteral("maximised")});
    return sizes;
}

// The artists' table over contacts as long as users make them: names of 60 characters and long
// e-mails, no comments yet.
class ContactTableOnScreen : public ::testing::Test {
protected:
    ContactTableOnScreen()
    {
        Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("%1 Александра Вознесенская-Преображенская feat. Lil Переулок Official")
                                     .arg(i + 1)
                                     .left(60);
            auto contact = f.store.add(name, ContactKind::Artist,
                                       QStringLiteral("alexandra.voznesenskaya.%1@management-example.com").arg(i + 1), {});
            contact->setStatusRaw(QStringLiteral("Follow up"));
            contact->setCreatedAt(Timestamp{1.7e12 - 1000.0 * i});
            names << name;
            emails << contact->email();
        }
        f.store.context().save();
        CloudAccountTestProbe::signIn(account, f.store.container());
    }

    ContactsView* shown(RootView& root) { return qobject_cast<ContactsView*>(root.currentScreen()); }

    // Opens the contact of `row` as a user does: a double click on its name, clear of the checkbox.
    static ContactEditor* openRow(ContactsView& view, int row)
    {
        ContactTable* table = view.table();
        table->scrollTo(table->model()->index(row, ContactListModel::NameColumn));
        const QRect rect = table->visualRect(table->model()->index(row, ContactListModel::NameColumn));
        const QPoint onName(ContactTableDelegate::checkboxRect(rect).right() + 30, rect.center().y());
        QTest::mouseDClick(view.window()->windowHandle(), Qt::LeftButton, {}, table->viewport()->mapTo(view.window(), onName));
        ContactEditor* editor = view.editor();
        if (editor) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
        }
        return editor;
    }

    // The main window of `size` on the artists' table, with the contact of `row` opened as a user opens it.
    struct OpenedContact {
        std::unique_ptr<RootView> root;
        ContactsView* view = nullptr;
        std::shared_ptr<Contact> contact;
        ContactEditor* editor = nullptr;
    };
    OpenedContact openContact(const QSize& size, int row)
    {
        OpenedContact out;
        out.root = test::shownMainWindow(account, AppSection::artists, size);
        out.view = shown(*out.root);
        if (!out.view)
            return out;
        QCoreApplication::processEvents();
        out.contact = out.view->model().contact(row);
        out.editor = openRow(*out.view, row);
        return out;
    }

    QStringList names;
    QStringList emails;
    test::CRMScreenFixture f;
    CloudAccount account { CloudAccount::Environment {} };
};

// Whether the painted lines of `widget` hold `text` whole.
testing::AssertionResult paintsWhole(QWidget& widget, const QString& text)
{
    const QStringList lines = test::paintedLines(widget);
    for (const QString& line : lines) {
        if (line.contains(text))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "\"" << text.toStdString() << "\" is not painted whole; painted: "
                                       << lines.join(QStringLiteral(" | ")).toStdString();
}

int shownWidth(const ContactTable& table)
{
    int sum = 0;
    for (int column = 0; column < table.model()->columnCount(); ++column) {
        if (!table.isColumnHidden(column))
            sum += table.horizontalHeader()->sectionSize(column);
    }
    return sum;
}

} // namespace

// The shown columns share the table's whole width (beyond it only where the least widths do not
// fit, and then the scroll bar reaches the last); every title reads whole, and maximised, names of
// 60 characters and long e-mails read whole too.
TEST_F(ContactTableOnScreen, ColumnsShareTheWholeWidthAndTitlesAndTextsReadWhole)
{
    for (const test::WindowSize& window : tableWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = test::shownMainWindow(account, AppSection::artists, window.size);
        ContactsView* view = shown(*root);
        ASSERT_NE(view, nullptr);
        ContactTable* table = view->table();
        QCoreApplication::processEvents();
        ASSERT_TRUE(table->isVisible());
        QHeaderView* header = table->horizontalHeader();
        const int room = table->viewport()->width();
        EXPECT_GT(room, 0);
        if (window.size.width() >= 1280) {
            EXPECT_EQ(shownWidth(*table), room);
            EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        } else {
            EXPECT_GE(shownWidth(*table), room);
            EXPECT_EQ(table->horizontalScrollBar()->maximum(), shownWidth(*table) - room);
        }
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-contact-table-long-") + window.name, window.size).isEmpty());

        for (int column = 0; column < table->model()->columnCount(); ++column) {
            if (table->isColumnHidden(column))
                continue;
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            SCOPED_TRACE(title.toStdString());
            table->scrollTo(table->model()->index(0, column));
            QCoreApplication::processEvents();
            const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
            EXPECT_EQ((section & header->viewport()->rect()).width(), section.width()) << "the whole section in view";
            EXPECT_TRUE(paintsWhole(*header->viewport(), title));
        }
        table->horizontalScrollBar()->setValue(0);
        if (window.name == QLatin1String("maximised")) {
            for (int row = 0; row < names.size(); ++row) {
                const QRect cell = test::seenRect(*table, table->model()->index(row, ContactListModel::NameColumn));
                EXPECT_EQ(cell, table->visualRect(table->model()->index(row, ContactListModel::NameColumn)));
                EXPECT_TRUE(paintsWhole(*table->viewport(), names[row]));
                EXPECT_TRUE(paintsWhole(*table->viewport(), emails[row]));
            }
        }
    }
}

// A title cut by the user's own narrowing of its column ends in "…" and offers the whole title as
// its tool tip.
TEST_F(ContactTableOnScreen, ATitleCutShowsItsWholeTextAsATip)
{
    auto root = test::shownMainWindow(account, AppSection::artists, QSize(1280, 800));
    ContactsView* view = shown(*root);
    ASSERT_NE(view, nullptr);
    ContactTable* table = view->table();
    QCoreApplication::processEvents();
    QHeaderView* header = table->horizontalHeader();
    const int date = ContactListModel::DateColumn;
    header->resizeSection(date, header->minimumSectionSize());
    QCoreApplication::processEvents();
    const QString title = QStringLiteral("Дата добавления");
    EXPECT_FALSE(paintsWhole(*header->viewport(), title));
    EXPECT_TRUE(paintsWhole(*header->viewport(), QStringLiteral("…")));
    const QPoint at(header->sectionViewportPosition(date) + header->sectionSize(date) / 2, header->height() / 2);
    QHelpEvent tip(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), title);
    QToolTip::hideText();
    EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-contact-table-title-cut"), QSize(1280, 800)).isEmpty());
}

// A comment typed into a contact and followed by "Готово" (never sent) is the contact's newest
// comment: the table's comment column shows it, and the history shows it when the contact opens
// again. A blank draft closed with Esc adds nothing.
TEST_F(ContactTableOnScreen, ACommentTypedThenDoneIsKeptAndShown)
{
    int row = 0;
    for (const test::WindowSize& window : tableWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto [root, view, contact, editor] = openContact(window.size, row);
        ASSERT_NE(editor, nullptr);
        const QString comment = QStringLiteral("Ждёт биты до пятницы (") + window.name + u')';
        test::typeCharacters(editor->commentField(), comment);
        QTest::keyClick(editor->commentField(), Qt::Key_Return);
        // Return sends; what is typed after it is the draft "Готово" keeps.
        ASSERT_EQ(contact->comments().size(), 1u);
        const QString draft = QStringLiteral("Перезвонить после релиза");
        test::typeCharacters(editor->commentField(), draft);
        QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->editor(), nullptr);
        ASSERT_EQ(contact->comments().size(), 2u);
        EXPECT_EQ(ContactComments::latest(*contact)->text(), draft);
        EXPECT_FALSE(f.store.context().hasChanges());

        ContactTable* table = view->table();
        const QModelIndex cell = table->model()->index(row, ContactListModel::CommentColumn);
        table->scrollTo(cell);
        QCoreApplication::processEvents();
        EXPECT_EQ(test::seenRect(*table, cell), table->visualRect(cell));
        EXPECT_TRUE(paintsWhole(*table->viewport(), draft));
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-contact-table-comment-kept-") + window.name, window.size).isEmpty());

        editor = openRow(*view, row);
        ASSERT_NE(editor, nullptr);
        auto* form = editor->findChild<QScrollArea*>(QStringLiteral("editorForm"));
        ASSERT_NE(form, nullptr);
        const auto rows = editor->history()->rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(test::reachableIn(*rows.back(), *form));
        form->ensureWidgetVisible(rows.back());
        QCoreApplication::processEvents();
        EXPECT_EQ(test::seenRect(*rows.back(), *form->viewport()).size(), rows.back()->size());
        EXPECT_TRUE(paintsWhole(*rows.back(), draft));
        EXPECT_FALSE(test::saveScreenshot(*editor, QStringLiteral("crm-contact-editor-comment-kept-") + window.name, editor->size()).isEmpty());

        test::typeCharacters(editor->commentField(), QStringLiteral("  "));
        QTest::keyClick(editor->commentField(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view->editor(), nullptr);
        EXPECT_EQ(contact->comments().size(), 2u);
        ++row;
    }
}

// A 2,000-character comment pasted into the comment box: the box grows from one line to its bound
// of whole lines and scrolls the rest inside, while every field of the form keeps its height and
// stays within the form's reach; Return still sends the whole text.
TEST_F(ContactTableOnScreen, ALongCommentGrowsItsBoxToItsBoundAndEveryFieldKeepsItsHeight)
{
    QString comment;
    while (comment.size() < 2000)
        comment += QStringLiteral("Обсудили сведение, сроки релиза и условия эксклюзива. ");
    comment.truncate(2000);
    int row = 0;
    for (const test::WindowSize& window : tableWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto [root, view, contact, editor] = openContact(window.size, row);
        ASSERT_NE(editor, nullptr);
        auto* form = editor->findChild<QScrollArea*>(QStringLiteral("editorForm"));
        ASSERT_NE(form, nullptr);
        CommentField* box = editor->commentField();
        const int line = box->fontMetrics().lineSpacing();
        EXPECT_LT(box->viewport()->height(), 2 * line) << "one line while empty";
        const QList<QLineEdit*> fields = editor->findChildren<QLineEdit*>();
        ASSERT_FALSE(fields.isEmpty());
        std::vector<int> heights;
        for (const QLineEdit* field : fields)
            heights.push_back(field->height());

        // Pasted, as the user brings a comment written elsewhere.
        QGuiApplication::clipboard()->setText(comment);
        box->setFocus();
        QTest::keySequence(box, QKeySequence::Paste);
        ASSERT_EQ(box->toPlainText(), comment);
        // The comment bar and then the sheet lay themselves out again, one posted request each.
        QTRY_COMPARE(test::seenRect(*box, *editor).size(), box->size());

        // The box stands at its bound, as many whole lines as it shows at most, and scrolls the rest.
        EXPECT_GE(box->viewport()->height(), CommentField::maximumLines * line);
        EXPECT_LT(box->viewport()->height(), (CommentField::maximumLines + 1) * line);
        EXPECT_TRUE(box->verticalScrollBar()->isVisible());
        EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QLineEdit* field = fields[i];
            SCOPED_TRACE(field->objectName().toStdString());
            EXPECT_EQ(field->height(), heights[std::size_t(i)]);
            EXPECT_GE(field->height(), field->minimumSizeHint().height());
            if (field->isVisibleTo(form)) {
                EXPECT_TRUE(test::reachableIn(*field, *form));
            }
        }
        EXPECT_GT(form->viewport()->height(), 0);
        EXPECT_FALSE(test::saveScreenshot(*editor, QStringLiteral("crm-contact-editor-long-comment-") + window.name, editor->size()).isEmpty());

        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_EQ(contact->comments().size(), 1u);
        EXPECT_EQ(ContactComments::latest(*contact)->text(), ContactComments::trimmed(comment));
        EXPECT_EQ(box->toPlainText(), QString());
        QTRY_VERIFY2(box->viewport()->height() < 2 * line, "one line again once sent");
        QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ++row;
    }
}

// A comment typed a line at a time (Shift+Return) and one whose words wrap as they are typed: the
// box grows to its bound without a scroll bar, and the first line past the bound shows one, as the
// bio box does, so that the user sees lines are hidden above. Sending empties it and the bar goes.
TEST_F(ContactTableOnScreen, ACommentTypedPastItsBoundShowsAScrollBar)
{
    struct Case {
        const char* name;
        // Types the next line of the comment.
        std::function<void(CommentField*, int)> typeLine;
    };
    const std::vector<Case> cases {
        { "lines", [](CommentField* box, int line) {
              if (line > 0)
                  QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
              test::typeCharacters(box, QStringLiteral("Строка %1").arg(line + 1));
          } },
        { "wrapped words", [](CommentField* box, int line) {
              // Words until the text wraps onto line `line + 1`.
              const auto lines = [box] {
                  const QTextLayout* layout = box->document()->firstBlock().layout();
                  return layout ? layout->lineCount() : 0;
              };
              for (int words = 0; lines() <= line && words < 200; ++words)
                  test::typeCharacters(box, box->toPlainText().isEmpty() ? QStringLiteral("слово") : QStringLiteral(" слово"));
          } },
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [root, view, contact, editor] = openContact(test::mainWindowSizes().front().size, row++);
        ASSERT_NE(editor, nullptr);
        CommentField* box = editor->commentField();
        box->setFocus();
        const int line = box->fontMetrics().lineSpacing();
        for (int typed = 0; typed < CommentField::maximumLines; ++typed)
            c.typeLine(box, typed);
        QCoreApplication::processEvents();
        EXPECT_GE(box->viewport()->height(), CommentField::maximumLines * line);
        EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << "every line is in view";

        c.typeLine(box, CommentField::maximumLines);
        QCoreApplication::processEvents();
        EXPECT_LT(box->viewport()->height(), (CommentField::maximumLines + 1) * line) << "the box stays at its bound";
        ASSERT_TRUE(box->verticalScrollBar()->isVisible()) << "the hidden line has no mark";
        EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(test::seenRect(*box->verticalScrollBar(), *editor).size(), box->verticalScrollBar()->size());
        EXPECT_FALSE(test::saveScreenshot(*editor, QStringLiteral("crm-contact-editor-comment-past-its-bound-")
                                                       + QString::fromLatin1(c.name).replace(u' ', u'-'),
                                          editor->size()).isEmpty());

        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_EQ(contact->comments().size(), 1u);
        QCoreApplication::processEvents();
        EXPECT_FALSE(box->verticalScrollBar()->isVisible());
        QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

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
        for (const QString& status : { QStringLiteral("Follow up"), QStringLiteral("Call back") })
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
