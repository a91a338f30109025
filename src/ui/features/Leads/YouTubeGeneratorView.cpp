/*
 * Builds the form for a generator run and mirrors the state of the run it started last. start()
 * passes the inputs to GeneratorRun, and follow() copies the run's state into the form's fields at
 * once and again at each change signal. Those fields, the mode and the input text all feed
 * update(), which alone decides what is visible, enabled and written on the widgets. Changes to
 * the limit also flow back to the run while it is running.
 */
#include "ui/features/Leads/YouTubeGeneratorView.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Leads/LeadScreenParts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    QLabel* caption(const QString& text, QWidget* parent)
    {
        return plainLabel(text, DS::captionFont(), DS::secondaryText(), parent);
    }

} // namespace

// The constructor preselects 100 by looking it up here. Without that value the picker would have
// no selection and limit() would return 0.
const QList<int>& YouTubeGeneratorView::limits()
{
    static const QList<int> values { 25, 50, 100, 250, 500, 1000 };
    return values;
}

// The constructor preselects the third entry, 30 days, by its position, so inserting or reordering
// entries changes the default.
const QList<std::pair<QString, int>>& YouTubeGeneratorView::periods()
{
    static const QList<std::pair<QString, int>> values {
        { QStringLiteral("24 часа"), 1 }, { QStringLiteral("7 дней"), 7 }, { QStringLiteral("30 дней"), 30 },
        { QStringLiteral("90 дней"), 90 }, { QStringLiteral("Год"), 365 }, { QStringLiteral("Любой"), 0 },
    };
    return values;
}

const QStringList& YouTubeGeneratorView::presets()
{
    static const QStringList values { QStringLiteral("Type Beat"), QStringLiteral("Trap"), QStringLiteral("R&B"),
                                      QStringLiteral("Rage"), QStringLiteral("Drill"), QStringLiteral("Pluggnb") };
    return values;
}

YouTubeGeneratorView::YouTubeGeneratorView(GeneratorRun::Environment environment, QWidget* parent)
    : QWidget(parent)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("youTubeGeneratorView"));
    QWidget* page = LeadScreenParts::scrollingPage(this);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(28, 28, 28, 28);
    auto* content = new QWidget(page);
    content->setMaximumWidth(900);
    pageRow->addWidget(content, 1, Qt::AlignLeft | Qt::AlignTop);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* header = new QHBoxLayout();
    auto* symbol = new SymbolImage(QStringLiteral("play.rectangle.fill"), 28, content);
    symbol->setColor(QColor(Qt::red));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout();
    titles->addWidget(plainLabel(QStringLiteral("YouTube Lead Generator"), DS::font(22, QFont::Bold), DS::ink(), content));
    titles->addWidget(plainLabel(QStringLiteral("Официальный YouTube Data API"), DS::font(13), DS::secondaryText(), content));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    auto* modeRow = new QHBoxLayout();
    modeRow->setSpacing(0);
    auto* modeLabel = new QLabel(QStringLiteral("Режим"), content);
    modeRow->addWidget(modeLabel);
    modeRow->addSpacing(10);
    modes_ = new QButtonGroup(this);
    // Each button's id is the numeric value of its mode, which lets the click handler, setMode()
    // and modeButton() convert between the two with a plain cast.
    for (Mode each : allCases<Mode>()) {
        auto* button = new QPushButton(rawValue(each), content);
        button->setCheckable(true);
        button->setChecked(each == mode_);
        modes_->addButton(button, static_cast<int>(each));
        modeRow->addWidget(button);
    }
    modeRow->addStretch(1);
    column->addLayout(modeRow);

    auto* box = new QGroupBox(content);
    auto* fields = new QVBoxLayout(box);
    fields->setContentsMargins(8, 8, 8, 8);
    fields->setSpacing(14);
    input_ = new QLineEdit(box);
    input_->setObjectName(QStringLiteral("generatorInput"));
    fields->addWidget(input_);

    auto* pickers = new QHBoxLayout();
    pickers->addWidget(new QLabel(QStringLiteral("Результатов"), box));
    limit_ = new QComboBox(box);
    // The number is stored as item data beside the label, and limit() reads the data, so the label
    // could change freely.
    for (int value : limits())
        limit_->addItem(QString::number(value), value);
    limit_->setCurrentIndex(static_cast<int>(limits().indexOf(100)));
    limit_->setFixedWidth(100);
    pickers->addWidget(limit_);
    periodTitle_ = new QLabel(QStringLiteral("Период"), box);
    pickers->addWidget(periodTitle_);
    period_ = new QComboBox(box);
    for (const auto& [label, days] : periods())
        period_->addItem(label, days);
    period_->setCurrentIndex(2);
    period_->setFixedWidth(100);
    pickers->addWidget(period_);
    pickers->addStretch(1);
    start_ = new QPushButton(QStringLiteral("Начать поиск"), box);
    start_->setObjectName(QStringLiteral("startGenerator"));
    PrimaryButtonStyle::apply(start_);
    pickers->addWidget(start_);
    stop_ = new QPushButton(QStringLiteral("Остановить"), box);
    stop_->setObjectName(QStringLiteral("stopGenerator"));
    stop_->setStyleSheet(QStringLiteral("QPushButton { color: #d70015; }"));
    pickers->addWidget(stop_);
    fields->addLayout(pickers);

    progressBox_ = new QWidget(box);
    auto* progressColumn = new QVBoxLayout(progressBox_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(progressBox_);
    progress_->setTextVisible(false);
    progressColumn->addWidget(progress_);
    auto* counts = new QHBoxLayout();
    processedLabel_ = caption(QString(), progressBox_);
    foundLabel_ = caption(QString(), progressBox_);
    counts->addWidget(processedLabel_);
    counts->addStretch(1);
    counts->addWidget(foundLabel_);
    progressColumn->addLayout(counts);
    fields->addWidget(progressBox_);

    status_ = plainLabel(QString(), DS::font(13), DS::secondaryText(), box);
    status_->setObjectName(QStringLiteral("generatorStatus"));
    status_->setWordWrap(true);
    fields->addWidget(status_);
    column->addWidget(box);

    column->addWidget(plainLabel(QStringLiteral("Пресеты"), DS::font(15, QFont::DemiBold), DS::ink(), content));
    auto* presetRow = new QHBoxLayout();
    for (const QString& preset : presets()) {
        // "R&B" would otherwise turn its "&" into a shortcut mark.
        auto* button = new QPushButton(QString(preset).replace(QLatin1Char('&'), QStringLiteral("&&")), content);
        // Appended in the order of presets(), because presetButton() finds a button by its
        // preset's index there.
        presetButtons_.push_back(button);
        // Uses the preset itself, not the button label with its doubled "&": "R&B" fills in "R&B
        // type beat".
        connect(button, &QPushButton::clicked, this, [this, preset] { input_->setText(preset + QStringLiteral(" type beat")); });
        presetRow->addWidget(button);
    }
    presetRow->addStretch(1);
    column->addLayout(presetRow);
    column->addStretch(1);

    // Signals are connected only once all widgets exist. Filling the pickers above already changes
    // their index, and update() would then reach widgets that are still null.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(static_cast<Mode>(id)); });
    // textChanged also fires for setText(), so a preset click enables the start button just as
    // typing does.
    connect(input_, &QLineEdit::textChanged, this, &YouTubeGeneratorView::update);
    connect(limit_, &QComboBox::currentIndexChanged, this, [this] {
        // run_ outlives the running phase, so the flag is checked as well; a finished or stopped
        // run gets no new limit.
        if (run_ && running_)
            run_->setLimit(limit());
        update();
    });
    connect(start_, &QPushButton::clicked, this, &YouTubeGeneratorView::start);
    connect(stop_, &QPushButton::clicked, this, &YouTubeGeneratorView::stop);
    update();
}

// Checking the button in code does not emit idClicked, so this cannot call itself again. In the
// exclusive group it also unchecks the previous mode.
void YouTubeGeneratorView::setMode(Mode mode)
{
    mode_ = mode;
    modes_->button(static_cast<int>(mode))->setChecked(true);
    update();
}

int YouTubeGeneratorView::limit() const
{
    return limit_->currentData().toInt();
}

int YouTubeGeneratorView::period() const
{
    return period_->currentData().toInt();
}

QPushButton* YouTubeGeneratorView::modeButton(Mode mode) const
{
    return qobject_cast<QPushButton*>(modes_->button(static_cast<int>(mode)));
}

QPushButton* YouTubeGeneratorView::actionButton() const
{
    return running_ ? stop_ : start_;
}

// Takes the preset as listed in presets(), with a single "&"; returns null for a text that is not
// there.
QPushButton* YouTubeGeneratorView::presetButton(const QString& preset) const
{
    const qsizetype index = presets().indexOf(preset);
    return index < 0 ? nullptr : presetButtons_.value(index);
}

void YouTubeGeneratorView::start()
{
    if (running_ || input_->text().trimmed().isEmpty())
        return;
    // found_ is copied from a run only once that has ended, so without this reset the previous
    // run's count would stand beside the new run's progress.
    processed_ = 0;
    found_ = 0;
    // The text goes to the run untrimmed; trimming above only tests for blank input. The period is
    // passed in every mode, also when its picker is hidden.
    follow(GeneratorRun::start({ mode_, input_->text(), limit(), period() }, environment_));
}

void YouTubeGeneratorView::follow(GeneratorRun* run)
{
    // Set before copy() is connected or called, because copy() ignores every run but this one.
    run_ = run;
    const auto copy = [this, run] {
        // Only the run this form started last; an earlier one may still be ending.
        if (run != run_)
            return;
        running_ = run->running();
        processed_ = run->processed();
        if (run->ended())
            found_ = run->found();
        message_ = run->message();
        update();
    };
    connect(run, &GeneratorRun::changed, this, copy);
    // The run has already been started and may have changed before the connection was made, so its
    // present state is fetched once by hand.
    copy();
}

// Switches the form back to idle at once, without waiting for the run to report. run_ is kept, so
// the closing counts and message of the stopped run still arrive through follow().
void YouTubeGeneratorView::stop()
{
    if (run_)
        run_->stop();
    running_ = false;
    update();
}

// Must be called after every change to the fields it reads. It hides QWidget::update() within this
// class, so a plain call here lays out state and does not just request a repaint.
void YouTubeGeneratorView::update()
{
    const bool comments = mode_ == Mode::comments;
    input_->setPlaceholderText(comments ? videoPlaceholder : examplePlaceholder);
    periodTitle_->setVisible(!comments);
    period_->setVisible(!comments);

    start_->setVisible(!running_);
    stop_->setVisible(running_);
    // The same blank test as in start(), so the button is never enabled for text that start()
    // would ignore.
    start_->setEnabled(!input_->text().trimmed().isEmpty());

    // Once something has been processed, the bar and counts stay visible after the run, until the
    // next start resets them.
    const bool showProgress = running_ || processed_ > 0;
    progressBox_->setVisible(showProgress);
    // At least 1, since a range of 0 to 0 would turn the bar into a busy indicator.
    const int total = std::max(limit(), 1);
    progress_->setRange(0, total);
    // The bar is capped but the label is not: with a limit of 100 and 130 processed, the bar
    // stands at 100 and the label says 130.
    progress_->setValue(std::min(processed_, total));
    processedLabel_->setText(QStringLiteral("Обработано: %1").arg(processed_));
    foundLabel_->setText(QStringLiteral("Найдено лидов: %1").arg(found_));

    status_->setVisible(!message_.isEmpty());
    status_->setText(message_);
    QPalette palette = status_->palette();
    // The colour depends on the wording: only a message that begins with "Ошибка" is red, so
    // rewording error messages affects this line.
    palette.setColor(QPalette::WindowText, message_.startsWith(QStringLiteral("Ошибка")) ? QColor(Qt::red) : DS::secondaryText());
    status_->setPalette(palette);
}

} // namespace zd::ui
