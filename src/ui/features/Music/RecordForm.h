#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace zd {
class AudioPlayerService;
}

namespace zd::ui {

// The large bold title of a record's header, edited in place. While it is not being edited, a
// title longer than its room shows its start cut with "…" at the end, as the lists show it, and
// the whole title as its tool tip (a line edit left to itself keeps the end in view, where its
// cursor stands after the text was set).
class TitleField : public QLineEdit {
    Q_OBJECT
public:
    TitleField(const QString& placeholder, double pixelSize, QWidget* parent = nullptr);

    // The text as drawn while the field is not being edited.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect textArea() const;
};

// Pieces of the music records' edit screens (loop, project, credit), which write every field into
// the record as the user types, with no save button.
namespace RecordForm {

// "m:ss" of a stored length: whole seconds, the fraction dropped, minutes never folded into hours.
// A negative or non-finite length reads "0:00"; one beyond what an integer holds is counted in
// floating point rather than cast.
QString lengthText(double seconds);
// Shows the record's text unless the user is typing in the field.
void showText(QLineEdit* field, const QString& text);
// A text in the secondary colour, never read as markup.
QLabel* secondaryLabel(const QString& text, QWidget* parent);
// The borderless large bold title field of a header.
TitleField* titleField(const QString& placeholder, double pixelSize, QWidget* parent);
// The red "Удалить" of a header.
QPushButton* deleteButton(QWidget* parent);
// A field whose placeholder repeats its label.
QLineEdit* labelledField(const QString& label, QWidget* parent);
// A titled box holding a grid of labelled fields, one row each, in order.
QGroupBox* fieldGrid(const QString& title, const std::vector<std::pair<QString, QLineEdit*>>& rows, QWidget* parent);
// Writes a field into the record on every keystroke.
void bind(QLineEdit* field, std::function<void(const QString&)> write);

} // namespace RecordForm

// The "Заметки" box: a text that grows from three to eight lines, then scrolls.
class NotesBox : public QGroupBox {
    Q_OBJECT
public:
    NotesBox(std::function<void(const QString&)> write, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return notes_; }
    // Shows the record's notes unless the user is typing in them.
    void showNotes(const QString& notes);

private:
    void fit();

    QPlainTextEdit* notes_;
    bool showing_ = false;
};

// The preview of one file on the shared player: the play button (pause while this file plays),
// a slider that shows and moves this file's position only, and the stored length "m:ss".
class AudioPreviewRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int sliderSteps = 1000;

    AudioPreviewRow(AudioPlayerService& player, QWidget* parent = nullptr);

    // The file and its length as the record holds them now.
    void showFile(const QString& path, double seconds);

    QToolButton* playButton() const { return play_; }
    QSlider* slider() const { return slider_; }
    QLabel* durationLabel() const { return duration_; }

private:
    void showPlayer();
    void seekFromSlider(int value);
    bool holdsThisFile() const;

    AudioPlayerService& player_;
    QString path_;
    bool showingPlayer_ = false;
    QToolButton* play_;
    QSlider* slider_;
    QLabel* duration_;
};

} // namespace zd::ui
