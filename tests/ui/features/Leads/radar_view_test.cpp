/*
 * Drives the artist radar view as a user would, typing into its fields and clicking its buttons
 * and painted row controls, and then compares the view's texts, the model's cells and the stored
 * records with what is expected. Leads come either from a search started in the view or from
 * radarLead. What ends later than the click that began it is awaited with the event loop running,
 * while checks placed straight after a click also claim that the effect is immediate. Several
 * tests delete a view and build another on the same account, to tell what belongs to the view from
 * what is kept in the settings or the store.
 */
#include "radar_support.h"

#include "services/Leads/RadarSettings.h"
#include "ui/features/Leads/RadarEvidenceSheet.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using namespace zd;
using namespace zd::test;
using Control = zd::ui::RadarRowDelegate::Control;

namespace {

const PublishedContact mail { "Email", "nova@example.com", "mailto:nova@example.com", "", "" };
const PublishedContact instagram { "Instagram", "@nova", "https://instagram.com/nova", "", "" };
// Of the same kind as the contact above, so that a row can have three contacts of two kinds.
const PublishedContact backup { "Instagram", "@nova.music", "https://instagram.com/nova.music", "", "" };
// Its link is no web address, so the contact menu should offer to copy its text but not to open
// it.
const PublishedContact script { "Сайт / ссылка", "nova.example", "javascript:alert(1)", "", "" };

// Keeps the event loop turning while it polls, since searches, passes over the records and
// deferred deletions go on through it. The limit is one minute unless the caller gives another.
void waitUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QTRY_VERIFY_WITH_TIMEOUT(done(), limitMs);
}

class RadarViewTest : public RadarScreenTest {};

TEST_F(RadarViewTest, FirstUseAndTheStartButton)
{
    auto radar = makeRadar();
    // A child widget does not count as visible until its window is shown, so the checks of the
    // empty state below need this.
    radar->show();
    EXPECT_EQ(radar->styleField()->text(), QString());
    EXPECT_EQ(radar->languagePicker()->currentText(), QStringLiteral("English"));
    EXPECT_EQ(radar->daysPicker()->currentText(), QStringLiteral("90 дней"));
    EXPECT_EQ(radar->audiencePicker()->currentText(), QStringLiteral("100 тыс."));
    EXPECT_EQ(radar->limitPicker()->currentText(), QStringLiteral("25"));
    EXPECT_FALSE(radar->emailSwitch()->isChecked());
    EXPECT_EQ(radar->countsText(), QStringLiteral("Проверено: 0 · Добавлено: 0"));
    EXPECT_EQ(radar->savedText(), QStringLiteral("Сохранено кандидатов: 0"));
    EXPECT_TRUE(radar->emptyState()->isVisible());
    EXPECT_FALSE(radar->stopButton()->isVisible());

    EXPECT_FALSE(radar->startButton()->isEnabled());
    // Blanks do not count as a style, so the button has to depend on more than the field being
    // non-empty.
    QTest::keyClicks(radar->styleField(), QStringLiteral(" \t "));
    EXPECT_FALSE(radar->startButton()->isEnabled());
    // Removes the blanks, so that the style typed next stands alone in the field.
    radar->styleField()->clear();
    QTest::keyClicks(radar->styleField(), QStringLiteral("uk drill"));
    EXPECT_TRUE(radar->startButton()->isEnabled());
}

TEST_F(RadarViewTest, SettingsAreStoredButTheLimitIsNot)
{
    {
        // This view lives in a block of its own and is gone before the settings are read again, so
        // the second view can take its values from nowhere but the settings.
        auto radar = makeRadar();
        QTest::keyClicks(radar->styleField(), QStringLiteral("melodic trap Atlanta"));
        radar->languagePicker()->setCurrentText(QStringLiteral("Любой"));
        radar->daysPicker()->setCurrentText(QStringLiteral("180 дней"));
        radar->audiencePicker()->setCurrentText(QStringLiteral("Без лимита"));
        radar->limitPicker()->setCurrentText(QStringLiteral("100"));
        radar->emailSwitch()->click();
        // Read while the view is still open: a choice is stored when it is made, not when the view
        // closes.
        EXPECT_EQ(Settings::shared().value(QStringLiteral("radar.language")), SettingValue(QString()));
    }
    // A restart reads the file again.
    const QString file = Settings::shared().filePath();
    // The path was copied into a string beforehand, so it does not hang on the shared object that
    // is reset here.
    Settings::resetShared(file);
    // "Без лимита" is stored as the largest qint64, 2^63 - 1. It has to come back from the file to
    // the last digit, which a detour through a double would not give: that rounds it up to 2^63.
    // The next line pins the number itself.
    EXPECT_EQ(Settings::shared().get(RadarSettings::maxFollowers), std::numeric_limits<qint64>::max());
    EXPECT_EQ(Settings::shared().get(RadarSettings::maxFollowers), 9223372036854775807LL);
    auto radar = makeRadar();
    EXPECT_EQ(radar->styleField()->text(), QStringLiteral("melodic trap Atlanta"));
    EXPECT_EQ(radar->languagePicker()->currentText(), QStringLiteral("Любой"));
    EXPECT_EQ(radar->daysPicker()->currentText(), QStringLiteral("180 дней"));
    EXPECT_EQ(radar->audiencePicker()->currentText(), QStringLiteral("Без лимита"));
    EXPECT_TRUE(radar->emailSwitch()->isChecked());
    // The first view had set 100. The new one is back at 25, the value of a first use.
    EXPECT_EQ(radar->limitPicker()->currentText(), QStringLiteral("25"));
}

TEST_F(RadarViewTest, ASearchFillsTheTableAndTheCounts)
{
    auto radar = makeRadar();
    radar->show();
    QTest::keyClicks(radar->styleField(), QStringLiteral("drill"));
    radar->startButton()->click();
    // No event loop turn lies between the click and these checks, so the view must switch to its
    // running state within the click itself.
    EXPECT_FALSE(radar->settingsBox()->isEnabled());
    EXPECT_TRUE(radar->stopButton()->isVisible());
    EXPECT_FALSE(radar->startButton()->isVisible());
    EXPECT_EQ(radar->message(), QStringLiteral("Ищем релизы и проверяем каналы…"));

    // The settings box is disabled for as long as a search runs, so its return serves as the sign
    // of the end here and in the tests below.
    waitUntil([&] { return radar->settingsBox()->isEnabled(); });
    EXPECT_EQ(radar->countsText(), QStringLiteral("Проверено: 13 · Добавлено: 4"));
    // The table follows the store a turn of the event loop after the last save.
    QTRY_COMPARE(radar->savedText(), QStringLiteral("Сохранено кандидатов: 4"));
    EXPECT_EQ(radar->message(),
              QStringLiteral("Сохранено новых артистов: 4. Послушайте релиз и проверьте контакт перед письмом."));
    EXPECT_EQ(radar->results()->rowCount(), 4);
    EXPECT_FALSE(radar->emptyState()->isVisible());
    // Name and priority are read from the same row, which ties the score to its artist.
    EXPECT_EQ(radar->results()->index(0, ui::RadarResultsModel::ArtistColumn).data().toString(),
              QStringLiteral("Kato Blaze"));
    EXPECT_EQ(radar->results()->index(0, ui::RadarResultsModel::PriorityColumn).data().toString(),
              QStringLiteral("100/100"));
}

TEST_F(RadarViewTest, StopIsDisabledOnceAsked)
{
    auto radar = makeRadar();
    radar->show();
    QTest::keyClicks(radar->styleField(), QStringLiteral("drill"));
    radar->startButton()->click();
    // click() does nothing on a disabled button, so without this check the one after the click
    // could pass with no stop ever asked for.
    ASSERT_TRUE(radar->stopButton()->isEnabled());
    radar->stopButton()->click();
    EXPECT_FALSE(radar->stopButton()->isEnabled());
    waitUntil([&] { return radar->settingsBox()->isEnabled(); });
    // Just the start of the message is compared, because the number saved depends on how far the
    // search had come.
    EXPECT_TRUE(radar->message().startsWith(QStringLiteral("Поиск остановлен. Сохранено кандидатов: "))) << radar->message().toStdString();
}

// A radar built again while its earlier search runs starts idle, and the earlier search's
// reports never reach it.
TEST_F(RadarViewTest, ARadarBuiltAgainStartsIdle)
{
    auto first = makeRadar();
    QTest::keyClicks(first->styleField(), QStringLiteral("drill"));
    first->startButton()->click();
    // Turns null when the search is deleted, which lets the test follow the search after the view
    // that started it is gone.
    QPointer<ArtistRadarSearch> search = first->search();
    ASSERT_TRUE(search);
    first.reset();
    auto second = makeRadar();
    EXPECT_TRUE(second->settingsBox()->isEnabled());
    EXPECT_EQ(second->countsText(), QStringLiteral("Проверено: 0 · Добавлено: 0"));
    waitUntil([&] { return search.isNull(); });
    // The table follows the store a turn of the event loop after each save, and the search may
    // be gone before that turn: the count catches up with the leads it stored, its own reports
    // still never arrive.
    QTRY_COMPARE(second->savedText(), QStringLiteral("Сохранено кандидатов: 4"));
    // The saved count above comes from the store and so reaches 4, while the message and these
    // counts come from a search's own reports and stay as they were in a new view.
    EXPECT_EQ(second->message(), QString());
    EXPECT_EQ(second->countsText(), QStringLiteral("Проверено: 0 · Добавлено: 0"));
    EXPECT_TRUE(second->settingsBox()->isEnabled());
}

TEST_F(RadarViewTest, RowsShowTheirContactsAndActions)
{
    // The contacts are given with Instagram first and twice. The row should count all three,
    // "Контакты (3)", yet its summary should put Email first and name each kind once.
    radarLead(QStringLiteral("Nova Rae"), QStringLiteral("nova@example.com"), 87, { instagram, mail, backup });
    auto quiet = radarLead(QStringLiteral("Quiet One"), QString(), 60);
    auto tagged = radarLead(QStringLiteral("Tagged Twice"), QString(), 99);
    // Three leads are stored but two rows are expected: a lead whose tags hold another word beside
    // "artist-radar" is not listed.
    tagged->setTags(QStringLiteral("artist-radar hot"));
    context().save();

    auto radar = makeRadar();
    // The clicks below go to positions in the table, so the view gets a size and is shown first to
    // have its columns laid out.
    radar->resize(1200, 600);
    radar->show();
    ui::RadarResultsModel& model = *radar->results();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, ui::RadarResultsModel::PriorityColumn).data().toString(), QStringLiteral("87/100"));
    EXPECT_EQ(model.index(0, ui::RadarResultsModel::ContactColumn).data().toString(), QStringLiteral("Контакты (3)"));
    EXPECT_EQ(model.index(0, 0).data(ui::RadarResultsModel::SummaryRole).toString(), QStringLiteral("Email · Instagram"));
    // radarLead sets no activity date, and a row without one shows a dash.
    EXPECT_EQ(model.index(1, ui::RadarResultsModel::PublishedColumn).data().toString(), QStringLiteral("—"));
    EXPECT_EQ(model.index(1, 0).data(ui::RadarResultsModel::SummaryRole).toString(), QString());

    // "Письмо…" does nothing without an address.
    clickControl(*radar, 1, Control::mail);
    // Two things are checked: the click opens no draft, and the delegate also reports the control
    // as disabled for this row.
    EXPECT_EQ(radar->draftSheet(), nullptr);
    EXPECT_FALSE(ui::RadarRowDelegate::isEnabled(Control::mail, model.index(1, ui::RadarResultsModel::ActionsColumn)));

    // The hand-over once, then "В CRM ✓" and nothing more.
    clickControl(*radar, 0, Control::handOver);
    const QModelIndex actions = model.index(0, ui::RadarResultsModel::ActionsColumn);
    EXPECT_EQ(actions.data().toString(), QStringLiteral("В CRM ✓"));
    EXPECT_FALSE(ui::RadarRowDelegate::isEnabled(Control::handOver, actions));
    clickControl(*radar, 0, Control::handOver);
    // The second click must leave the store alone: one contact after two clicks. The row itself
    // stays in the table, so the other lead is still row 1 below.
    EXPECT_EQ(context().fetch<Contact>().size(), 1u);

    // Exclusion removes the row at once.
    clickControl(*radar, 1, Control::exclude);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(radar->savedText(), QStringLiteral("Сохранено кандидатов: 1"));
    // The lead is not deleted. It is marked as blacklisted, and a separate entry holds the reason.
    EXPECT_TRUE(quiet->isBlacklisted());
    const auto entries = context().fetch<LeadBlacklistEntry>();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->reason(), QStringLiteral("Исключён в Радаре артистов"));
}

TEST_F(RadarViewTest, TheContactMenuOpensOnlySafeLinks)
{
    radarLead(QStringLiteral("Nova Rae"), QStringLiteral("nova@example.com"), 87, { mail, script });
    auto radar = makeRadar();
    radar->resize(1200, 600);
    radar->show();
    // There is no menu until the first click on the control, so the pointer found afterwards comes
    // from that click.
    EXPECT_EQ(radar->contactMenu(), nullptr);
    clickControl(*radar, 0, Control::contactMenu);
    QMenu* menu = radar->contactMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    // The email has an entry to open it and one to copy it, the other contact just the one to
    // copy, since its link begins with "javascript:". That makes three, with the last at position
    // 2.
    EXPECT_EQ(texts, (QStringList { "Email: nova@example.com", "Копировать Email: nova@example.com",
                                    "Копировать Сайт / ссылка: nova.example" }));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("nova.example"));
    menu->close();
}

// An "&" in a contact is shown and copied as it is (a menu would take it for a shortcut mark), and
// the publication date reads in words, as the blacklist's dates do.
TEST_F(RadarViewTest, TheContactMenuKeepsAmpersandsAndThePublicationDateReadsInWords)
{
    const PublishedContact duo { "Instagram", "tom&jerry", "https://instagram.com/tom&jerry", "", "" };
    auto lead = radarLead(QStringLiteral("Tom & Jerry"), QString(), 70, { duo });
    // Noon leaves hours of room to both ends of the day, so a shift of a few hours between local
    // time and UTC would still give 3 May.
    lead->setLastActivityAt(Timestamp::fromDateTime(QDateTime(QDate(2024, 5, 3), QTime(12, 0))));
    context().save();
    auto radar = makeRadar();
    radar->resize(1200, 600);
    radar->show();
    EXPECT_EQ(radar->results()->index(0, ui::RadarResultsModel::PublishedColumn).data().toString(),
              QStringLiteral("3 мая 2024"));

    clickControl(*radar, 0, Control::contactMenu);
    QMenu* menu = radar->contactMenu();
    ASSERT_NE(menu, nullptr);
    // In a menu text a single "&" marks a shortcut and "&&" stands for the character. iconText()
    // turns "tom&&jerry" into "tom&jerry" but would turn "tom&jerry" into "tomjerry", so the
    // comparison fails if the doubling is left out.
    QStringList shown;
    for (QAction* action : menu->actions())
        shown << action->iconText();  // the text without the menu's shortcut marks, as drawn
    EXPECT_EQ(shown, (QStringList { "Instagram: tom&jerry", "Копировать Instagram: tom&jerry" }));
    menu->actions().at(1)->trigger();
    // The copy holds the contact alone, without the "Instagram: " in front of it in the menu and
    // without doubled marks.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("tom&jerry"));
    menu->close();
    EXPECT_FALSE(saveScreenshot(*radar, QStringLiteral("radar-ampersand-and-date"), QSize(1200, 600)).isEmpty());
}

TEST_F(RadarViewTest, TheEvidenceSheet)
{
    auto lead = radarLead(QStringLiteral("Nova Rae"), QStringLiteral("nova@example.com"), 87, { mail });
    auto radar = makeRadar();
    radar->resize(1200, 600);
    radar->show();
    clickControl(*radar, 0, Control::why);
    // A QPointer, because the sheet is expected to delete itself once closed. It turns null then,
    // and the wait at the end of the test looks for that.
    QPointer<QDialog> sheet = radar->evidenceSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(ui::RadarEvidenceSheet::sheetWidth, ui::RadarEvidenceSheet::sheetHeight));
    auto* evidence = qobject_cast<ui::RadarEvidenceSheet*>(sheet.data());
    ASSERT_NE(evidence, nullptr);
    EXPECT_NE(evidence->link(QStringLiteral("Послушать релиз")), nullptr);
    EXPECT_NE(evidence->link(QStringLiteral("Где опубликован email")), nullptr);
    QStringList labels;
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        labels << label->text();
    // The bullet is added by the sheet. radarLead stores the reason without it.
    EXPECT_TRUE(labels.contains(QStringLiteral("• Свежий релиз: 3 дн. назад")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Booking: nova@example.com")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Последние публикации")));
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Готово"))
            button->click();
    }
    waitUntil([&] { return sheet.isNull(); });
}

// Links from a channel's own texts: only web pages open.
TEST_F(RadarViewTest, EvidenceLinksOnlyForWebPages)
{
    struct Case {
        QString release;
        QString source;
        bool releaseLink;
        bool sourceLink;
    };
    // Both http and https give a link. A file path, a script, plain words and an empty text give
    // none, and the two links of a sheet are judged apart from each other.
    const std::vector<Case> cases {
        { "https://youtu.be/abc", "http://example.com/about", true, true },
        { "file:///etc/passwd", "javascript:alert(1)", false, false },
        { "not a link", "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release.toStdString());
        // The sheet is built straight from the lead, so this one needs neither a place in the
        // store nor a radar.
        auto lead = GeneratedLead::create(QStringLiteral("Linked"), LeadProvider::YouTube, QStringLiteral("UClinked"));
        ArtistEvidence evidence;
        evidence.releaseURL = c.release;
        evidence.emailSource = c.source;
        lead->setContactSourcesJSON(evidence.encode());
        ui::RadarEvidenceSheet sheet(*lead);
        EXPECT_EQ(sheet.link(QStringLiteral("Послушать релиз")) != nullptr, c.releaseLink);
        EXPECT_EQ(sheet.link(QStringLiteral("Где опубликован email")) != nullptr, c.sourceLink);
    }
}

TEST_F(RadarViewTest, EachShowBackfillsTheHandedOverContacts)
{
    auto contact = Contact::create(QStringLiteral("Nova"), ContactKind::Artist, QString(), QString(), LeadStatus::New);
    context().insert(contact);
    auto lead = radarLead(QStringLiteral("Nova Rae"), QStringLiteral("nova@example.com"), 87, { mail, instagram });
    // The lead points to a contact that has no channels yet, which is the state the back-fill
    // looks for.
    lead->setCrmContactID(contact->id());
    context().save();

    auto radar = makeRadar();
    // Building the view changes nothing. The back-fill begins with show(), and with so few records
    // it has ended when show() returns.
    EXPECT_EQ(contact->contactChannelsJSON(), QStringLiteral("[]"));
    radar->show();
    EXPECT_EQ(contact->contactChannelsJSON(), PublishedContacts::encode({ mail, instagram }));
    // The back-fill saves what it wrote and leaves no pending change for someone else's save.
    EXPECT_FALSE(context().hasChanges());

    // Set up after the first back-fill, so it counts just the saves of the second show. With the
    // channels already in place there must be none.
    QSignalSpy saved(&context(), &ModelContext::saved);
    radar.reset();
    auto again = makeRadar();
    again->show();
    EXPECT_EQ(saved.count(), 0);
}

// Read one record a turn, the back-fill of a show and a hand-over are under way when the radar is
// hidden (its tab left: the view deleted); they go on and end as they would have.
TEST_F(RadarViewTest, TheBackfillAndAHandOverEndWhenTheRadarIsHiddenMeanwhile)
{
    // Further contacts to read, so that a pass taking one record a turn needs several turns and is
    // still under way when the view is deleted.
    for (int i = 0; i < 3; ++i)
        context().insert(Contact::create(QStringLiteral("Other %1").arg(i), ContactKind::Artist, QString(), QString(), LeadStatus::New));
    auto contact = Contact::create(QStringLiteral("Nova"), ContactKind::Artist, QString(), QString(), LeadStatus::New);
    context().insert(contact);
    auto lead = radarLead(QStringLiteral("Nova Rae"), QStringLiteral("nova@example.com"), 87, { mail, instagram });
    lead->setCrmContactID(contact->id());
    auto quiet = radarLead(QStringLiteral("Quiet One"), QStringLiteral("quiet@example.com"), 60);
    context().save();
    ui::ArtistRadarView::Environment environment;
    environment.account = account.get();
    environment.turn = RecordPass::recordsOnly(1);

    auto radar = std::make_unique<ui::ArtistRadarView>(environment);
    radar->show();
    // Still empty right after show(), which proves that the pass has not ended and that the
    // deletion below falls in the middle of it.
    EXPECT_EQ(contact->contactChannelsJSON(), QStringLiteral("[]"));
    radar.reset();
    waitUntil([&] { return contact->contactChannelsJSON() == PublishedContacts::encode({ mail, instagram }); });

    radar = std::make_unique<ui::ArtistRadarView>(environment);
    // Called directly instead of by a click: this view is never shown, so it has no laid out row
    // to click and starts no back-fill beside the hand-over.
    radar->addToCRM(quiet);
    radar.reset();
    waitUntil([&] { return quiet->crmContactID().has_value(); });
    const auto made = context().fetch<Contact>({ [](const Contact& c) { return c.email() == QLatin1String("quiet@example.com"); }, {}, {} });
    ASSERT_EQ(made.size(), 1u);
    // One contact was made and the lead points to that very one, so the hand-over was neither lost
    // with the view nor run twice.
    EXPECT_EQ(quiet->crmContactID(), made.front()->id());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(RadarViewTest, Screenshots)
{
    radarLead(QStringLiteral("Nova Rae"), QStringLiteral("nova@example.com"), 87, { mail, instagram, backup });
    radarLead(QStringLiteral("Quiet One"), QString(), 60, { instagram });
    auto radar = makeRadar();
    QTest::keyClicks(radar->styleField(), QStringLiteral("melodic trap Atlanta"));
    // An empty result from saveScreenshot counts as a failure, here and for the two sheets below.
    EXPECT_FALSE(saveScreenshot(*radar, QStringLiteral("artist-radar-results"), QSize(1300, 860)).isEmpty());
    clickControl(*radar, 0, Control::why);
    ASSERT_TRUE(radar->evidenceSheet());
    EXPECT_FALSE(saveScreenshot(*radar->evidenceSheet(), QStringLiteral("artist-radar-evidence"),
                                    radar->evidenceSheet()->size()).isEmpty());
    // Closed before the next click, so that the evidence sheet does not stand over the table when
    // the draft is opened from the same row.
    radar->evidenceSheet()->close();
    clickControl(*radar, 0, Control::mail);
    ASSERT_TRUE(radar->draftSheet());
    EXPECT_FALSE(saveScreenshot(*radar->draftSheet(), QStringLiteral("artist-beat-draft"), QSize(650, 720)).isEmpty());
    radar->draftSheet()->close();
}

} // namespace
