#pragma once

#include <QDialog>
#include <QSet>
#include <QUuid>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace zd {
class Beat;
class GeneratedLead;
class MailComposer;
class ModelContainer;
}

namespace zd::ui {

// An outreach mail to a radar artist with beats of the library attached, handed to the desktop's
// mail application as a draft; nothing is sent or stored here.
class ArtistBeatDraftView : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        MailComposer* composer = nullptr; // null: the desktop's
    };

    ArtistBeatDraftView(const GeneratedLead& lead, std::shared_ptr<ModelContainer> store, Environment environment,
                        QWidget* parent = nullptr);

    static constexpr int sheetWidth = 650;

    // The subject and text prepared for an artist, signed with the producer's name.
    static QString subjectFor(const QString& artist, const QString& producer);
    static QString bodyFor(const QString& artist, const QString& producer);

    QLineEdit* subjectField() const { return subject_; }
    QPlainTextEdit* bodyField() const { return body_; }
    QListWidget* beatList() const { return beatList_; }
    QPushButton* composeButton() const { return compose_; }
    QString error() const;

    void compose();

Q_SIGNALS:
    // The mail application answered a compose (taken or refused).
    void composed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void prepare();
    void showComposeState();
    void setError(const QString& error);

    QString recipient_;
    QString artist_;
    MailComposer& composer_;
    std::vector<std::shared_ptr<Beat>> beats_;

    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QListWidget* beatList_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* compose_ = nullptr;
};

} // namespace zd::ui
