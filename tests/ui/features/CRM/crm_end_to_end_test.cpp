/*
 * Takes one contact from a CSV file on disk to the server's copy of the user's workspace, passing
 * through the real window on the way. The fixture puts a scripted file chooser in place of the
 * dialog, so the import sheet gets its path from the test. The test imports the file, writes a
 * comment in the contact's editor, syncs the account and then reads the workspace back. The order
 * is fixed, because every stage works on what the one before it left.
 */
#include "services/Cloud/account_store_support.h"

#include "ui/design/FileChooser.h"
#include "ui/features/CRM/CommentHistory.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/CRM/ContactFileImportView.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactsView.h"
#include "ui/features/Root/RootView.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace zd::test;
using namespace zd::ui;

namespace {

class CRMEndToEndTest : public AccountStoreTest {
protected:
    // The chooser member is built before this body runs and destroyed after the destructor's body,
    // so the shared pointer never outlives the object it names.
    CRMEndToEndTest() { FileChooser::setShared(&chooser); }
    ~CRMEndToEndTest() override { FileChooser::setShared(nullptr); }

    ScriptedFileChooser chooser;
};

} // namespace

TEST_F(CRMEndToEndTest, ImportedContactAndItsCommentReachTheServersWorkspace)
{
    const Registered who = registered(QStringLiteral("crm@example.com"));
    auto account = signIn(who);
    ASSERT_NE(account->container(), nullptr) << account->message().toStdString();

    RootView root(*account);
    root.resize(1280, 800);
    root.show();
    root.setSelection(AppSection::artists);
    auto* contacts = qobject_cast<ContactsView*>(root.currentScreen());
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(contacts->kind(), ContactKind::Artist);

    // A file of the user's own, through the import sheet.
    const QString path = QDir(home.scratch()).filePath(QStringLiteral("артисты.csv"));
    {
        // The inner scope closes the file, so its buffered bytes are on disk before the sheet
        // reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Имя,E-mail,Instagram\n\"Лил Мора\",mora@example.com,@lil.mora\n");
    }
    contacts->importButton()->click();
    ContactFileImportView* sheet = contacts->importSheet();
    ASSERT_NE(sheet, nullptr);
    // The answer has to be waiting before the click, because the click is what asks for a file.
    // The same button is clicked again once the result is shown.
    chooser.answer({path});
    sheet->primaryButton()->click();
    QTRY_VERIFY(!sheet->reading());
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet->resultMessage(), QStringLiteral("Добавлено: 1. Дубликатов пропущено: 0.")) << sheet->resultMessage().toStdString();
    sheet->primaryButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(contacts->model().contacts().size(), 1u);

    // The first conversation, in the contact's editor.
    contacts->openContact(contacts->model().contact(0)->id());
    ContactEditor* editor = contacts->editor();
    ASSERT_NE(editor, nullptr);
    editor->commentField()->insertPlainText(QStringLiteral("Ждёт биты до пятницы"));
    editor->sendButton()->click();
    EXPECT_EQ(editor->history()->texts(), QStringList{QStringLiteral("Ждёт биты до пятницы")});
    editor->doneButton()->click();

    // The comment is checked on the server only after the sync has ended; before that the copy
    // there may still lack the contact.
    awaitTask(account->sync());
    const WorkspaceReply stored = serverCopy(who);
    ASSERT_EQ(stored.data.contacts.size(), 1u) << account->syncMessage().toStdString();
    const CloudLead& lead = stored.data.contacts.front();
    EXPECT_EQ(lead.name, QStringLiteral("Лил Мора"));
    EXPECT_EQ(lead.email, QStringLiteral("mora@example.com"));
    EXPECT_EQ(lead.kindRaw, QStringLiteral("Артист"));
    EXPECT_EQ(lead.leadScore, 55);
    ASSERT_EQ(lead.comments.size(), 1u);
    EXPECT_EQ(lead.comments.front().text, QStringLiteral("Ждёт биты до пятницы"));
}
