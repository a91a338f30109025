/*
 * Opens the contact editor over a test store and works it with keys and clicks, then checks three
 * things: the contact record, whether the store still has unsaved changes, and what the sheet
 * shows. Fields write to the record while the user types, whereas comments are added and saved
 * when sent or when the sheet closes. Tests that look at unsaved changes save the contact before
 * opening it, so that any change found is the editor's. Events are processed after steps that
 * close a sheet or replace the contacts, because the results are read right after.
 */
#include "crm_screen_support.h"

#include "support/KeyTyping.h"

#include "platform/FileSystem.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactComments.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Leads/PublishedContacts.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"
#include "ui/features/CRM/CommentHistory.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/Planner/TaskEditor.h"
#include "ui/features/Shared/PublishedContactList.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;
using namespace zd::ui;

namespace {

// The store lives in the fixture and the editors in the test bodies, so an editor is gone before
// the store it works on.
class ContactEditorTest : public ::testing::Test {
protected:
    // The caller owns the editor. Used as a temporary, as in open(none)->sectionTitles(), it is
    // opened, read and destroyed within one statement.
    std::unique_ptr<ContactEditor> open(const std::shared_ptr<Contact>& contact)
    {
        auto editor = std::make_unique<ContactEditor>(f.store.container(), contact);
        editor->show();
        QCoreApplication::processEvents();
        return editor;
    }

    // Saves at once, so the context starts without pending changes and hasChanges() later speaks
    // for the editor alone.
    std::shared_ptr<Contact> saved(const QString& name)
    {
        auto contact = f.store.add(name);
        f.store.context().save();
        return contact;
    }

    // Reads the picker's texts in order, so a comparison covers the choices, their order and their
    // number together.
    static QStringList options(const QComboBox* picker)
    {
        QStringList out;
        for (int i = 0; i < picker->count(); ++i)
            out << picker->itemText(i);
        return out;
    }

    test::CRMScreenFixture f;
};

} // namespace

TEST_F(ContactEditorTest, TitleFollowsTheNameAndFieldsWriteTheRecordAsTyped)
{
    // A contact without a name gets the placeholder title, which gives way with the first letter
    // typed.
    auto contact = saved(QString());
    auto editor = open(contact);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Новый контакт"));
    QTest::keyClicks(editor->field(QStringLiteral("Имя")), QStringLiteral("L"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("L"));
    // Neither the outer spaces nor the missing "@" are corrected: the record holds exactly what
    // was typed, even after the sheet is closed with its button.
    QTest::keyClicks(editor->field(QStringLiteral("Email")), QStringLiteral(" not-an-email "));
    editor->doneButton()->click();
    EXPECT_EQ(contact->name(), QStringLiteral("L"));
    EXPECT_EQ(contact->email(), QStringLiteral(" not-an-email "));
}

TEST_F(ContactEditorTest, ChannelsSectionOnlyWithPublishedChannelsInTheirOrder)
{
    auto none = saved(QStringLiteral("None"));
    auto broken = saved(QStringLiteral("Broken"));
    // Readable JSON, but an object where a list is expected. It counts as no channels, and the
    // section stays out.
    broken->setContactChannelsJSON(QStringLiteral("{\"not\": \"a list\"}"));
    auto two = saved(QStringLiteral("Two"));
    two->setContactChannelsJSON(PublishedContacts::encode({
        {QStringLiteral("Instagram"), QStringLiteral("@two"), QStringLiteral("https://instagram.com/two"), {}, {}},
        {QStringLiteral("Email"), QStringLiteral("two@example.com"), QStringLiteral("mailto:two@example.com"), {}, {}},
    }));

    const QStringList without{QStringLiteral("Контакт"), QStringLiteral("Лид"), QStringLiteral("История комментариев")};
    EXPECT_EQ(open(none)->sectionTitles(), without);
    EXPECT_EQ(open(broken)->sectionTitles(), without);
    // Opening the contact must not overwrite channel data it can't use.
    EXPECT_EQ(broken->contactChannelsJSON(), QStringLiteral("{\"not\": \"a list\"}"));
    // With channels the extra section comes second, between the contact's fields and the lead's.
    auto editor = open(two);
    EXPECT_EQ(editor->sectionTitles(), (QStringList{QStringLiteral("Контакт"), QStringLiteral("Связь и ссылки"),
                                                    QStringLiteral("Лид"), QStringLiteral("История комментариев")}));
    // The list keeps the order in which the channels were encoded.
    ASSERT_EQ(editor->channels()->contacts().size(), 2u);
    EXPECT_EQ(editor->channels()->contacts()[0].value, QStringLiteral("@two"));
    EXPECT_EQ(editor->channels()->contacts()[1].value, QStringLiteral("two@example.com"));
}

TEST_F(ContactEditorTest, TypeOptionsFollowTheStoredList)
{
    auto contact = saved(QStringLiteral("Typed"));
    auto editor = open(contact);
    // The undefined type comes first, ahead of the types from the settings.
    EXPECT_EQ(options(editor->typePicker()), (QStringList{QStringLiteral("Не определено"), QStringLiteral("Kiro Vantell"),
                                                          QStringLiteral("Orrinax"), QStringLiteral("Dezmond Vale")}));
    // An empty text and one of nothing but white space and line breaks both mean an empty list,
    // leaving the undefined type as the sole option.
    for (const QString& blank : {QString(), QStringLiteral(" \n\t\r\n")}) {
        // The settings change while the editor is open, and the picker has to follow without being
        // opened again.
        Settings::shared().set(CRMPreferences::customTypes, blank);
        EXPECT_EQ(options(editor->typePicker()), QStringList{QStringLiteral("Не определено")});
    }
    Settings::shared().set(CRMPreferences::customTypes, QStringLiteral("DJ"));
    // With "DJ" as the one stored type, the options are the undefined type at 0 and "DJ" at 1.
    test::pickOption(editor->typePicker(), 1);
    EXPECT_EQ(contact->typeRaw(), QStringLiteral("DJ"));
    test::pickOption(editor->typePicker(), 0);
    // Choosing the first option stores its text, not an empty string.
    EXPECT_EQ(contact->typeRaw(), QStringLiteral("Не определено"));
}

TEST_F(ContactEditorTest, OpeningAndClosingKeepsValuesOutsideTheOptions)
{
    auto contact = f.store.add(QStringLiteral("Odd"));
    // A type no longer in the list, an unknown status and a score above 100: values the controls
    // can't offer but a stored record may hold.
    contact->setTypeRaw(QStringLiteral("Removed type"));
    contact->setStatusRaw(QStringLiteral("Someday"));
    contact->setLeadScore(150);
    f.store.context().save();

    auto editor = open(contact);
    // No option is selected. Falling back to the first one would misstate the record and could
    // write that option over the stored value.
    EXPECT_EQ(editor->typePicker()->currentIndex(), -1);
    EXPECT_EQ(editor->statusPicker()->currentIndex(), -1);
    EXPECT_EQ(editor->scoreStepper()->text(), QStringLiteral("Lead Score: 150"));
    editor->doneButton()->click();
    // Opening and closing wrote nothing, not even a corrected score.
    EXPECT_FALSE(f.store.context().hasChanges());
    EXPECT_EQ(contact->typeRaw(), QStringLiteral("Removed type"));
    EXPECT_EQ(contact->statusRaw(), QStringLiteral("Someday"));
    EXPECT_EQ(contact->leadScore(), 150);

    // A press brings the score into range.
    editor = open(contact);
    // Above the upper limit there is nowhere to go up, so one button is off while the other still
    // works.
    EXPECT_FALSE(editor->scoreStepper()->incrementButton()->isEnabled());
    editor->scoreStepper()->decrementButton()->click();
    // One step down from 150 would be 149, which is still out of range, so it lands on the limit
    // of 100 and not on 99.
    EXPECT_EQ(contact->leadScore(), 100);
    EXPECT_EQ(editor->scoreStepper()->text(), QStringLiteral("Lead Score: 100"));
    contact->setLeadScore(0);
    // Opened again after the record was set directly, to test the lower end: down from 0 stays 0,
    // up gives 1.
    editor = open(contact);
    editor->scoreStepper()->decrementButton()->click();
    EXPECT_EQ(contact->leadScore(), 0);
    editor->scoreStepper()->incrementButton()->click();
    EXPECT_EQ(contact->leadScore(), 1);

    test::pickOption(editor->statusPicker(), editor->statusPicker()->findText(QStringLiteral("VIP")));
    EXPECT_EQ(contact->statusRaw(), QStringLiteral("VIP"));
}

TEST_F(ContactEditorTest, ALegacyNoteBecomesTheFirstCommentDatedWithTheContactOnce)
{
    auto contact = f.store.add(QStringLiteral("Old"));
    // A fixed date in the past, so a comment dated with the time of opening would be noticed.
    const QDateTime firstOfMarch(QDate(2025, 3, 1), QTime(10, 30));
    contact->setCreatedAt(Timestamp::fromDateTime(firstOfMarch));
    contact->setNotes(QStringLiteral("  Likes dark trap.\n"));
    f.store.context().save();

    // Opening alone turns the note into a comment; nothing is typed or pressed.
    open(contact)->close();
    ASSERT_EQ(contact->comments().size(), 1u);
    EXPECT_EQ(contact->comments()[0]->text(), QStringLiteral("Likes dark trap."));
    EXPECT_EQ(contact->comments()[0]->createdAt(), contact->createdAt());
    // The note is emptied in the same step. That, and the comment now present, keeps the second
    // opening from adding it again.
    EXPECT_EQ(contact->notes(), QString());
    auto editor = open(contact);
    EXPECT_EQ(contact->comments().size(), 1u);
    EXPECT_EQ(editor->history()->texts(), QStringList{QStringLiteral("Likes dark trap.")});
    // The expected date is formatted with the system locale, as month names differ from one
    // machine to another.
    EXPECT_TRUE(editor->history()->rows()[0]->caption().contains(QLocale::system().toString(firstOfMarch.date(), QStringLiteral("d MMM yyyy"))));

    // With a comment already there, a new note stays where it is.
    contact->setNotes(QStringLiteral("written again"));
    open(contact);
    EXPECT_EQ(contact->notes(), QStringLiteral("written again"));
    EXPECT_EQ(contact->comments().size(), 1u);
}

TEST_F(ContactEditorTest, SendingTrimsAndBlankTextSendsNothing)
{
    auto contact = saved(QStringLiteral("Talk"));
    auto editor = open(contact);
    EXPECT_TRUE(editor->history()->showsEmptyNotice());

    QTest::keyClicks(editor->commentField(), QStringLiteral("   "));
    EXPECT_FALSE(editor->sendButton()->isEnabled());
    // Return sends in this field. With blank text it neither sends nor adds a line break, so the
    // three spaces stay as they were.
    QTest::keyClick(editor->commentField(), Qt::Key_Return);
    EXPECT_TRUE(contact->comments().empty());
    EXPECT_EQ(editor->commentField()->toPlainText(), QStringLiteral("   "));

    editor->commentField()->setPlainText(QStringLiteral("first"));
    editor->sendButton()->click();
    // The outer spaces and the line break are dropped: "  word\n" is stored as "word".
    editor->commentField()->setPlainText(QStringLiteral("  word\n"));
    editor->sendButton()->click();
    EXPECT_EQ(editor->history()->texts(), (QStringList{QStringLiteral("first"), QStringLiteral("word")}));
    EXPECT_EQ(editor->commentField()->toPlainText(), QString());
    // Sending saves the store itself; it does not wait for the sheet to close.
    EXPECT_FALSE(f.store.context().hasChanges());
}

// Closing the sheet keeps what was typed into the comment bar as the send button would: trimmed,
// the newest comment, saved; a blank draft adds nothing. Every way of closing it alike.
TEST_F(ContactEditorTest, ClosingTheEditorInAnyWayKeepsATypedComment)
{
    // One way of closing the sheet. The name goes into the failure trace, as the same checks run
    // for each way.
    struct Way {
        const char* name;
        std::function<void(ContactEditor&)> close;
    };
    const std::vector<Way> ways {
        {"Готово", [](ContactEditor& editor) { editor.doneButton()->click(); }},
        {"Esc in the comment bar", [](ContactEditor& editor) { QTest::keyClick(editor.commentField(), Qt::Key_Escape); }},
        {"the window's close button", [](ContactEditor& editor) { editor.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto contact = saved(QStringLiteral("Draft"));
        // Dated far in the past, so the comment kept from the draft must come after it in the
        // oldest-first order.
        LeadComment::create(QStringLiteral("earlier"), contact)->setCreatedAt(Timestamp{1e12});
        f.store.context().save();
        auto editor = open(contact);
        // The spaces around the text show whether the draft is trimmed as a sent comment is.
        test::typeCharacters(editor->commentField(), QStringLiteral("  Перезвонить в пятницу "));
        way.close(*editor);
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor->isVisible());
        const auto comments = ContactComments::oldestFirst(*contact);
        ASSERT_EQ(comments.size(), 2u);
        EXPECT_EQ(comments[1]->text(), QStringLiteral("Перезвонить в пятницу"));
        // The draft is stored as a new comment, so it carries no edit time.
        EXPECT_FALSE(comments[1]->editedAt().has_value());
        EXPECT_FALSE(f.store.context().hasChanges()) << "the comment is saved";

        // Blank text is no comment, however the sheet closes.
        auto blank = saved(QStringLiteral("Blank"));
        editor = open(blank);
        test::typeCharacters(editor->commentField(), QStringLiteral("   "));
        // Appending an empty paragraph puts a line break after the spaces, so blank text of more
        // than one line is covered too.
        editor->commentField()->appendPlainText(QString());
        way.close(*editor);
        QCoreApplication::processEvents();
        EXPECT_TRUE(blank->comments().empty());
    }
}

// The send button still sends, and closing afterwards adds nothing more; a second draft typed
// after a send is kept on its own.
TEST_F(ContactEditorTest, ACommentSentBeforeClosingIsAddedOnce)
{
    auto contact = saved(QStringLiteral("Sent"));
    auto editor = open(contact);
    test::typeCharacters(editor->commentField(), QStringLiteral("отправлен"));
    editor->sendButton()->click();
    EXPECT_EQ(editor->history()->texts(), QStringList{QStringLiteral("отправлен")});
    // The field was emptied by sending, so closing finds no draft and the comment count stays at
    // one.
    editor->doneButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(contact->comments().size(), 1u);

    editor = open(contact);
    test::typeCharacters(editor->commentField(), QStringLiteral("первый"));
    // The first text is sent with Return and the second is left in the field, so one sheet adds a
    // comment in each way.
    QTest::keyClick(editor->commentField(), Qt::Key_Return);
    test::typeCharacters(editor->commentField(), QStringLiteral("второй"));
    editor->doneButton()->click();
    QCoreApplication::processEvents();
    QStringList texts;
    for (const auto& comment : ContactComments::oldestFirst(*contact))
        texts << comment->text();
    // The order shows that the draft kept on closing comes after the one sent before it, and that
    // the comment from the earlier sheet was not repeated.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("отправлен"), QStringLiteral("первый"), QStringLiteral("второй")}));
}

// Quitting the application with the sheet open (closing the main window quits it) keeps the draft
// too, saved before the program ends.
TEST_F(ContactEditorTest, QuittingWithTheEditorOpenKeepsATypedComment)
{
    auto contact = saved(QStringLiteral("Quit"));
    auto editor = open(contact);
    test::typeCharacters(editor->commentField(), QStringLiteral("перед выходом"));
    // Queued so that it fires inside exec(); quitting before the event loop runs would have no
    // effect, and exec() would then not return.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // The editor object still exists here, so the comment was saved during the quit and not by the
    // editor's destruction.
    ASSERT_EQ(contact->comments().size(), 1u);
    EXPECT_EQ(contact->comments()[0]->text(), QStringLiteral("перед выходом"));
    EXPECT_FALSE(f.store.context().hasChanges());
}

TEST_F(ContactEditorTest, CommentsOfOneTimeKeepTheContactsOrder)
{
    auto contact = f.store.add(QStringLiteral("Same time"));
    // Created first but given the latest time, so the history must sort by time and can't simply
    // list comments as they were added.
    auto later = LeadComment::create(QStringLiteral("later"), contact);
    auto a = LeadComment::create(QStringLiteral("a"), contact);
    auto b = LeadComment::create(QStringLiteral("b"), contact);
    later->setCreatedAt(Timestamp{2e12});
    a->setCreatedAt(Timestamp{1e12});
    // The same time as "a". With equal times the order in the contact decides, so "a" stays ahead
    // of "b".
    b->setCreatedAt(Timestamp{1e12});
    f.store.context().save();
    EXPECT_EQ(open(contact)->history()->texts(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("later")}));
}

TEST_F(ContactEditorTest, CommentEditorSavesEvenUnchangedAndRefusesBlankText)
{
    auto contact = f.store.add(QStringLiteral("Edit"));
    auto comment = LeadComment::create(QStringLiteral("original"), contact);
    f.store.context().save();
    auto editor = open(contact);

    // Clicks the first history row and returns the sheet it opens. The row is looked up on every
    // call, since the history may have been rebuilt after the last sheet closed.
    const auto openComment = [&] {
        QTest::mouseClick(editor->history()->rows().at(0), Qt::LeftButton);
        QCoreApplication::processEvents();
        return editor->commentEditor();
    };
    LeadCommentEditor* sheet = openComment();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->textEditor()->toPlainText(), QStringLiteral("original"));
    sheet->textEditor()->clear();
    // A comment can't be emptied through its editor: blank text turns saving off.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(comment->text(), QStringLiteral("original"));
    // Cancelling drops the cleared text and leaves no trace of an edit.
    EXPECT_FALSE(comment->editedAt().has_value());

    sheet = openComment();
    ASSERT_NE(sheet, nullptr);
    sheet->saveButton()->click();
    QCoreApplication::processEvents();
    // Pressing save counts as an edit even with the same text, so the edit time is set and the
    // caption shows it.
    ASSERT_TRUE(comment->editedAt().has_value());
    EXPECT_EQ(comment->text(), QStringLiteral("original"));
    EXPECT_TRUE(editor->history()->rows().at(0)->caption().contains(QStringLiteral("· Изменено ")));
}

TEST_F(ContactEditorTest, RemindOpensAnUnsavedTaskAndClosingItLeavesNothing)
{
    auto contact = saved(QStringLiteral("Mora"));
    auto editor = open(contact);
    editor->remindButton()->click();
    TaskEditor* task = editor->taskEditor();
    ASSERT_NE(task, nullptr);
    // The title is filled in from the contact's name, ready to be saved as it is.
    EXPECT_EQ(task->titleField()->text(), QStringLiteral("Связаться: Mora"));
    task->cancelButton()->click();
    QCoreApplication::processEvents();
    // Two checks, because a cancelled task must neither be stored nor be left in the context as a
    // change for some later save to pick up.
    EXPECT_TRUE(f.store.context().fetch<ProducerTask>().empty());
    EXPECT_FALSE(f.store.context().hasChanges());

    // A second press starts anew; its save stores one task.
    editor->remindButton()->click();
    ASSERT_NE(editor->taskEditor(), nullptr);
    editor->taskEditor()->saveButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.store.context().fetch<ProducerTask>().size(), 1u);
    // The task refers to its contact by the id in text form, so the comparison goes through
    // uuidText().
    EXPECT_EQ(f.store.context().fetch<ProducerTask>()[0]->contactID(), uuidText(contact->id()));
    EXPECT_EQ(f.store.context().fetch<ProducerTask>()[0]->reminderMinutes(), 15);
}

TEST_F(ContactEditorTest, ASyncReplacingTheContactsKeepsTheEditorOnTheSameIdOrClosesIt)
{
    auto contact = f.store.add(QStringLiteral("Synced"));
    LeadComment::create(QStringLiteral("kept"), contact);
    // A second contact, so the store is not empty once the first is removed from the copy below.
    auto other = f.store.add(QStringLiteral("Other"));
    f.store.context().save();
    // Taken before the sync, which replaces the contact object but keeps its id.
    const QUuid id = contact->id();
    auto editor = open(contact);

    // The server's copy comes in: every contact deleted and inserted again with the same ids.
    CloudWorkspace::capture(f.store.context()).apply(f.store.context());
    QCoreApplication::processEvents();
    // The pointer held here is the old, deleted object; the editor has moved on to the new one
    // with the same id.
    EXPECT_TRUE(contact->isDeleted());
    ASSERT_TRUE(editor->isVisible());
    ASSERT_NE(editor->contact(), nullptr);
    EXPECT_EQ(editor->contact()->id(), id);
    // Typed after the swap, so it shows which object the fields write to: the new contact gets the
    // genre, and the old one must stay untouched.
    QTest::keyClicks(editor->field(QStringLiteral("Жанр")), QStringLiteral("Drill"));
    editor->commentField()->setPlainText(QStringLiteral("after sync"));
    editor->sendButton()->click();
    EXPECT_EQ(editor->contact()->genre(), QStringLiteral("Drill"));
    EXPECT_EQ(editor->history()->texts(), (QStringList{QStringLiteral("kept"), QStringLiteral("after sync")}));
    EXPECT_EQ(contact->genre(), QString());

    // A copy without the contact closes the editor.
    auto workspace = CloudWorkspace::capture(f.store.context());
    // Ids are compared without regard to letter case, so a difference in how the text was written
    // can't leave the contact in the copy.
    std::erase_if(workspace.contacts, [&](const CloudLead& lead) { return lead.id.compare(uuidText(id), Qt::CaseInsensitive) == 0; });
    workspace.apply(f.store.context());
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->isVisible());
    // The editor lets go of its contact as well as closing, leaving nothing for a later write to
    // reach.
    EXPECT_EQ(editor->contact(), nullptr);
    Q_UNUSED(other);
}

// A comment typed while another device deletes the contact is not lost with it: the editor closes,
// as the contact is gone, and the comment is kept with the contact as it was shown in a
// "Conflict-" copy beside the store, which an alert names. Without a comment nothing is kept.
TEST_F(ContactEditorTest, ACommentTypedWhileAnotherDeviceDeletesTheContactIsKeptAndTold)
{
    // Conflict copies are written beside the store file, so its folder is where to look for them.
    const QDir folder = QFileInfo(f.store.container()->path()).absoluteDir();
    // Searches all top-level windows, as the editor is already closed when the alert is up. The
    // object name and visibility leave out other message boxes and ones already closed.
    const auto alerts = [] {
        std::vector<QMessageBox*> out;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == QLatin1String("draftKeptAlert") && box->isVisible())
                out.push_back(box);
        return out;
    };
    // Stands in for another device: takes the current state, removes one contact and applies the
    // result, as a sync that brings a deletion would.
    const auto deleteElsewhere = [&](const QUuid& id) {
        auto workspace = CloudWorkspace::capture(f.store.context());
        std::erase_if(workspace.contacts, [&](const CloudLead& lead) { return lead.id.compare(uuidText(id), Qt::CaseInsensitive) == 0; });
        workspace.apply(f.store.context());
        QCoreApplication::processEvents();
    };

    auto blank = saved(QStringLiteral("Без черновика"));
    auto plain = open(blank);
    deleteElsewhere(blank->id());
    EXPECT_FALSE(plain->isVisible());
    // Gives an alert or a copy made by mistake time to appear. The empty folder found here also
    // means that a copy seen later belongs to the second contact.
    QTest::qWait(50);
    EXPECT_TRUE(folder.entryList({ "Conflict-*.json" }).isEmpty());
    EXPECT_TRUE(alerts().empty());

    auto contact = saved(QStringLiteral("Артём"));
    // A field and an earlier comment beside the draft, to show that the copy holds the whole
    // contact and not just the unsent text.
    contact->setGenre(QStringLiteral("Drill"));
    LeadComment::create(QStringLiteral("Первый звонок"), contact);
    f.store.context().save();
    auto editor = open(contact);
    test::typeCharacters(editor->commentField(), QStringLiteral("Перезвонить в пятницу"));
    deleteElsewhere(contact->id());

    EXPECT_FALSE(editor->isVisible());
    // The sheet closes first and the alert may follow, so it is waited for, up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts().empty(); }, 5000));
    const QStringList copies = folder.entryList({ "Conflict-*.json" });
    ASSERT_EQ(copies.size(), 1);
    const CloudWorkspace kept = CloudWorkspace::decode(FileSystem::readFile(folder.filePath(copies.front())));
    ASSERT_EQ(kept.contacts.size(), 1u);
    EXPECT_EQ(kept.contacts.front().name, QStringLiteral("Артём"));
    EXPECT_EQ(kept.contacts.front().genre, QStringLiteral("Drill"));
    QStringList texts;
    for (const CloudComment& comment : kept.contacts.front().comments)
        texts << comment.text;
    // Sorted because this check is about which comments were kept, not their order.
    texts.sort();
    EXPECT_EQ(texts, (QStringList { QStringLiteral("Первый звонок"), QStringLiteral("Перезвонить в пятницу") }));

    QMessageBox* alert = alerts().front();
    EXPECT_EQ(alert->text(), QStringLiteral("Контакт «Артём» удалён на другом устройстве"));
    // The alert gives the file's name, so the user can find the copy.
    EXPECT_TRUE(alert->informativeText().contains(copies.front())) << alert->informativeText().toStdString();
    EXPECT_FALSE(test::saveScreenshot(*alert, QStringLiteral("crm_contact_editor_draft_kept")).isEmpty());
    alert->close();
}

TEST_F(ContactEditorTest, Screenshot)
{
    auto contact = f.store.add(QStringLiteral("Артём Волков"), ContactKind::Artist, QStringLiteral("artem@example.com"),
                               QStringLiteral("artem.beats"));
    contact->setGenre(QStringLiteral("Drill"));
    // One published channel, so that the optional channels section appears in the picture.
    contact->setContactChannelsJSON(PublishedContacts::encode(
        {{QStringLiteral("Email"), QStringLiteral("artem@example.com"), QStringLiteral("mailto:artem@example.com"), {}, {}}}));
    LeadComment::create(QStringLiteral("Созвонились, ждёт биты в стиле Drill до пятницы."), contact);
    f.store.context().save();
    auto editor = open(contact);
    EXPECT_FALSE(test::saveScreenshot(*editor, QStringLiteral("crm_contact_editor"), editor->size()).isEmpty());
}

TEST_F(ContactEditorTest, ALongNameIsCutBeforeTheButtonsNeverDrawnUnderThem)
{
    // When this returns true the test ends here; the checks below run in a pass where it returns
    // false.
    if (test::runInEachSystemLocale())
        return;
    const QString name = QStringLiteral("Александр Константинович Преображенский-Задунайский feat. Lil Переулок (Official Beat Request)");
    auto contact = saved(name);
    auto editor = open(contact);
    auto* heading = editor->findChild<QLabel*>(QStringLiteral("editorTitle"));
    ASSERT_NE(heading, nullptr);
    // The label and the window title keep the full name. The shortening happens in painting, so
    // the drawn text has to be checked separately below.
    EXPECT_EQ(heading->text(), name);
    EXPECT_EQ(editor->windowTitle(), name);
    QWidget* remind = editor->findChild<QPushButton*>(QStringLiteral("remind"));
    ASSERT_NE(remind, nullptr);
    // Compares the label's right edge with the button's left edge, so even one pixel of overlap
    // fails.
    EXPECT_LT(heading->geometry().right(), remind->geometry().left()) << "the name ends before \"Напомнить\"";
    const QStringList shown = test::paintedLines(*heading);
    // Reads the text as painted: a single line, so the name is not wrapped, starting with the
    // first name and ending in an ellipsis, so it is cut at its end.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Александр"))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("…"))) << shown.first().toStdString();
    EXPECT_FALSE(test::saveScreenshot(*editor, QStringLiteral("crm_contact_editor_long_name"), editor->size()).isEmpty());
}
