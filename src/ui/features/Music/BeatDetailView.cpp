/*
 * Builds the editable card of one beat as a scrolling column of sections and keeps it in step with
 * the record and the player. Edits in the fields go straight from a widget's signal into the beat,
 * with no save step here. In the other direction the context's change notice runs showRecord,
 * which refills the fields and ends in showPlayer, while the player's own notice runs showPlayer
 * alone. The flags showingPlayer_ and showingNotes_ mark the moments when the card itself moves
 * the slider or fills the notes, so those signals are not taken for the user's. The sections must
 * be built before the notices are connected, because both refresh methods use the section widgets
 * without a null check.
 */
#include "ui/features/Music/BeatDetailView.h"

#include "models/Models.h"
#include "services/Music/AudioPlayerService.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/features/Music/LicenseList.h"
#include "ui/features/Music/MusicWidgets.h"
#include "ui/features/Music/RecordForm.h"
#include "ui/features/Music/TrackoutList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd::ui {

namespace {

constexpr int playSymbolSize = 36;
// The slider's positions over a whole track: progress is a fraction, so 0.25 shows as 250.
constexpr int sliderSteps = 1000;
constexpr int notesMinimumLines = 3;
constexpr int notesMaximumLines = 8;

// A focused field is left alone, so a change notice that arrives during typing cannot replace the
// text. Equal text is skipped as well, since setText moves the cursor to the end and drops the
// undo history.
void showText(QLineEdit* field, const QString& text)
{
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    label->setPalette(palette);
    return label;
}

QLineEdit* roundedField(const QString& placeholder, const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    return field;
}

// Numbers the user types and reads follow the system's locale, not the interface's.
QLocale numberLocale()
{
    return QLocale::system();
}

} // namespace

// The context and the player are held by reference, so both must outlive the card.
BeatDetailView::BeatDetailView(std::shared_ptr<Beat> beat, ModelContext& context, Environment environment, QWidget* parent)
    : QScrollArea(parent)
    , beat_(std::move(beat))
    , context_(context)
    , player_(environment.player ? *environment.player : AudioPlayerService::shared())
{
    setObjectName(QStringLiteral("beatDetail"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the viewport's width the same whatever the height of the
    // content, so the sections do not shift sideways when one of them grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    column->addWidget(buildHeader(content));
    column->addWidget(buildAudio(content));
    column->addWidget(buildMetadata(content));
    licenses_ = new LicenseList(beat_, context_, content);
    column->addWidget(licenses_);
    trackouts_ = new TrackoutList(beat_, context_, [this](const QString& message) { showTrackoutError(message); },
                                  environment.generation, content);
    column->addWidget(trackouts_);
    // Both closures hold the beat itself and not the card. A deleted beat reads as having no
    // links, so its list is not asked for after the record is gone.
    const std::shared_ptr<Beat> owner = beat_;
    links_ = new AssetLinksEditor(
        context_, [owner] { return owner->isDeleted() ? std::vector<std::shared_ptr<AssetLink>>() : owner->links(); },
        [owner] { owner->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QString())); }, environment.links, content);
    column->addWidget(links_);
    column->addWidget(buildNotes(content));
    column->addStretch(1);
    setWidget(content);

    connect(&context_, &ModelContext::changed, this, &BeatDetailView::showRecord);
    connect(&player_, &AudioPlayerService::changed, this, &BeatDetailView::showPlayer);
    // The accent colour is set into the badge and drawn into the play symbol, so a theme change
    // has to push it to both again.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, [this] {
        badge_->setColor(accent());
        showPlayer();
    });
    // The first fill; the connections above only report later changes.
    showRecord();
}

// QWidget's destructor takes the fields down after this object's members are gone, and the tempo
// field losing focus on the way would still report to it.
BeatDetailView::~BeatDetailView()
{
    bpm_->disconnect(this);
}

// Built once, on first use, from the raw texts of the status cases. The picker's entries have the
// same order as this list, so an index in one is an index in the other: a choice is stored as the
// text at its index, and showRecord finds the index back from the stored text.
const QStringList& BeatDetailView::statusTexts()
{
    static const QStringList texts = [] {
        QStringList out;
        for (const auto& [status, raw] : RawCases<BeatStatus>::cases)
            out << QString::fromUtf8(raw);
        return out;
    }();
    return texts;
}

QString BeatDetailView::durationText(double seconds)
{
    // Converting a value outside the integer's range (or NaN) to an integer is undefined.
    constexpr double limit = 9.2e18;
    // NaN needs the isfinite test, because both comparisons after it are false for NaN and would
    // let it through.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= limit)
        return QStringLiteral("0:00");
    // The cast cuts the fraction: 125.9 becomes 125 and gives "2:05", the seconds padded to two
    // digits. An hour stays in minutes, so 3725 gives "62:05".
    const auto whole = static_cast<qint64>(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Read from the theme at each call and not stored, so a redraw after a theme change gets the new
// colour.
QColor BeatDetailView::accent() const
{
    return InterfaceTheme::shared().accent();
}

QWidget* BeatDetailView::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout;
    title_ = RecordForm::titleField(QStringLiteral("Название"), 26, header);
    title_->setObjectName(QStringLiteral("beatTitle"));
    left->addWidget(title_);
    auto* line = new QHBoxLayout;
    badge_ = new StatusBadge(QString(), accent(), header);
    badge_->setObjectName(QStringLiteral("beatStatusBadge"));
    date_ = secondaryLabel(QString(), header);
    date_->setObjectName(QStringLiteral("beatCreated"));
    line->addWidget(badge_);
    line->addWidget(date_);
    line->addStretch(1);
    left->addLayout(line);
    row->addLayout(left, 1);
    delete_ = new QPushButton(QStringLiteral("Удалить"), header);
    delete_->setObjectName(QStringLiteral("deleteBeat"));
    delete_->setStyleSheet(QStringLiteral("QPushButton { color: #d70015; }"));
    row->addWidget(delete_, 0, Qt::AlignTop);

    // textEdited comes only from the user's editing, not from setText, so showRecord can fill the
    // field without writing the text back to the beat.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) { beat_->setTitle(text); });
    connect(delete_, &QPushButton::clicked, this, &BeatDetailView::askToDelete);
    return header;
}

// Puts the player controls and the "no audio" label into the same row. showRecord shows either the
// three controls or the label, depending on whether the beat has an audio path.
QWidget* BeatDetailView::buildAudio(QWidget* parent)
{
    QGroupBox* box = MusicWidgets::group(QStringLiteral("Аудио"), parent);
    box->setObjectName(QStringLiteral("beatAudio"));
    auto* row = new QHBoxLayout(box);
    play_ = MusicWidgets::symbolButton(QStringLiteral("play.circle.fill"), accent(), playSymbolSize, box);
    play_->setObjectName(QStringLiteral("beatPlay"));
    slider_ = new QSlider(Qt::Horizontal, box);
    slider_->setObjectName(QStringLiteral("beatProgress"));
    slider_->setRange(0, sliderSteps);
    duration_ = secondaryLabel(QString(), box);
    duration_->setObjectName(QStringLiteral("beatDuration"));
    // Digits of equal width keep the label from changing size between lengths such as 1:11 and
    // 2:00.
    QFont digits = duration_->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    duration_->setFont(digits);
    noAudio_ = secondaryLabel(QStringLiteral("Аудиофайл не прикреплён"), box);
    noAudio_->setObjectName(QStringLiteral("beatNoAudio"));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(duration_);
    row->addWidget(noAudio_, 1);

    // The path is read at the click and not when the button is built, so audio attached or removed
    // since then is taken into account.
    connect(play_, &QToolButton::clicked, this, [this] {
        if (const std::optional<QString> path = beat_->audioPath())
            player_.toggle(*path);
    });
    // valueChanged covers dragging, the keyboard and clicks on the groove alike, but it also fires
    // for setValue, hence the check at the top of seekFromSlider.
    connect(slider_, &QSlider::valueChanged, this, &BeatDetailView::seekFromSlider);
    return box;
}

QWidget* BeatDetailView::buildMetadata(QWidget* parent)
{
    QGroupBox* box = MusicWidgets::group(QStringLiteral("Метаданные"), parent);
    box->setObjectName(QStringLiteral("beatMetadata"));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bpm_ = roundedField(QStringLiteral("BPM"), "beatBpm", box);
    key_ = roundedField(QStringLiteral("Тональность"), "beatKey", box);
    genre_ = roundedField(QStringLiteral("Жанр"), "beatGenre", box);
    mood_ = roundedField(QStringLiteral("Mood"), "beatMood", box);
    status_ = new QComboBox(box);
    status_->setObjectName(QStringLiteral("beatStatus"));
    status_->addItems(statusTexts());
    // Each pair becomes one grid row in this order. The controls must exist before the array is
    // filled, as it copies their pointers.
    const std::pair<const char*, QWidget*> rows[] = {
        { "BPM", bpm_ }, { "Тональность", key_ }, { "Жанр", genre_ }, { "Mood", mood_ }, { "Статус", status_ },
    };
    int index = 0;
    for (const auto& [label, control] : rows) {
        // The labels are narrow strings with Cyrillic in them, so they have to be decoded as
        // UTF-8.
        grid->addWidget(new QLabel(QString::fromUtf8(label), box), index, 0);
        grid->addWidget(control, index, 1);
        ++index;
    }
    grid->setColumnStretch(1, 1);

    // The tempo takes what the locale reads as a whole number; anything else leaves it.
    connect(bpm_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Each keystroke is tried: " 128 " is trimmed and stores 128, while an empty field or
        // "12a" leaves ok false and the beat keeps the last tempo that could be read.
        bool ok = false;
        const qint64 bpm = numberLocale().toLongLong(text.trimmed(), &ok);
        if (ok)
            beat_->setBpm(bpm);
    });
    // On Return or on leaving the field the stored tempo replaces the typed text. After "12a" the
    // field goes back to 12, the last value the beat accepted.
    connect(bpm_, &QLineEdit::editingFinished, this, [this] { bpm_->setText(numberLocale().toString(beat_->bpm())); });
    connect(key_, &QLineEdit::textEdited, this, [this](const QString& text) { beat_->setMusicalKey(text); });
    connect(genre_, &QLineEdit::textEdited, this, [this](const QString& text) { beat_->setGenre(text); });
    connect(mood_, &QLineEdit::textEdited, this, [this](const QString& text) { beat_->setMood(text); });
    // activated reports only the user's choice. setCurrentIndex does not emit it, so showing a
    // record writes no status.
    connect(status_, &QComboBox::activated, this, [this](int chosen) { beat_->setStatusRaw(statusTexts().value(chosen)); });
    return box;
}

QWidget* BeatDetailView::buildNotes(QWidget* parent)
{
    QGroupBox* box = MusicWidgets::group(QStringLiteral("Заметки"), parent);
    auto* column = new QVBoxLayout(box);
    notes_ = new QPlainTextEdit(box);
    notes_->setObjectName(QStringLiteral("beatNotes"));
    notes_->setPlaceholderText(QStringLiteral("Заметки"));
    // Tab moves on to the next control instead of entering a tab character into the notes.
    notes_->setTabChangesFocus(true);
    column->addWidget(notes_);
    // textChanged fires for setPlainText as well as for typing, so the flag decides whether the
    // text is written to the beat. The height is fitted in both cases.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (!showingNotes_)
            beat_->setNotes(notes_->toPlainText());
        fitNotes();
    });
    return box;
}

// From three lines up to eight, then it scrolls.
void BeatDetailView::fitNotes()
{
    const int line = notes_->fontMetrics().lineSpacing();
    // The margin and the frame count twice, for top and bottom. With a line of 16, a document
    // margin of 4 and a frame of 1 this is 10, so five lines give 90, one line gives the minimum
    // of 58, and twenty lines stop at 138.
    const int margins = static_cast<int>(notes_->document()->documentMargin() * 2) + notes_->frameWidth() * 2;
    const int lines = std::clamp(notes_->document()->lineCount(), notesMinimumLines, notesMaximumLines);
    notes_->setFixedHeight(lines * line + margins);
}

void BeatDetailView::showRecord()
{
    // The card can outlive its record for a while. The widgets then keep what they last showed and
    // the deleted beat is not read.
    if (beat_->isDeleted())
        return;
    showText(title_, beat_->title());
    badge_->setText(beat_->statusRaw());
    date_->setText(numberLocale().toString(beat_->createdAt().toDateTime().date(), QStringLiteral("d MMM yyyy")));
    const bool hasAudio = beat_->audioPath().has_value();
    play_->setVisible(hasAudio);
    slider_->setVisible(hasAudio);
    duration_->setVisible(hasAudio);
    noAudio_->setVisible(!hasAudio);
    duration_->setText(durationText(beat_->duration()));
    // Formatting the number during typing would overwrite a half-entered tempo; the field's
    // editingFinished handler formats it afterwards.
    if (!bpm_->hasFocus())
        bpm_->setText(numberLocale().toString(beat_->bpm()));
    showText(key_, beat_->musicalKey());
    showText(genre_, beat_->genre());
    showText(mood_, beat_->mood());
    // A stored status that is none of the seven selects nothing; the badge shows it as it is.
    status_->setCurrentIndex(static_cast<int>(statusTexts().indexOf(beat_->statusRaw())));
    // setPlainText resets the cursor and the undo history, so it runs only when the text differs
    // and the user is not in the field.
    if (!notes_->hasFocus() && notes_->toPlainText() != beat_->notes()) {
        showingNotes_ = true;
        notes_->setPlainText(beat_->notes());
        showingNotes_ = false;
    }
    // Needed even when the text was not replaced: a new card for a beat with empty notes gets no
    // textChanged, and its height would otherwise stay unset.
    fitNotes();
    // The audio path may have changed with the record, and the symbol and slider depend on it.
    showPlayer();
}

void BeatDetailView::showPlayer()
{
    const std::optional<QString> path = beat_->audioPath();
    // The path is tested first, so a beat without audio is never taken for the one in the player.
    const bool mine = path && player_.playingPath() == path;
    // A paused beat shows the play symbol but still counts as this beat's playback, so the slider
    // below keeps its position.
    const QString symbol = mine && player_.isPlaying() ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
    MusicWidgets::setSymbol(play_, symbol, accent(), playSymbolSize);
    showingPlayer_ = true;
    // Progress 0.5 gives 500. While the player holds another file the slider rests at 0.
    slider_->setValue(mine ? qRound(player_.progress() * sliderSteps) : 0);
    showingPlayer_ = false;
}

// The slider moves this beat's playback only: with another file in the player it would seek that.
void BeatDetailView::seekFromSlider(int value)
{
    // The move came from showPlayer; seeking on it would send the player's own progress back to
    // it.
    if (showingPlayer_)
        return;
    const std::optional<QString> path = beat_->audioPath();
    // Position 250 seeks to 0.25. When this beat is not in the player, showPlayer puts the handle
    // back to 0, and the flag it raises keeps that move from coming round again.
    if (path && player_.playingPath() == path)
        player_.seek(static_cast<double>(value) / sliderSteps);
    else
        showPlayer();
}

void BeatDetailView::askToDelete()
{
    // One question at a time. confirmation_ is a QPointer, so it turns null when the box is
    // destroyed and the next request can ask again.
    if (confirmation_)
        return;
    const MusicWidgets::Confirmation asked = MusicWidgets::deleteConfirmation(window(), deleteTitle, deleteMessage, deleteConfirm);
    confirmation_ = asked.box;
    QPushButton* confirm = asked.confirm;
    // Removing the beat can lead the host to drop this card, so the handler works from its own
    // copies and touches no member of the card.
    const std::shared_ptr<Beat> beat = beat_;
    ModelContext* context = &context_;
    // The beat goes with its offers, trackouts and links; the store's own saving keeps it.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [beat, context, confirm](QAbstractButton* button) {
        // The beat may have been deleted elsewhere while the question was open, so it is checked
        // again here. Any other button leaves the record as it is.
        if (button == confirm && !beat->isDeleted())
            context->remove(beat);
    });
    // open returns at once, so the answer arrives through the signal, which must be connected
    // first.
    confirmation_->open();
}

void BeatDetailView::showTrackoutError(const QString& message)
{
    // A new error replaces the one on screen. WA_DeleteOnClose disposes of the closed box, and
    // alert_ moves on to the new one.
    if (alert_)
        alert_->close();
    alert_ = new QMessageBox(window());
    alert_->setObjectName(QStringLiteral("trackoutAlert"));
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setIcon(QMessageBox::Warning);
    alert_->setWindowTitle(trackoutErrorTitle);
    // The title is repeated as the main text because macOS does not show a message box's window
    // title.
    alert_->setText(trackoutErrorTitle);
    // This call creates the label that is looked up by name below, so it has to come before the
    // search.
    alert_->setInformativeText(message);
    alert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // File names and tool output are shown as they are, never as markup.
    if (auto* label = alert_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    alert_->open();
}

} // namespace zd::ui
