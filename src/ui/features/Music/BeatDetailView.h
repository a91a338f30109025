#pragma once

#include "ui/design/BackgroundWork.h"
#include "ui/features/Music/AssetLinksEditor.h"

#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace zd {
class AudioPlayerService;
class Beat;
class ModelContext;
}

namespace zd::ui {

class LicenseList;
class StatusBadge;
class TrackoutList;

// What the beat screens work with besides the store; the defaults are the application's.
struct BeatScreenEnvironment {
    AudioPlayerService* player = nullptr;  // null: the shared player
    AssetLinksEditor::Environment links;
    // The account's generation: an import that ends under another one lands nothing. Null: none
    // changes (a screen without an account).
    Generation generation;
};

// The card of one beat, edited in place: title, status, tempo, key, genre, mood and notes; the
// preview through the shared player; the licence offers, the trackouts and the links; and the
// deletion of the record ("Только из CRM"), which leaves every file on disk.
class BeatDetailView : public QScrollArea {
    Q_OBJECT
public:
    using Environment = BeatScreenEnvironment;

    static inline const QString deleteTitle = QStringLiteral("Удалить бит из VELMORA CRM?");
    static inline const QString deleteMessage = QStringLiteral("Исходный музыкальный файл останется на диске.");
    static inline const QString deleteConfirm = QStringLiteral("Только из CRM");
    static inline const QString trackoutErrorTitle = QStringLiteral("Не удалось загрузить trackouts");

    BeatDetailView(std::shared_ptr<Beat> beat, ModelContext& context, Environment environment = {},
                   QWidget* parent = nullptr);
    ~BeatDetailView() override;

    // "m:ss" of whole seconds, the fraction dropped and minutes never folded into hours; "0:00"
    // for a length that is not a finite number of seconds an integer can hold.
    static QString durationText(double seconds);
    // The seven status texts the picker offers, in order.
    static const QStringList& statusTexts();

    const std::shared_ptr<Beat>& beat() const { return beat_; }

    QLineEdit* titleField() const { return title_; }
    StatusBadge* statusBadge() const { return badge_; }
    QLabel* dateLabel() const { return date_; }
    QPushButton* deleteButton() const { return delete_; }
    QToolButton* playButton() const { return play_; }
    QSlider* slider() const { return slider_; }
    QLabel* durationLabel() const { return duration_; }
    QLabel* noAudioLabel() const { return noAudio_; }
    QLineEdit* bpmField() const { return bpm_; }
    QLineEdit* keyField() const { return key_; }
    QLineEdit* genreField() const { return genre_; }
    QLineEdit* moodField() const { return mood_; }
    QComboBox* statusPicker() const { return status_; }
    QPlainTextEdit* notesField() const { return notes_; }
    LicenseList* licenseList() const { return licenses_; }
    TrackoutList* trackoutList() const { return trackouts_; }
    AssetLinksEditor* linksEditor() const { return links_; }
    // The open dialogs, else null.
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    QMessageBox* trackoutAlert() const { return alert_; }

    // "Удалить": asks before the record goes.
    void askToDelete();
    void showTrackoutError(const QString& message);

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildAudio(QWidget* parent);
    QWidget* buildMetadata(QWidget* parent);
    QWidget* buildNotes(QWidget* parent);
    void showRecord();
    void showPlayer();
    void seekFromSlider(int value);
    void fitNotes();
    QColor accent() const;

    std::shared_ptr<Beat> beat_;
    ModelContext& context_;
    AudioPlayerService& player_;
    bool showingPlayer_ = false;  // the slider follows the player without seeking
    bool showingNotes_ = false;   // the notes show the record without writing it back

    QLineEdit* title_ = nullptr;
    StatusBadge* badge_ = nullptr;
    QLabel* date_ = nullptr;
    QPushButton* delete_ = nullptr;
    QToolButton* play_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* noAudio_ = nullptr;
    QLineEdit* bpm_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* genre_ = nullptr;
    QLineEdit* mood_ = nullptr;
    QComboBox* status_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    LicenseList* licenses_ = nullptr;
    TrackoutList* trackouts_ = nullptr;
    AssetLinksEditor* links_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> alert_;
};

} // namespace zd::ui
