/*
 * Builds the radar screen and joins its controls to the search, the lead store and the CRM. The
 * constructor lays out the widgets, fills them from the saved settings and then shows the idle
 * state. A search started here reports back through one callback, which copies its state into the
 * view's own fields and redraws the controls from them. Clicks in the table arrive as a control
 * and a row, are turned into a lead, and lead on to a sheet, a menu, an exclusion or a hand-over.
 * The back-fill and the hand-over are coroutines that may outlive the view, so after waiting they
 * touch it only through a guarded pointer.
 */
#include "ui/features/Leads/ArtistRadarView.h"

#include "models/LeadGeneratorModels.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/ArtistRadar.h"
#include "services/Leads/RadarSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/TableRows.h"
#include "ui/features/Leads/ArtistBeatDraftView.h"
#include "ui/features/Leads/RadarEvidenceSheet.h"
#include "ui/features/Leads/RadarResultsModel.h"
#include "ui/features/Leads/RadarRowDelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    using Option = std::pair<const char*, QVariant>;

    // Each value goes in as the item's user data, the role that findData and currentData read by
    // default, so the code never depends on a label or its position.
    QComboBox* picker(const std::vector<Option>& options, QWidget* parent)
    {
        auto* box = new QComboBox(parent);
        for (const auto& [label, value] : options)
            box->addItem(QString::fromUtf8(label), value);
        return box;
    }

    // Shows the option whose value is the stored one; a value no option has shows the first.
    void choose(QComboBox* box, const QVariant& value)
    {
        // findData gives -1 for an unknown value, which would leave the box blank; max lifts it to
        // 0. A stored 60 days matches none of 30, 90 and 180, so the box shows 30.
        box->setCurrentIndex(std::max(0, box->findData(value)));
    }

    // Wrapping lets the long notes break into lines instead of forcing the window as wide as their
    // text.
    QLabel* caption(const QString& text, QWidget* parent)
    {
        QLabel* label = plainLabel(text, DS::captionFont(), DS::secondaryText(), parent);
        label->setWordWrap(true);
        return label;
    }

    // Adding the control to the row's layout makes the new box its parent, whatever parent it was
    // created with, so title and control live and go together.
    QWidget* labelled(const QString& title, QWidget* control, QWidget* parent)
    {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(plainLabel(title, DS::font(13), box->palette().color(QPalette::Text), box));
        row->addWidget(control);
        return box;
    }

} // namespace

// The initializers rely on the order in which the header declares the members: environment_ is
// filled first, account_ is chosen from it, and store_ is taken from account_. Reading the
// parameter instead of environment_ would read an object already moved from.
ArtistRadarView::ArtistRadarView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , environment_(std::move(environment))
    , account_(environment_.account ? *environment_.account : CloudAccount::shared())
    , store_(account_.container())
{
    // Searches run on the account resolved above, even when the caller passed null or set another
    // one for the search.
    environment_.search.account = &account_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QVBoxLayout();
    header->setSpacing(4);
    header->addWidget(plainLabel(QStringLiteral("Радар артистов"), DS::font(22, QFont::Bold),
                                 palette().color(QPalette::Text), this));
    header->addWidget(plainLabel(QStringLiteral("Свежие релизы → проверка канала → рабочий контакт → письмо с битами"),
                                 DS::font(13), DS::secondaryText(), this));
    column->addLayout(header);
    column->addWidget(buildSettings());
    column->addWidget(buildControls());

    message_ = plainLabel(QString(), DS::calloutFont(), palette().color(QPalette::Text), this);
    message_->setObjectName(QStringLiteral("radarMessage"));
    message_->setWordWrap(true);
    // Lets the user select and copy an error text.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setVisible(false);
    column->addWidget(message_);

    results_ = new RadarResultsModel(store_->mainContext(), this);
    delegate_ = new RadarRowDelegate(this);
    table_ = new QTableView(this);
    setModelWithFixedRows(*table_, results_, 58);
    table_->setItemDelegate(delegate_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, the view gets mouse moves only while a button is held down.
    table_->setMouseTracking(true);
    // One width for each column: the loop runs to ColumnCount, so a new column needs an entry here
    // too, or the read goes past the end of the array.
    const int widths[] = { 190, 80, 260, 120, 120, 240 };
    for (int i = 0; i < RadarResultsModel::ColumnCount; ++i)
        table_->setColumnWidth(i, widths[i]);
    table_->horizontalHeader()->setStretchLastSection(true);
    // The control travels as an int because the header only forward-declares the delegate and
    // cannot name its nested enum; onTriggered casts it back.
    connect(delegate_, &RadarRowDelegate::triggered, this,
            [this](RadarRowDelegate::Control control, int row, const QPoint& at) { onTriggered(static_cast<int>(control), row, at); });

    // The page order is fixed: showResultsCount and emptyState take 0 for the table and 1 for the
    // empty state.
    tableStack_ = new QStackedWidget(this);
    tableStack_->addWidget(table_);
    auto* empty = new EmptyState(QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Найдите артистов под свои биты"),
                                 QStringLiteral("Укажите стиль и нажмите «Найти артистов»."), {}, tableStack_);
    empty->setObjectName(QStringLiteral("radarEmpty"));
    tableStack_->addWidget(empty);
    column->addWidget(tableStack_, 1);
    column->addWidget(caption(QStringLiteral("Контакты и ссылки берутся из публичного описания канала: email, соцсети, "
                                             "мессенджеры, сайты и страницы со всеми ссылками. Скрытые контакты и "
                                             "содержимое внешних страниц не извлекаются. Проверьте принадлежность "
                                             "контакта артисту."),
                              this));

    // The model was built before this connection, so the first count is shown by hand; later ones
    // follow each rebuild.
    connect(results_, &RadarResultsModel::rebuilt, this, &ArtistRadarView::showResultsCount);
    showResultsCount();
    // The settings come first, as showSearchState decides from the style text whether a search may
    // start.
    loadSettings();
    showSearchState();
}

ArtistRadarView::~ArtistRadarView() = default;

// Only creates the controls. Their values and change signals come later, in loadSettings.
QWidget* ArtistRadarView::buildSettings()
{
    auto* box = new QGroupBox(this);
    settingsBox_ = box;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(10);

    style_ = new QLineEdit(box);
    style_->setPlaceholderText(QStringLiteral("Стиль / референсы / город: например, melodic trap Atlanta или UK drill"));
    column->addWidget(style_);

    language_ = picker({ { "Любой", QString() }, { "English", QStringLiteral("en") }, { "Deutsch", QStringLiteral("de") },
                         { "Русский", QStringLiteral("ru") }, { "Español", QStringLiteral("es") },
                         { "Français", QStringLiteral("fr") }, { "Português", QStringLiteral("pt") } },
                       box);
    // The values are qint64, the type storeSettings reads back and saves.
    days_ = picker({ { "30 дней", qint64(30) }, { "90 дней", qint64(90) }, { "180 дней", qint64(180) } }, box);
    audience_ = picker({ { "10 тыс.", qint64(10000) }, { "100 тыс.", qint64(100000) }, { "1 млн", qint64(1000000) },
                         { "Без лимита", RadarSettings::unlimitedFollowers } },
                       box);
    limit_ = picker({ { "25", 25 }, { "50", 50 }, { "100", 100 } }, box);
    auto* pickers = new QHBoxLayout();
    pickers->addWidget(labelled(QStringLiteral("Язык"), language_, box));
    pickers->addWidget(labelled(QStringLiteral("Активность"), days_, box));
    pickers->addWidget(labelled(QStringLiteral("Аудитория до"), audience_, box));
    pickers->addWidget(labelled(QStringLiteral("Проверить каналов"), limit_, box));
    pickers->addStretch(1);
    column->addLayout(pickers);

    emailOnly_ = new QCheckBox(QStringLiteral("Обязательно наличие email"), box);
    column->addWidget(emailOnly_);
    column->addWidget(caption(QStringLiteral("По умолчанию подходит любой опубликованный контакт или ссылка — почта не обязательна."), box));
    column->addWidget(caption(QStringLiteral("Можно вписать любой стиль. За запуск проверяется до указанного числа каналов; "
                                             "подходящих артистов может быть меньше. Поиск работает через сервер VELMORA "
                                             "CRM — пользователю ничего настраивать не нужно."),
                              box));
    return box;
}

QWidget* ArtistRadarView::buildControls()
{
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(controls);
    // An empty range, 0 to 0, turns the bar into a busy indicator with no percentage; the figures
    // are in the counts label.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(80);
    progress_->setTextVisible(false);
    stop_ = new QPushButton(QStringLiteral("Остановить"), controls);
    start_ = new QPushButton(QStringLiteral("Найти артистов"), controls);
    PrimaryButtonStyle::apply(start_);
    counts_ = plainLabel(QString(), DS::captionFont(), palette().color(QPalette::Text), controls);
    saved_ = plainLabel(QString(), DS::captionFont(), palette().color(QPalette::Text), controls);
    row->addWidget(progress_);
    row->addWidget(stop_);
    row->addWidget(start_);
    row->addWidget(counts_);
    row->addStretch(1);
    row->addWidget(saved_);

    connect(start_, &QPushButton::clicked, this, &ArtistRadarView::start);
    connect(stop_, &QPushButton::clicked, this, [this] {
        // search_ turns null when the search object is destroyed. The generation check keeps the
        // click from stopping a later search than the one followed here.
        if (search_ && search_->generation() == searchGeneration_)
            search_->stop();
    });
    return controls;
}

// Values are set before any signal is connected, because storeSettings writes all five settings at
// once. Connected earlier, setting the style would save the language box's first option over a
// stored "de" before that was read.
void ArtistRadarView::loadSettings()
{
    const Settings& settings = Settings::shared();
    style_->setText(settings.get(RadarSettings::style));
    choose(language_, settings.get(RadarSettings::language));
    choose(days_, settings.get(RadarSettings::days));
    choose(audience_, settings.get(RadarSettings::maxFollowers));
    // The limit is not a saved setting: each new radar starts at the default, and the box is left
    // out of the connections below.
    choose(limit_, RadarSettings::defaultLimit);
    emailOnly_->setChecked(settings.get(RadarSettings::emailOnly));

    connect(style_, &QLineEdit::textChanged, this, &ArtistRadarView::storeSettings);
    for (QComboBox* box : { language_, days_, audience_ })
        connect(box, &QComboBox::currentIndexChanged, this, &ArtistRadarView::storeSettings);
    connect(emailOnly_, &QCheckBox::toggled, this, &ArtistRadarView::storeSettings);
    // Typing also switches the start button on or off, as it needs a style that isn't blank.
    connect(style_, &QLineEdit::textChanged, this, &ArtistRadarView::showSearchState);
}

void ArtistRadarView::storeSettings()
{
    Settings& settings = Settings::shared();
    settings.set(RadarSettings::style, style_->text());
    settings.set(RadarSettings::language, language_->currentData().toString());
    settings.set(RadarSettings::days, days_->currentData().toLongLong());
    settings.set(RadarSettings::maxFollowers, audience_->currentData().toLongLong());
    settings.set(RadarSettings::emailOnly, emailOnly_->isChecked());
}

// A copy of the controls as they stand at the start. The style goes as typed, with any outer
// spaces; only the test in start trims it.
ArtistSearchOptions ArtistRadarView::options() const
{
    ArtistSearchOptions options;
    options.style = style_->text();
    options.language = language_->currentData().toString();
    options.days = static_cast<int>(days_->currentData().toLongLong());
    options.limit = limit_->currentData().toInt();
    options.maxFollowers = audience_->currentData().toLongLong();
    options.emailOnly = emailOnly_->isChecked();
    return options;
}

void ArtistRadarView::start()
{
    // A style of spaces alone trims to nothing and starts no search.
    if (running_ || style_->text().trimmed().isEmpty())
        return;
    running_ = true;
    processed_ = 0;
    added_ = 0;
    // follow replaces the three fields above with the search's own figures at once, so a search
    // that has already ended leaves running_ false again.
    follow(ArtistRadarSearch::start(options(), environment_.search));
}

void ArtistRadarView::follow(ArtistRadarSearch* search)
{
    search_ = search;
    searchGeneration_ = search->generation();
    // The callback keeps its own copy, as the member moves on with the next search. If the first
    // search had generation 4 and the next has 5, a late change from the first compares 4 with 5
    // and returns.
    const quint64 generation = searchGeneration_;
    const QPointer<ArtistRadarSearch> watched(search);
    const auto report = [this, watched, generation] {
        // Only the search this radar started last may write its state.
        if (!watched || generation != searchGeneration_)
            return;
        running_ = watched->running();
        processed_ = watched->processed();
        added_ = watched->added();
        setMessage(watched->message());
        showSearchState();
    };
    // With this as the context object, Qt drops the connection when the radar is destroyed, while
    // the search itself can go on.
    connect(search, &ArtistRadarSearch::changed, this, report);
    // Called once directly, for changes made before the connection existed.
    report();
}

// Draws the controls from running_, the counters and the style text, and changes none of them, so
// it can be called at any time once the widgets exist.
void ArtistRadarView::showSearchState()
{
    settingsBox_->setEnabled(!running_);
    progress_->setVisible(running_);
    stop_->setVisible(running_);
    // A stopping search may still count as running: the stop button then stays visible but takes
    // no second click.
    stop_->setEnabled(running_ && search_ && !search_->stopping());
    start_->setVisible(!running_);
    start_->setEnabled(!style_->text().trimmed().isEmpty());
    counts_->setText(QStringLiteral("Проверено: %1 · Добавлено: %2").arg(processed_).arg(added_));
}

void ArtistRadarView::showResultsCount()
{
    saved_->setText(QStringLiteral("Сохранено кандидатов: %1").arg(results_->rowCount()));
    tableStack_->setCurrentIndex(results_->rowCount() == 0 ? 1 : 0);
}

QString ArtistRadarView::countsText() const { return counts_->text(); }
QString ArtistRadarView::savedText() const { return saved_->text(); }
QString ArtistRadarView::message() const { return message_->text(); }
QWidget* ArtistRadarView::emptyState() const { return tableStack_->widget(1); }

// An empty text hides the label, so it takes no room in the column.
void ArtistRadarView::setMessage(const QString& message)
{
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

void ArtistRadarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // only a show made by the application starts the copying.
    if (!event->spontaneous()) {
        // The coroutine starts at once and runs on after this local task object is gone; its
        // failures are caught inside it.
        QCoro::Task<> copying = backfillCRMContacts();
    }
}

// The test captures no this, so it still works when the radar is gone. The account is checked
// first because the other two conditions go through it; the raw store pointer is only compared,
// never followed.
std::function<bool()> ArtistRadarView::storeStays() const
{
    return [account = QPointer<CloudAccount>(&account_), store = store_.get(), generation = account_.generation()] {
        return account && account->generation() == generation && account->container().get() == store;
    };
}

QCoro::Task<> ArtistRadarView::backfillCRMContacts()
{
    // The view's members are read only before the wait. After it the radar may be destroyed, and
    // self is then null.
    const QPointer<ArtistRadarView> self(this);
    // A strong reference of its own keeps the container, and so its main context, alive for the
    // whole wait.
    const std::shared_ptr<ModelContainer> store = store_;
    QString failure;
    try {
        QCoro::Task<bool> copying = ArtistRadar::backfillCRMContacts(store->mainContext(), storeStays(), environment_.turn);
        co_await copying;
    } catch (const std::exception& error) {
        // With the radar gone, the copies wait in the context for its autosave, which reports its
        // own failures.
        failure = describe(error);
    }
    if (self && !failure.isEmpty())
        self->setMessage(QStringLiteral("Не удалось сохранить контакты: ") + failure);
}

void ArtistRadarView::exclude(GeneratedLead& lead)
{
    try {
        ArtistRadar::exclude(store_->mainContext(), lead);
    } catch (const std::exception& error) {
        setMessage(describe(error));
    }
    // Runs after a failure too, so that the table shows what the context holds now.
    results_->rebuild();
}

void ArtistRadarView::addToCRM(const std::shared_ptr<GeneratedLead>& lead)
{
    if (handingOver_.contains(lead->id()))
        return;
    // Entered before the coroutine starts: handOver may finish without ever waiting, and its
    // removal would then come before the insertion and leave the lead blocked for good.
    handingOver_.insert(lead->id());
    QCoro::Task<> handing = handOver(lead);
}

// Takes the pointer by value so that the coroutine owns the lead; a reference to the caller's
// variable would dangle after the first wait.
QCoro::Task<> ArtistRadarView::handOver(std::shared_ptr<GeneratedLead> lead)
{
    const QPointer<ArtistRadarView> self(this);
    const std::shared_ptr<ModelContainer> store = store_;
    // Copied now, as lead is moved away below and its id is still needed at the end.
    const QUuid id = lead->id();
    QString failure;
    try {
        QCoro::Task<std::shared_ptr<Contact>> handing
            = ArtistRadar::addToCRM(store->mainContext(), std::move(lead), storeStays(), environment_.turn);
        co_await handing;
    } catch (const std::exception& error) {
        // With the radar gone, the link waits in the context for its autosave, as above.
        failure = describe(error);
    }
    if (!self)
        co_return;
    // Done after success and failure alike, so a failed hand-over can be tried again.
    self->handingOver_.remove(id);
    if (!failure.isEmpty())
        self->setMessage(failure);
    self->results_->rebuild();
}

// One evidence sheet at a time. It deletes itself on closing, and evidence_, being a QPointer,
// then turns null without further code. open returns at once, so the search goes on reporting
// behind the sheet.
void ArtistRadarView::openEvidence(const std::shared_ptr<GeneratedLead>& lead)
{
    if (evidence_)
        evidence_->close();
    auto* sheet = new RadarEvidenceSheet(*lead, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    evidence_ = sheet;
    sheet->open();
}

void ArtistRadarView::openDraft(const std::shared_ptr<GeneratedLead>& lead)
{
    if (draft_)
        draft_->close();
    // Only the composer is passed on; the other fields keep their defaults. The draft gets the
    // radar's own store_, not whichever store the account has by then.
    ArtistBeatDraftView::Environment environment;
    environment.composer = environment_.composer;
    auto* sheet = new ArtistBeatDraftView(*lead, store_, environment, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    draft_ = sheet;
    sheet->open();
}

void ArtistRadarView::onTriggered(int control, int row, const QPoint& globalPosition)
{
    // The row is turned into a lead at once, since a rebuild may change the rows. This shared
    // pointer also keeps the lead alive while exclude, which takes a plain reference, rebuilds the
    // table.
    const std::shared_ptr<GeneratedLead> lead = results_->lead(row);
    if (!lead)
        return;
    switch (static_cast<RadarRowDelegate::Control>(control)) {
    case RadarRowDelegate::Control::contactMenu:
        if (menu_)
            menu_->close();
        menu_ = RadarRowDelegate::contactMenu(results_->contacts(row), this);
        // popup returns without waiting for a choice, unlike exec, so menu_ is kept to close the
        // menu at the next click.
        menu_->popup(globalPosition);
        break;
    case RadarRowDelegate::Control::why: openEvidence(lead); break;
    case RadarRowDelegate::Control::handOver: addToCRM(lead); break;
    case RadarRowDelegate::Control::mail: openDraft(lead); break;
    case RadarRowDelegate::Control::exclude: exclude(*lead); break;
    case RadarRowDelegate::Control::none: break;
    }
}

} // namespace zd::ui
