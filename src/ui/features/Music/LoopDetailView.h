#pragma once

#include "ui/features/Music/BeatDetailView.h"

#include <QScrollArea>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {
class Loop;
class ModelContext;
}

namespace zd::ui {

class AssetLinksEditor;
class AudioPreviewRow;
class NotesBox;

// The editor of one loop, every field written into the record as the user types: name, the
// preview on the shared player, tempo, key, genre, mood, status, links and notes. "Удалить" only
// runs the host's delete action, which asks first.
class LoopDetailView : public QScrollArea {
    Q_OBJECT
public:
    using Environment = BeatScreenEnvironment;

    LoopDetailView(std::shared_ptr<Loop> item, ModelContext& context, std::function<void()> requestDelete,
                   Environment environment = {}, QWidget* parent = nullptr);
    ~LoopDetailView() override;

    const std::shared_ptr<Loop>& item() const { return item_; }

    QLineEdit* nameField() const { return name_; }
    QPushButton* deleteButton() const { return delete_; }
    AudioPreviewRow* preview() const { return preview_; }
    QLabel* noAudioLabel() const { return noAudio_; }
    QLineEdit* bpmField() const { return bpm_; }
    QLineEdit* keyField() const { return key_; }
    QLineEdit* genreField() const { return genre_; }
    QLineEdit* moodField() const { return mood_; }
    QLineEdit* statusField() const { return status_; }
    AssetLinksEditor* linksEditor() const { return links_; }
    NotesBox* notes() const { return notes_; }

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildAudio(QWidget* parent, AudioPlayerService& player);
    QWidget* buildMetadata(QWidget* parent);
    void showRecord();

    std::shared_ptr<Loop> item_;
    QLineEdit* name_ = nullptr;
    QPushButton* delete_ = nullptr;
    AudioPreviewRow* preview_ = nullptr;
    QLabel* noAudio_ = nullptr;
    QLineEdit* bpm_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* genre_ = nullptr;
    QLineEdit* mood_ = nullptr;
    QLineEdit* status_ = nullptr;
    AssetLinksEditor* links_ = nullptr;
    NotesBox* notes_ = nullptr;
};

} // namespace zd::ui
