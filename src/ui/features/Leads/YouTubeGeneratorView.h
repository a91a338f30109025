#pragma once

#include "services/Leads/GeneratorRun.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zd::ui {

// "YouTube": the form that starts a generator run and shows its progress and outcome. A form shown
// afresh is idle, also while a run it started before still goes on; it follows only the run it
// started itself, and while it does, gives that run the limit it shows.
class YouTubeGeneratorView : public QWidget {
    Q_OBJECT
public:
    using Mode = GeneratorRun::Mode;

    static inline const QString examplePlaceholder = QStringLiteral("Например: Mira Solenne type beat");
    static inline const QString videoPlaceholder = QStringLiteral("URL YouTube-видео");
    static const QList<int>& limits();
    // The period picker's options: the label and the days (0 = any time).
    static const QList<std::pair<QString, int>>& periods();
    static const QStringList& presets();

    explicit YouTubeGeneratorView(GeneratorRun::Environment environment = {}, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    int limit() const;
    int period() const;
    bool running() const { return running_; }
    int processed() const { return processed_; }
    int found() const { return found_; }
    QString message() const { return message_; }

    void start();
    void stop();

    QPushButton* modeButton(Mode mode) const;
    QLineEdit* inputField() const { return input_; }
    QComboBox* limitPicker() const { return limit_; }
    QComboBox* periodPicker() const { return period_; }
    // "Начать поиск" while idle, "Остановить" while running.
    QPushButton* actionButton() const;
    QProgressBar* progressBar() const { return progress_; }
    QLabel* processedLabel() const { return processedLabel_; }
    QLabel* foundLabel() const { return foundLabel_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* presetButton(const QString& preset) const;

private:
    void follow(GeneratorRun* run);
    void update();

    GeneratorRun::Environment environment_;
    Mode mode_ = Mode::search;
    bool running_ = false;
    int processed_ = 0;
    int found_ = 0;
    QString message_;
    QPointer<GeneratorRun> run_;

    QButtonGroup* modes_ = nullptr;
    QLineEdit* input_ = nullptr;
    QComboBox* limit_ = nullptr;
    QLabel* periodTitle_ = nullptr;
    QComboBox* period_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* progressBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* processedLabel_ = nullptr;
    QLabel* foundLabel_ = nullptr;
    QLabel* status_ = nullptr;
    QList<QPushButton*> presetButtons_;
};

} // namespace zd::ui
