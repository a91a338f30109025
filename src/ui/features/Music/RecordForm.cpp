/*
 * Supplies the parts of the music edit screens: a title cut to fit, small field helpers, a notes
 * box and a play-and-seek row for one audio file. User edits go out through write callbacks, while
 * record and player state comes in through the show methods. The way in must not set off the way
 * out, so bind listens to a signal that fires for typing alone, and the notes box and the preview
 * row raise a flag around their own updates.
 */
#include "ui/features/Music/RecordForm.h"

#include "services/Music/AudioPlayerService.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/TextFit.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd::ui {

namespace {

constexpr int playSymbolSize = 36;
constexpr int notesMinimumLines = 3;
constexpr int notesMaximumLines = 8;

} // namespace

TitleField::TitleField(const QString& placeholder, double pixelSize, QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setFrame(false);
    setFont(DS::font(pixelSize, QFont::Bold));
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
}

QRect TitleField::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The room a line edit gives its text: its contents less its text margins and the small
    // margins it keeps on every side (2 across, 1 up and down).
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(2, 1, -2, -1);
}

QString TitleField::shownText() const
{
    // An editing user needs the whole text, so nothing is cut while the field has focus. A result
    // equal to text() tells paintEvent to leave the drawing to QLineEdit.
    if (hasFocus())
        return text();
    return TextFit::elided(text(), font(), textArea().width());
}

void TitleField::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    // Only a title that was really cut is drawn by hand; in the other cases QLineEdit paints,
    // which brings the cursor, the selection and the placeholder.
    if (hasFocus() || shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(textArea(), int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void TitleField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Back from editing, a title that fits shows from its start too.
    setCursorPosition(0);
}

bool TitleField::event(QEvent* event)
{
    return showWholeTextTip(event, this, shownText(), text()) || QLineEdit::event(event);
}

namespace RecordForm {

QString lengthText(double seconds)
{
    // NaN and the infinities are turned away here, before the casts below, which are undefined for
    // them.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    const double whole = std::floor(seconds);
    // Beyond 2^53 a double holds only whole numbers, and beyond 2^63 no integer holds it at all.
    constexpr double exactLimit = 9007199254740992.0;
    // Integer arithmetic for ordinary lengths: 125.9 is floored to 125, giving 125 / 60 = 2 and
    // 125 % 60 = 5, padded to "2:05". 3725 gives "62:05".
    if (whole < exactLimit) {
        const auto count = static_cast<qint64>(whole);
        return QStringLiteral("%1:%2").arg(count / 60).arg(count % 60, 2, 10, QLatin1Char('0'));
    }
    const double minutes = std::floor(whole / 60);
    // fmod of a whole number by 60 stays between 0 and 59, so this cast is in range however large
    // the length is.
    const auto rest = static_cast<int>(std::fmod(whole, 60));
    return QStringLiteral("%1:%2").arg(QString::number(minutes, 'f', 0)).arg(rest, 2, 10, QLatin1Char('0'));
}

void showText(QLineEdit* field, const QString& text)
{
    // setText moves the cursor to the end and drops the undo history, so an equal text is not set
    // again.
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

TitleField* titleField(const QString& placeholder, double pixelSize, QWidget* parent)
{
    return new TitleField(placeholder, pixelSize, parent);
}

QPushButton* deleteButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Удалить"), parent);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #d70015; }"));
    return button;
}

QLineEdit* labelledField(const QString& label, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    return field;
}

QGroupBox* fieldGrid(const QString& title, const std::vector<std::pair<QString, QLineEdit*>>& rows, QWidget* parent)
{
    QGroupBox* box = MusicWidgets::group(title, parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int row = 0;
    for (const auto& [label, field] : rows) {
        field->setParent(box);
        grid->addWidget(new QLabel(label, box), row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return box;
}

void bind(QLineEdit* field, std::function<void(const QString&)> write)
{
    // textEdited fires for the user's changes and not for setText, so a text put in by showText is
    // not written back. The field is also the context object, which ends the connection when it is
    // destroyed.
    QObject::connect(field, &QLineEdit::textEdited, field, std::move(write));
}

} // namespace RecordForm

NotesBox::NotesBox(std::function<void(const QString&)> write, QWidget* parent)
    : QGroupBox(QStringLiteral("Заметки"), parent)
{
    setObjectName(QStringLiteral("notesBox"));
    auto* column = new QVBoxLayout(this);
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName(QStringLiteral("notes"));
    notes_->setPlaceholderText(QStringLiteral("Заметки"));
    notes_->setTabChangesFocus(true);
    column->addWidget(notes_);
    connect(notes_, &QPlainTextEdit::textChanged, this, [this, write = std::move(write)] {
        // textChanged, unlike textEdited, also fires for setPlainText, so the flag tells the
        // record's own text from typing. The height is fitted in both cases.
        if (!showing_)
            write(notes_->toPlainText());
        fit();
    });
    fit();
}

void NotesBox::showNotes(const QString& notes)
{
    if (notes_->hasFocus() || notes_->toPlainText() == notes)
        return;
    showing_ = true;
    notes_->setPlainText(notes);
    showing_ = false;
}

void NotesBox::fit()
{
    const int line = notes_->fontMetrics().lineSpacing();
    const int margins = static_cast<int>(notes_->document()->documentMargin() * 2) + notes_->frameWidth() * 2;
    // With a line spacing of 16, a document margin of 4 and a frame of 1, one line of text is
    // raised to three and gives 3 * 16 + 8 + 2 = 58 pixels; twelve lines are held at eight, 138
    // pixels.
    const int lines = std::clamp(notes_->document()->lineCount(), notesMinimumLines, notesMaximumLines);
    notes_->setFixedHeight(lines * line + margins);
}

AudioPreviewRow::AudioPreviewRow(AudioPlayerService& player, QWidget* parent)
    : QWidget(parent)
    , player_(player)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    play_ = MusicWidgets::symbolButton(QStringLiteral("play.circle.fill"), InterfaceTheme::shared().accent(), playSymbolSize, this);
    play_->setObjectName(QStringLiteral("previewPlay"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("previewProgress"));
    slider_->setRange(0, sliderSteps);
    duration_ = RecordForm::secondaryLabel(QString(), this);
    duration_->setObjectName(QStringLiteral("previewDuration"));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(duration_);

    connect(play_, &QToolButton::clicked, this, [this] {
        if (!path_.isEmpty())
            player_.toggle(path_);
    });
    connect(slider_, &QSlider::valueChanged, this, &AudioPreviewRow::seekFromSlider);
    connect(&player_, &AudioPlayerService::changed, this, &AudioPreviewRow::showPlayer);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &AudioPreviewRow::showPlayer);
}

void AudioPreviewRow::showFile(const QString& path, double seconds)
{
    path_ = path;
    duration_->setText(RecordForm::lengthText(seconds));
    showPlayer();
}

bool AudioPreviewRow::holdsThisFile() const
{
    // The empty path is ruled out first, so a row without a file does not match a player that has
    // none either.
    return !path_.isEmpty() && player_.playingPath() == path_;
}

void AudioPreviewRow::showPlayer()
{
    const bool mine = holdsThisFile();
    const QString symbol = mine && player_.isPlaying() ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
    MusicWidgets::setSymbol(play_, symbol, InterfaceTheme::shared().accent(), playSymbolSize);
    showingPlayer_ = true;
    // A progress of 0.4256 becomes step 426. setValue emits valueChanged when the step differs,
    // and without the flag seekFromSlider would turn a progress update into a seek to the rounded
    // position.
    slider_->setValue(mine ? qRound(player_.progress() * sliderSteps) : 0);
    showingPlayer_ = false;
}

// The slider moves this file's playback only: with another file in the player it would seek that.
void AudioPreviewRow::seekFromSlider(int value)
{
    if (showingPlayer_)
        return;
    // A move made while the player holds something else ends in showPlayer, which puts the handle
    // back to 0; the valueChanged this causes comes back here and stops at the flag.
    if (holdsThisFile())
        player_.seek(static_cast<double>(value) / sliderSteps);
    else
        showPlayer();
}

} // namespace zd::ui
