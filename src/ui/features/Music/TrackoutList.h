#pragma once

#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroTask>
#include <QGroupBox>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zd {
class Beat;
class ModelContext;
class Trackout;
}

namespace zd::ui {

class StatusBadge;

// One stem of the beat: its tile, name, category badge and a delete button.
class TrackoutRow : public QWidget {
    Q_OBJECT
public:
    explicit TrackoutRow(std::shared_ptr<Trackout> trackout, QWidget* parent = nullptr);

    const std::shared_ptr<Trackout>& trackout() const { return trackout_; }
    QLabel* nameLabel() const { return name_; }
    StatusBadge* categoryBadge() const { return category_; }
    QToolButton* deleteButton() const { return delete_; }

    void showRecord();

Q_SIGNALS:
    void deleteRequested();

private:
    std::shared_ptr<Trackout> trackout_;
    QLabel* name_;
    StatusBadge* category_;
    QToolButton* delete_;
};

// The group "Trackouts и stems" of the beat detail: the beat's stems, and the import of files,
// whole folders and ZIP archives into the beat's "Trackouts" folder, one Trackout per audio file,
// each with a category guessed from its name. A failure is handed to `showError`.
class TrackoutList : public QGroupBox {
    Q_OBJECT
public:
    static inline const QString dialogTitle = QStringLiteral("Добавить trackouts и stems");
    static inline const QString dialogMessage = QStringLiteral("Выберите аудиофайлы, ZIP-архив или целую папку");
    static inline const QString addTitle = QStringLiteral("Добавить WAV, папку или ZIP");

    TrackoutList(std::shared_ptr<Beat> beat, ModelContext& context, std::function<void(const QString&)> showError,
                 QWidget* parent = nullptr);

    // The category of a stem from its file name: the first of kick, snare, 808, bass, vocal,
    // melod, drum, fx found in it (any letter case), else "Stem".
    static QString trackoutCategory(const QString& name);

    // Asks for the items and imports them.
    QCoro::Task<> chooseTrackouts();
    // Copies the picked items in order and creates their trackouts; stops at the first failure
    // (what was created stays, nothing is saved). Saves once when any audio file came in.
    void importTrackouts(const QStringList& items);

    bool busy() const { return busy_; }
    std::vector<TrackoutRow*> rows() const;
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* addButton() const { return add_; }

private:
    void refresh();
    void setBusy(bool busy);

    std::shared_ptr<Beat> beat_;
    ModelContext& context_;
    std::function<void(const QString&)> showError_;
    bool busy_ = false;
    RecordRows<Trackout, TrackoutRow> rows_;
    QLabel* empty_;
    QPushButton* add_;
    QProgressBar* spinner_;
};

} // namespace zd::ui
