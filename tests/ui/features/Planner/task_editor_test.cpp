/*
 * Drives the task editor through its widgets and checks both what the form shows and what a save
 * leaves in the store. A test puts tasks and contacts into the fixture's store, opens an editor on
 * it, types, picks or clicks, then reads the records back. The contact picker's model is also
 * tested alone, with small limits that force it to load in slices. Failed saves come from a second
 * connection that holds the write lock. The list of follow-ups grows over a whole test, so its
 * size tells how many saves went through.
 */
#include "planner_support.h"
#include "support/ContactChanges.h"
#include "support/KeyTyping.h"
#include "support/Screenshot.h"

#include "platform/FileWork.h"
#include "services/Cloud/CloudWorkspace.h"
#include "ui/features/Planner/ContactPickerModel.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zd;
using namespace zd::ui;

namespace {

// The editors get an environment whose followUp captures the fixture, so an editor must not
// outlive the test body that opened it.
class TaskEditorTest : public test::PlannerTest {
protected:
    std::unique_ptr<TaskEditor> open(std::shared_ptr<ProducerTask> task, const QDateTime& initial = QDateTime::currentDateTime(),
                                     std::shared_ptr<Contact> lead = nullptr)
    {
        auto editor = std::make_unique<TaskEditor>(std::move(task), initial, std::move(lead), environment());
        editor->show();
        return editor;
    }
    // Clears first, because typed characters would otherwise join the title already in the field.
    static void retitle(TaskEditor& editor, const QString& title)
    {
        editor.titleField()->clear();
        test::typeCharacters(editor.titleField(), title);
    }
    static void pick(QComboBox* picker, const QString& text)
    {
        const int row = picker->findText(text);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // picker unchanged.
        ASSERT_GE(row, 0) << text.toStdString();
        picker->setCurrentIndex(row);
        // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the
        // signal is sent by hand to make the change count as one.
        Q_EMIT picker->activated(row);
    }
};

TEST_F(TaskEditorTest, ThreeWaysToOpenIt)
{
    const auto lead = addContact(QStringLiteral("Мира"));
    addContact(QStringLiteral("Артём"));
    // Taken once, so that the editor and the expected values start from the same moment.
    const QDateTime opened = QDateTime::currentDateTime();

    auto task = addTask(QStringLiteral("Сведение"), Timestamp::fromDateTime(opened.addDays(2)));
    task->setNotes(QStringLiteral("стемы"));
    task->setContactID(uuidText(lead->id()));
    task->setPriority(2);
    task->setReminderMinutes(60);
    context().save();

    struct Case {
        const char* name;
        std::shared_ptr<ProducerTask> task;
        std::shared_ptr<Contact> lead;
        const char* heading;
        QString title;
        QString leadText;
        const char* priority;
        const char* reminder;
        QDateTime due;
        bool canSave;
    };
    const Case cases[] = {
        { "an existing task (the lead is ignored)", task, addContact(QStringLiteral("Другой")), "Редактирование задачи",
          QStringLiteral("Сведение"), QStringLiteral("Мира"), "Высокий", "За час", opened.addDays(2), true },
        { "a new task for a contact", nullptr, lead, "Новый план", QStringLiteral("Связаться: Мира"), QStringLiteral("Мира"),
          "Обычный", "За 15 минут", opened, true },
        { "a new task", nullptr, nullptr, "Новый план", QString(), QStringLiteral("Без привязки"), "Обычный",
          "Без напоминания", opened, false },
    };
    // The cases differ in what is passed: a task wins over a lead, a lead alone gives a ready
    // title and a 15 minute reminder, and with neither the title is empty, so saving is off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = open(c.task, opened, c.lead);
        EXPECT_EQ(editor->heading()->text(), QString::fromUtf8(c.heading));
        EXPECT_EQ(editor->titleField()->text(), c.title);
        EXPECT_EQ(editor->leadPicker()->currentText(), c.leadText);
        EXPECT_EQ(editor->priorityPicker()->currentText(), QString::fromUtf8(c.priority));
        EXPECT_EQ(editor->reminderPicker()->currentText(), QString::fromUtf8(c.reminder));
        // Compared as text to the minute, so seconds and milliseconds in the current time play no
        // part.
        EXPECT_EQ(editor->datePicker()->dateTime().toString("dd.MM.yyyy HH:mm"), c.due.toString("dd.MM.yyyy HH:mm"));
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.canSave);
        EXPECT_EQ(editor->size(), QSize(TaskEditor::sheetWidth, TaskEditor::sheetHeight));
    }
}

TEST_F(TaskEditorTest, TheLeadPickerListsEveryContactByNameAfterNoLink)
{
    {
        const auto editor = open(nullptr);
        EXPECT_EQ(editor->leadPicker()->count(), 1);
        EXPECT_EQ(editor->leadPicker()->itemText(0), QStringLiteral("Без привязки"));
    }
    // Inserted from the highest number down, so the order of insertion is the reverse of the
    // expected one. The numbers are padded to five digits, which makes order by name the same as
    // order by number: 00000 comes first and 09999 last.
    for (int i = 9999; i >= 0; --i)
        context().insert(Contact::create(QStringLiteral("Контакт %1").arg(i, 5, 10, QLatin1Char('0')), ContactKind::Artist, {}, {},
                                         LeadStatus::New));
    context().save();
    const auto editor = open(nullptr);
    QComboBox* picker = editor->leadPicker();
    EXPECT_EQ(picker->model(), editor->contactModel());
    // Ten thousand contacts and the entry for no link, which keeps row 0.
    ASSERT_EQ(picker->count(), 10001);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Контакт 00000"));
    EXPECT_EQ(picker->itemText(10000), QStringLiteral("Контакт 09999"));
}

// More contacts than the picker sorts at once are read a slice a turn and sorted on the pool; the
// entries are then those of a picker filled at once, whatever the store did between two slices.
TEST_F(TaskEditorTest, APickerOfManyContactsIsFilledOnceReadAndSortedAsOneFilledAtOnce)
{
    const std::vector<test::ContactChange> cases = test::contactChangesBetweenSlices();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one store, so the contacts of the previous case are removed before the
        // same eight are inserted again.
        for (const auto& contact : context().fetch<Contact>())
            context().remove(contact);
        // The repeated names and the empty one make the order of equal names matter, as the rows
        // are compared by id as well as by text.
        for (const char* name : { "Мира", "Борис", "Мира", "Яна", "", "Артём", "Борис", "Ольга" })
            context().insert(Contact::create(QString::fromUtf8(name), ContactKind::Artist, {}, {}, LeadStatus::New));
        context().save();

        // At most 2 contacts are sorted at once and 3 are read a turn. Eight contacts exceed the
        // first limit, so the picker starts out loading with only the entry for no link.
        ContactPickerModel picker(context(), nullptr, 2, 3);
        EXPECT_TRUE(picker.loading());
        EXPECT_EQ(picker.rowCount(), 1);
        EXPECT_EQ(picker.data(picker.index(0)).toString(), ContactPickerModel::noContact);
        // The spy is connected before the event loop runs again, so it cannot miss the signal, and
        // it also shows a signal sent twice.
        QSignalSpy loaded(&picker, &ContactPickerModel::loaded);
        // The change reaches the store while the picker is still loading; the events that let it
        // go on are run by QTRY_COMPARE below.
        test.apply(context());
        QTRY_COMPARE(loaded.count(), 1);
        EXPECT_FALSE(picker.loading());

        // Built after the change with the default limits, which this few contacts do not exceed,
        // so it is complete as soon as it is constructed and serves as the reference.
        const ContactPickerModel atOnce(context());
        ASSERT_FALSE(atOnce.loading());
        ASSERT_EQ(picker.rowCount(), atOnce.rowCount());
        for (int row = 0; row < atOnce.rowCount(); ++row) {
            EXPECT_EQ(picker.data(picker.index(row)).toString(), atOnce.data(atOnce.index(row)).toString()) << row;
            EXPECT_EQ(picker.idAt(row), atOnce.idAt(row)) << row;
            // Looks the row up by id, which has to work for two contacts of the same name as well.
            EXPECT_EQ(picker.rowOf(atOnce.idAt(row)), row);
        }
    }
}

TEST_F(TaskEditorTest, APickerClosedWhileItReadsOrSortsLeavesNothingBehind)
{
    for (int i = 0; i < 10; ++i)
        addContact(QStringLiteral("Контакт %1").arg(i));
    // With 3 a turn, ten contacts need four turns, so the picker goes away between slices. With
    // 100 a turn one read takes them all, and what remains is the sort.
    for (const std::size_t perTurn : { std::size_t(3), std::size_t(100) }) {
        SCOPED_TRACE(perTurn == 3 ? "while it reads" : "while it sorts");
        auto picker = std::make_unique<ContactPickerModel>(context(), nullptr, 2, perTurn);
        ASSERT_TRUE(picker->loading());
        // The picker is destroyed before the pool's work is finished, so a late result meets a
        // picker that no longer exists. Nothing is expected afterwards: the test passes if neither
        // step crashes.
        picker.reset();
        FileWork::finish();
    }
}

// The entry the editor shows once the picker is filled: the task's contact, unless the user chose
// another entry meanwhile.
TEST_F(TaskEditorTest, AFilledPickerShowsTheTasksContactOrWhatWasChosenMeanwhile)
{
    const auto lead = addContact(QStringLiteral("Мира"));
    addContact(QStringLiteral("Артём"));
    addContact(QStringLiteral("Борис"));
    auto task = addTask(QStringLiteral("Сведение"), Timestamp::now());
    task->setContactID(uuidText(lead->id()));
    context().save();
    // The order of the passes matters. The first saves the contact back unchanged, so the task
    // still has it for the second, which clears it.
    for (const bool choseMeanwhile : { false, true }) {
        SCOPED_TRACE(choseMeanwhile ? "no link chosen meanwhile" : "nothing chosen");
        TaskEditor::Environment slow = environment();
        // Three contacts exceed a limit of one, so the editor opens with its picker still loading,
        // one contact a turn.
        slow.contactsSortedAtOnce = 1;
        slow.contactsPerTurn = 1;
        TaskEditor editor(task, QDateTime::currentDateTime(), nullptr, slow);
        editor.show();
        QComboBox* picker = editor.leadPicker();
        EXPECT_TRUE(editor.contactModel()->loading());
        // The task's contact has no row yet. The picker shows no entry at all, since showing the
        // one for no link would state something untrue about the task.
        EXPECT_EQ(picker->currentIndex(), -1);
        if (choseMeanwhile)
            pick(picker, ContactPickerModel::noContact);
        QTRY_VERIFY(!editor.contactModel()->loading());
        EXPECT_EQ(picker->currentText(), choseMeanwhile ? ContactPickerModel::noContact : QStringLiteral("Мира"));
        // Saving proves that the shown entry is also the one written, and that filling the picker
        // did not count as the user's choice.
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        EXPECT_EQ(task->contactID(), choseMeanwhile ? QString() : uuidText(lead->id()));
    }
}

TEST_F(TaskEditorTest, SavingWritesTheFormTrimmedTitleExactNotesAndFollowsUp)
{
    const auto lead = addContact(QStringLiteral("Мира"));
    const auto editor = open(nullptr);
    // Three spaces trim to an empty title, so the button is off, and Return in the field must not
    // get round it.
    retitle(*editor, QStringLiteral("   "));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClick(editor->titleField(), Qt::Key_Return);
    EXPECT_TRUE(tasks().empty());

    editor->titleField()->setText(QStringLiteral(" \tПозвонить Мире  "));
    // The notes are expected back character by character. QPlainTextEdit::toPlainText() turns a
    // no-break space into an ordinary one, so a save that read the notes that way would fail here.
    const QString notes = QStringLiteral("  две строки\nвторая\u00a0с пробелом  ");
    editor->notesEditor()->setPlainText(notes);
    pick(editor->leadPicker(), QStringLiteral("Мира"));
    pick(editor->priorityPicker(), QStringLiteral("Высокий"));
    pick(editor->reminderPicker(), QStringLiteral("В срок"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

    ASSERT_EQ(tasks().size(), 1u);
    const auto saved = tasks().front();
    EXPECT_FALSE(saved->hasUnsavedChanges());
    EXPECT_EQ(saved->title(), QStringLiteral("Позвонить Мире"));
    EXPECT_EQ(saved->notes(), notes);
    EXPECT_EQ(saved->contactID(), uuidText(lead->id()));
    EXPECT_EQ(saved->priority(), 2);
    // Zero minutes is a reminder at the due moment, not the lack of one, which is why the
    // follow-up below is recorded as true.
    EXPECT_EQ(saved->reminderMinutes(), 0);
    EXPECT_FALSE(saved->isCompleted());
    EXPECT_FALSE(editor->isVisible());
    // Permission is asked only for a task with a reminder.
    EXPECT_EQ(followUps, std::vector<bool> { true });

    // The second save edits the stored task. Its false is added after the first save's true, as
    // the list is not cleared between them.
    const auto again = open(saved);
    pick(again->reminderPicker(), QStringLiteral("Без напоминания"));
    QTest::mouseClick(again->saveButton(), Qt::LeftButton);
    EXPECT_EQ(followUps, (std::vector<bool> { true, false }));
}

// Values that no entry of a picker stands for, a due time with fractions of a millisecond and the
// completion flag come back from a save as they were.
TEST_F(TaskEditorTest, WhatTheFormDoesNotShowIsSavedBackUnchanged)
{
    // QDateTime holds whole milliseconds, so the .75 cannot pass through the date picker. It
    // survives only if the save leaves an untouched due time alone.
    auto task = addTask(QStringLiteral("Старое"), Timestamp { 4102444799999.75 }, true);
    task->setContactID(QStringLiteral("5a1d0c3b-7e2f-4a60-9b1e-2c4d6f8a0b13"));  // lower case: no contact
    task->setPriority(7);
    task->setReminderMinutes(30);
    task->setIsRecurring(true);
    context().save();

    const auto editor = open(task);
    // An index of -1 means that no entry matches the stored value; the save must then keep that
    // value instead of writing the first entry's.
    EXPECT_EQ(editor->leadPicker()->currentIndex(), -1);
    EXPECT_EQ(editor->priorityPicker()->currentIndex(), -1);
    EXPECT_EQ(editor->reminderPicker()->currentIndex(), -1);
    retitle(*editor, QStringLiteral("Новое"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

    EXPECT_EQ(task->title(), QStringLiteral("Новое"));
    EXPECT_EQ(task->contactID(), QStringLiteral("5a1d0c3b-7e2f-4a60-9b1e-2c4d6f8a0b13"));
    EXPECT_EQ(task->priority(), 7);
    EXPECT_EQ(task->reminderMinutes(), 30);
    EXPECT_EQ(task->dueDate().msSince1970, 4102444799999.75);
    EXPECT_TRUE(task->isCompleted());
    EXPECT_TRUE(task->isRecurring());
    // The due time goes into the identifier in whole seconds, rounded down: 4102444799999.75 ms
    // gives 4102444799, where rounding to the nearest would give 4102444800. The 30 is the
    // reminder's minutes.
    EXPECT_EQ(ReminderService::identifier(*task), QStringLiteral("crm.%1.4102444799.30").arg(uuidText(task->id())));
}

TEST_F(TaskEditorTest, AChangedDueTimeIsSaved)
{
    // The same fractional time as above, but here the date is edited, so the picker's value
    // replaces it.
    const auto task = addTask(QStringLiteral("Сведение"), Timestamp { 4102444799999.75 });
    const auto editor = open(task);
    const QDateTime moved(QDate(2031, 5, 6), QTime(14, 30));
    editor->datePicker()->setDateTime(moved);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_EQ(task->dueDate().toDateTime().toString("yyyy-MM-dd HH:mm"), QStringLiteral("2031-05-06 14:30"));
}

// A busy store refuses the save: its text is shown, a retry fills the same record, and a cancel
// takes back what the failed save wrote.
TEST_F(TaskEditorTest, AFailedSaveShowsTheStoreTextAndNeitherRetryNorCancelLeavesAStrayTask)
{
    {
        const auto editor = open(nullptr);
        retitle(*editor, QStringLiteral("Новая"));
        WriteLock lock(store->path());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->error().startsWith(QStringLiteral("Не удалось сохранить данные")));
        EXPECT_TRUE(editor->errorLabel()->isVisible());
        EXPECT_EQ(editor->errorLabel()->text(), editor->error());
        // The second save also fails under the lock. Only the third goes through, and it must
        // leave one task and one follow-up, not one for each attempt.
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        lock.release();
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(tasks().size(), 1u);
        EXPECT_EQ(followUps.size(), 1u);
    }
    // Empties the store for the next part, where the expected number of tasks is zero. The
    // recorded follow-ups stay, so their count is still one at the end.
    for (const auto& task : tasks())
        context().remove(task);
    context().save();
    {
        const auto editor = open(nullptr);
        retitle(*editor, QStringLiteral("Передумал"));
        WriteLock lock(store->path());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_FALSE(editor->error().isEmpty());
        // The cancel comes while the store is still locked, so it has to take the task back
        // without a successful write.
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        lock.release();
        EXPECT_TRUE(tasks().empty());
        // A task still waiting in the context would be written by this save, so the list is read
        // again after it.
        context().save();
        EXPECT_TRUE(context().fetch<ProducerTask>().empty());
    }
    const auto edited = addTask(QStringLiteral("Прежнее"), Timestamp { 4102444799000.0 });
    {
        const auto editor = open(edited);
        retitle(*editor, QStringLiteral("Отменённое"));
        WriteLock lock(store->path());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_FALSE(editor->error().isEmpty());
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        EXPECT_FALSE(editor->isVisible());
        lock.release();
    }
    // Likewise for an edit: a title left pending would be stored now, and the old one must still
    // be there.
    context().save();
    EXPECT_EQ(edited->title(), QStringLiteral("Прежнее"));
    EXPECT_EQ(followUps.size(), 1u);
}

// The sync takes the server's copy by deleting every task and inserting it anew: the editor then
// saves into the live task with its id.
TEST_F(TaskEditorTest, AfterTheSyncReplacedTheTasksTheEditSavesIntoTheLiveOne)
{
    const auto original = addTask(QStringLiteral("До синхронизации"), Timestamp { 4102444799000.0 });
    const QUuid id = original->id();
    const auto editor = open(original);
    // The store's own content is captured and applied to itself, which replaces each task by a new
    // object with the same id and leaves the editor holding a deleted one.
    CloudWorkspace::capture(context()).apply(context());
    ASSERT_TRUE(original->isDeleted());

    retitle(*editor, QStringLiteral("После синхронизации"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    const auto live = tasks();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front()->id(), id);
    EXPECT_EQ(live.front()->title(), QStringLiteral("После синхронизации"));

    // With no task of that id left, the edit brings it back under the same id.
    const auto gone = open(live.front());
    // The editor was opened before this removal and still refers to the task, so its save finds no
    // live task to write to.
    context().remove(live.front());
    context().save();
    retitle(*gone, QStringLiteral("Возвращённая"));
    QTest::mouseClick(gone->saveButton(), Qt::LeftButton);
    ASSERT_EQ(tasks().size(), 1u);
    EXPECT_EQ(tasks().front()->id(), id);
    EXPECT_EQ(tasks().front()->title(), QStringLiteral("Возвращённая"));
}

TEST_F(TaskEditorTest, ScreenshotOfANewTaskForAContact)
{
    const auto lead = addContact(QStringLiteral("Мира Звонкая"));
    // A fixed date keeps the picture the same whatever day the test runs.
    TaskEditor editor(nullptr, QDateTime(QDate(2025, 3, 14), QTime(16, 0)), lead, environment());
    editor.notesEditor()->setPlainText(QStringLiteral("Отправить демо и договориться о созвоне."));
    EXPECT_FALSE(test::saveScreenshot(editor, QStringLiteral("task-editor"), editor.size()).isEmpty());
}

} // namespace
