#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class ClampedText;
class GrowingTextField;

// The producer's creative profile card: collapsed, the about line, the genres and the account's
// e-mail; expanded, the account's name and the server's free-form profile, saved with one request.
// The working copy is filled from the account once, when the card first appears with a user, and
// never refreshed while it stays on screen, so a periodic refresh cannot overwrite edits.
class AccountProfileEditor : public QWidget {
    Q_OBJECT
public:
    // The profile keys of the edit grid with their labels, in the order shown.
    static const std::vector<std::pair<QString, QString>>& fields();
    static inline const QString aboutPrompt = QStringLiteral("Расскажи о своём звуке, жанрах и проектах.");
    // The collapsed card previews the bio in at most this many lines; the editor shows it whole.
    static constexpr int aboutMaximumLines = 4;
    // The bio's box: four lines high as it opens, growing with the text to twelve, then scrolling.
    static constexpr int bioMinimumLines = 4;
    static constexpr int bioMaximumLines = 12;

    explicit AccountProfileEditor(CloudAccount& account, QWidget* parent = nullptr);

    bool loaded() const { return loaded_; }
    bool editing() const { return editing_; }
    bool saving() const { return saving_; }
    const QString& message() const { return message_; }
    const QString& name() const { return name_; }
    const QMap<QString, QString>& profile() const { return profile_; }

    void setEditing(bool editing);
    // The avatar block's place at the left of the header.
    QWidget* photoSlot() const { return photoSlot_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* header);
    QWidget* buildForm();
    void load();
    void save();
    void finishSave(int kind, const QString& message);
    void setValue(const QString& key, const QString& value);
    void showProfile();
    void showSaveState();

    CloudAccount& account_;
    QString name_;
    QMap<QString, QString> profile_;
    bool loaded_ = false;
    bool saving_ = false;
    bool editing_ = false;
    QString message_;

    QWidget* photoSlot_ = nullptr;
    QPushButton* toggle_ = nullptr;
    ClampedText* about_ = nullptr;
    QLabel* genres_ = nullptr;
    QLabel* email_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    GrowingTextField* bio_ = nullptr;
    std::vector<QLineEdit*> fieldEdits_;
    QLabel* saveMessage_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace zd::ui
