/*
 * Checks the account detail panel on its own, with no server behind it. JSON literals are
 * completed, merged into one document and put through the account's decoder, and the fixture shows
 * a panel built from the reply. The tests then type, click and read labels and table rows, finding
 * controls by object name. Tests share nothing but the constant lead list, since each panel test
 * builds its own fixture.
 */
#include "ui/features/Account/account_screen_support.h"

#include "services/Cloud/CloudAccount.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"
#include "ui/features/Admin/AdminLeadTable.h"
#include "ui/features/Admin/AdminUserDetail.h"
#include "ui/features/Admin/AdministrationView.h"

#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>

using namespace zd;
using namespace zd::test;

namespace {

// The leads as the sync writes them: every member a lead has, the given ones filled in.
nlohmann::json completeLeads(const char* contacts)
{
    // Malformed JSON throws here, which fails the test before a panel exists.
    nlohmann::json leads = nlohmann::json::parse(contacts);
    for (auto& lead : leads) {
        // emplace inserts only where the key is missing, so given values survive: "Beat Lab" keeps
        // its email and statusRaw and gains an empty city. An empty array comes back unchanged.
        for (const char* key : {"realName", "email", "instagram", "country", "city", "genre", "notes", "tags", "kindRaw",
                                "typeRaw", "statusRaw", "contactChannelsJSON"})
            lead.emplace(key, "");
        lead.emplace("leadScore", 0);
        lead.emplace("createdAt", 0);
        lead.emplace("comments", nlohmann::json::array());
    }
    return leads;
}

// Builds a decoded reply from three JSON texts: an array of leads, an array of tasks and an object
// with the user members that differ from the defaults.
std::shared_ptr<const WorkspaceReply> workspace(const char* contacts, const char* tasks = "[]",
                                                const char* user = R"({"role":"user","blocked":false})")
{
    nlohmann::json userJson = nlohmann::json::parse(user);
    nlohmann::json base = {{"id", "u1"},       {"email", "lena@example.com"}, {"name", "Лена"},
                           {"role", "user"},   {"profile", nlohmann::json::object()}, {"blocked", false},
                           {"inactive", false}, {"createdAt", 1.7e12},         {"lastActive", 1.7e12}};
    // update replaces whole top-level members. {"name":"X"} changes the name alone, while a given
    // "profile" takes the place of the empty one.
    base.update(userJson);
    // nlohmann reads a braced list as an object when each element is a pair that starts with a
    // string, so these nested braces become objects and not arrays.
    const nlohmann::json document = {
        {"version", 1},
        {"data", {{"contacts", completeLeads(contacts)}, {"tasks", nlohmann::json::parse(tasks)}}},
        {"user", base}};
    // Dumped to bytes and decoded again, so the panel gets its data through CloudAccount::decode
    // and not from structs filled in by hand.
    return std::make_shared<const WorkspaceReply>(CloudAccount::decode<WorkspaceReply>(QByteArray::fromStdString(document.dump())));
}

// The tests lean on details of this list: comment times out of order (1000, 3000, 2000), one
// address in mixed case, one name without a space, and one name with markup and two spaces in a
// row. Changing a lead or the order means changing the expected rows too.
const char* fourLeads = R"([
    {"id":"1","name":"Маша Ким","email":"masha@mail.ru","statusRaw":"VIP","notes":"Звонить вечером","comments":[
        {"id":"c1","text":"первый","createdAt":1000},{"id":"c2","text":"последний","createdAt":3000},
        {"id":"c3","text":"средний","createdAt":2000}]},
    {"id":"2","name":"Beat Lab","email":"lab@beats.io","statusRaw":"New","notes":"","comments":[]},
    {"id":"3","name":"Oleg","email":"OLEG.Music@Gmail.com","statusRaw":"Call back","notes":"","comments":[]},
    {"id":"4","name":"<b>Anna  Lee</b>","email":"anna@x.io","statusRaw":"New","notes":"","comments":[]}])";

// Owns a shown panel. The reply must be non-null and carry a user, because the constructor
// dereferences both; workspace() always writes one.
struct DetailFixture {
    explicit DetailFixture(std::shared_ptr<const WorkspaceReply> reply, ui::AdminUserDetail::State state = {})
        : detail(*reply->user, reply, state)
    {
        // Sized and shown so that the table is laid out and clickLead finds cells with a real area
        // to click.
        detail.resize(900, 1100);
        detail.show();
    }

    QTableView* table() { return control<QTableView>(&detail, "leadTable"); }
    // Column 0 of the model the table displays, so a lead hidden by the search is missing here.
    std::vector<QString> names()
    {
        std::vector<QString> out;
        for (int row = 0; row < table()->model()->rowCount(); ++row)
            out.push_back(table()->model()->index(row, 0).data().toString());
        return out;
    }
    // row counts the rows now in the table, not the leads of the reply, so an active search shifts
    // it. visualRect is in viewport coordinates, which is why the click goes to the viewport and
    // not to the table.
    void clickLead(int row)
    {
        const QRect cell = table()->visualRect(table()->model()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // isVisibleTo asks about visibility relative to the panel, so the answer does not depend on
    // the state of the window itself.
    bool commentsShown() { return control<QScrollArea>(&detail, "comments")->isVisibleTo(&detail); }

    ui::AdminUserDetail detail;
};

} // namespace

TEST(AdminUserDetail, LeadSearchFiltersByNameThenEmailAndCountsAllLeads)
{
    DetailFixture fixture(workspace(fourLeads));
    struct Case {
        QString search;
        std::vector<QString> names;
    };
    const Case cases[] = {
        {QString(), {"Маша Ким", "Beat Lab", "Oleg", "<b>Anna  Lee</b>"}},
        {QStringLiteral(" "), {"Маша Ким", "Beat Lab", "<b>Anna  Lee</b>"}},
        {QStringLiteral("  "), {"<b>Anna  Lee</b>"}},
        {QStringLiteral("МАША"), {"Маша Ким"}},
        {QStringLiteral("gmail"), {"Oleg"}},
        {QStringLiteral("nobody"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        type(field(&fixture.detail, "leadSearch"), c.search);
        EXPECT_EQ(fixture.names(), c.names);
        // Stays at 4 even for "nobody", where the table is empty.
        EXPECT_EQ(label(&fixture.detail, "leadCount")->text(), QStringLiteral("Лиды пользователя: 4"));
    }
}

TEST(AdminUserDetail, CommentsFollowTheSelectedLeadNotTheSearch)
{
    DetailFixture fixture(workspace(fourLeads));
    // Empty until the signal arrives, so the comparison with "1" below also proves that it was
    // sent.
    std::optional<QString> reported;
    QObject::connect(&fixture.detail, &ui::AdminUserDetail::leadSelectionChanged,
                     [&](const std::optional<QString>& id) { reported = id; });
    EXPECT_FALSE(fixture.commentsShown());
    // Column 3 holds the number of comments: the first lead has c1, c2 and c3.
    EXPECT_EQ(fixture.table()->model()->index(0, 3).data().toString(), QStringLiteral("3"));

    fixture.clickLead(0);
    EXPECT_EQ(reported, QStringLiteral("1"));
    ASSERT_TRUE(fixture.commentsShown());
    EXPECT_EQ(label(&fixture.detail, "commentsLead")->text(), QStringLiteral("Маша Ким"));
    std::vector<QString> texts;
    for (const QLabel* text : fixture.detail.findChildren<QLabel*>(QStringLiteral("commentText")))
        texts.push_back(text->text());
    // Newest first by createdAt, 3000, 2000, 1000, although the reply lists them as 1000, 3000,
    // 2000.
    EXPECT_EQ(texts, (std::vector<QString>{"последний", "средний", "первый"}));

    type(field(&fixture.detail, "leadSearch"), QStringLiteral("Oleg"));
    EXPECT_TRUE(fixture.commentsShown()) << "hiding the lead from the table keeps its comments";
    EXPECT_EQ(label(&fixture.detail, "commentsLead")->text(), QStringLiteral("Маша Ким"));
    type(field(&fixture.detail, "leadSearch"), QString());
    // value(0) of an empty selection is an invalid index whose row is -1, so a lost selection
    // fails the check and does not crash.
    EXPECT_EQ(fixture.table()->selectionModel()->selectedRows().value(0).row(), 0) << "the row is selected again";

    // A lead without comments still opens the panel, with a placeholder in place of the list.
    fixture.clickLead(1);
    EXPECT_EQ(label(&fixture.detail, "commentsLead")->text(), QStringLiteral("Beat Lab"));
    EXPECT_EQ(label(&fixture.detail, "noComments")->text(), QStringLiteral("Комментариев пока нет"));

    fixture.detail.setLeadSelection(QStringLiteral("missing"));
    EXPECT_FALSE(fixture.commentsShown()) << "a selection that matches no lead shows no panel";
}

TEST(AdminUserDetail, RegistrationDataInKeyOrderWithLabels)
{
    DetailFixture fixture(workspace("[]", "[]",
                                    R"({"profile":{"studio":"Night Lab","bio":"Trap","legalName":"Елена","ipi":"","Zeta":"z"}})"));
    std::vector<std::pair<QString, QString>> fields;
    for (const QWidget* field : fixture.detail.findChildren<QWidget*>(QStringLiteral("profileField")))
        fields.emplace_back(field->property("title").toString(), field->findChild<QLabel*>(QStringLiteral("profileValue"))->text());
    // Three fixed fields plus four of the five profile entries, since the empty "ipi" is left out.
    // ASSERT guards the indexing below.
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0], std::make_pair(QStringLiteral("Имя"), QStringLiteral("Лена")));
    EXPECT_EQ(fields[1], std::make_pair(QStringLiteral("Почта"), QStringLiteral("lena@example.com")));
    EXPECT_EQ(fields[2].first, QStringLiteral("Регистрация"));
    // The order follows the raw keys and not the titles shown: "Zeta" precedes "bio" because
    // capitals sort before small letters, and "legalName" precedes "studio" whatever their Russian
    // titles are.
    EXPECT_EQ(fields[3], std::make_pair(QStringLiteral("Zeta"), QStringLiteral("z")));
    EXPECT_EQ(fields[4], std::make_pair(QStringLiteral("bio"), QStringLiteral("Trap")));
    EXPECT_EQ(fields[5], std::make_pair(QStringLiteral("Настоящее имя"), QStringLiteral("Елена")));
    EXPECT_EQ(fields[6], std::make_pair(QStringLiteral("Студия"), QStringLiteral("Night Lab")));

    EXPECT_EQ(label(&fixture.detail, "leadCount")->text(), QStringLiteral("Лиды пользователя: 0"));
    EXPECT_EQ(control<QToolButton>(&fixture.detail, "tasksDisclosure")->text(), QStringLiteral("Задачи: 0"));
    EXPECT_EQ(label(&fixture.detail, "activityState")->text(), QStringLiteral("Активен"));
}

TEST(AdminUserDetail, TasksOpenFromTheirDisclosure)
{
    // workspace() adds no defaults to tasks, so each one is written out in full here.
    DetailFixture fixture(workspace("[]", R"([{"id":"t1","title":"Свести трек","dueDate":0,"isCompleted":true,"isRecurring":false},
                                             {"id":"t2","title":"Отправить бит","dueDate":0,"isCompleted":false,"isRecurring":false}])",
                                    R"({"inactive":true})"));
    auto* disclosure = control<QToolButton>(&fixture.detail, "tasksDisclosure");
    // The finished task counts as well.
    EXPECT_EQ(disclosure->text(), QStringLiteral("Задачи: 2"));
    auto* list = control<QListWidget>(&fixture.detail, "taskList");
    EXPECT_FALSE(list->isVisibleTo(&fixture.detail));
    click(disclosure);
    ASSERT_TRUE(list->isVisibleTo(&fixture.detail));
    // Must hold before the items are read, because item() returns null past the end. The finished
    // task keeps its place from the reply.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Свести трек"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Отправить бит"));
    EXPECT_EQ(label(&fixture.detail, "activityState")->text(), QStringLiteral("Неактивен"));
}

TEST(AdminUserDetail, AccessButtonsOnlyForTheOwnerAndNeverOnAnOwner)
{
    struct Case {
        const char* user;
        bool owner;
        bool shown;
        const char* roleText;
    };
    // user is the account being looked at, owner tells whether the viewer is the owner. Roles are
    // compared exactly: "ADMIN" is not "admin", so the button still offers to appoint. An owner's
    // account shows no button even to an owner, and a viewer who is not the owner gets none.
    const Case cases[] = {
        {R"({"role":"user"})", true, true, "Назначить администратором"},
        {R"({"role":"ADMIN"})", true, true, "Назначить администратором"},
        {R"({"role":"admin"})", true, true, "Снять права администратора"},
        {R"({"role":"owner"})", true, false, ""},
        {R"({"role":"user"})", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.owner ? " seen by the owner" : " seen by an admin"));
        // The viewer's ownership is the third member of State and is passed at construction, so
        // each case needs a new panel.
        DetailFixture fixture(workspace("[]", "[]", c.user), {{}, std::nullopt, c.owner});
        EXPECT_EQ(shown(&fixture.detail, "roleButton"), c.shown);
        if (c.shown) {
            EXPECT_EQ(button(&fixture.detail, "roleButton")->text(), QString::fromUtf8(c.roleText));
        }
    }
}

TEST(AdminUserDetail, OtherAccountsTextIsShownAsPlainText)
{
    DetailFixture fixture(workspace(fourLeads, "[]", R"({"name":"<i>Лена</i>"})"));
    // Row 3 is the lead with markup in its name; its selection fills commentsLead.
    fixture.clickLead(3);
    for (const char* name : {"detailName", "commentsLead", "detailEmail"})
        EXPECT_EQ(label(&fixture.detail, name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(label(&fixture.detail, "detailName")->text(), QStringLiteral("<i>Лена</i>"));
    EXPECT_EQ(label(&fixture.detail, "commentsLead")->text(), QStringLiteral("<b>Anna  Lee</b>"));
}

TEST(AdminProfileLabel, KnownKeysHaveTitlesOthersShowTheKey)
{
    // The lookup is case-sensitive: "studio" has a title, while "Studio" falls back to the key
    // itself, as "bio" does.
    const std::pair<const char*, const char*> cases[] = {
        {"legalName", "Настоящее имя"}, {"studio", "Студия"}, {"website", "Сайт"}, {"pro", "PRO"},
        {"ipi", "IPI"},                 {"bio", "bio"},       {"Studio", "Studio"}};
    for (const auto& [key, title] : cases)
        EXPECT_EQ(ui::AdministrationView::profileLabel(QString::fromUtf8(key)), QString::fromUtf8(title)) << key;
}

TEST(AdminUserDetail, ALongProfileValueIsShownWholeOverAsManyLinesAsItTakes)
{
    if (runInEachSystemLocale())
        return;
    const char* user = R"({"role":"user","blocked":false,"profile":{
        "bio":"Пишу трэп и дрилл с 2016 года, свожу и мастерю сам, работаю с артистами из Москвы, Берлина и Алматы; беру заказы на эксклюзивы и трекауты.",
        "studio":"Подвал на Лиговском, студия B","legalName":"Елена Сергеевна Колесникова-Вайнштейн"}})";
    DetailFixture fixture(workspace(fourLeads, "[]", user));
    // One panel goes through both widths, so the height of each value has to follow a later resize
    // and not just the first layout.
    for (const int width : { 560, 760 }) {
        SCOPED_TRACE(width);
        fixture.detail.resize(width, 1000);
        // Lets the pending layout work run before the labels are measured.
        QCoreApplication::processEvents();
        const QList<QLabel*> values = fixture.detail.findChildren<QLabel*>(QStringLiteral("profileValue"));
        // Name, email and registration, plus the three profile entries above.
        ASSERT_EQ(values.size(), 6);
        for (QLabel* value : values) {
            SCOPED_TRACE(value->text().toStdString());
            EXPECT_TRUE(showsAllOf(*value)) << value->width() << " by " << value->height();
            // Lines may break after a hyphen as well as at a space: compared without the breaks.
            const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
            // Joining the lines drops the space at a break: "сам," and "работаю" on two lines
            // become "сам,работаю". Whitespace is therefore removed from the expected text too,
            // and what is left must match letter for letter.
            EXPECT_EQ(squeezed(paintedLines(*value).join(QString())), squeezed(value->text()));
        }
    }
    // The loop leaves the panel 760 wide, so the size of the picture is given explicitly.
    EXPECT_FALSE(saveScreenshot(fixture.detail, QStringLiteral("admin-user-detail-long-profile"), QSize(560, 1000)).isEmpty());
}
