/*
 * Builds a fixed-width dialog out of two line fields, a growing text field and two buttons, and
 * sends what they hold in one request. A single busy flag ties it together: publish() sets it
 * before the request starts, the result callback clears it, and updateButtons() works out the
 * state of both buttons from the flag and the fields. Success accepts the dialog, while a failure
 * leaves it open with the error in the status line and the typed text untouched.
 */
#include "ui/features/Community/BeatPostComposer.h"

#include "services/Community/CommunityRequests.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GrowingTextField.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

BeatPostComposer::BeatPostComposer(CloudAccount& account, QWidget* parent)
    : QDialog(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("beatPostComposer"));
    setWindowTitle(QStringLiteral("Поделиться битом"));
    setFixedWidth(fixedWidth);

    auto* header = new QHBoxLayout();
    auto* symbol = new SymbolImage(QStringLiteral("waveform.circle.fill"), 44, this);
    symbol->setColor(InterfaceTheme::shared().accent());
    header->addWidget(symbol);
    header->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Закрыть"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    // A push button in a QDialog is auto-default unless told otherwise, so Enter in a line field
    // would click one. With this off here and on the publish button, Enter neither closes the
    // sheet nor sends it.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignTop);

    QFont heading = DS::font(28, QFont::Bold);
    heading.setFamilies({ QStringLiteral("Nunito"), heading.family() });
    auto* title = plainLabel(QStringLiteral("Дай услышать свой звук"), heading, DS::ink(), this);
    auto* lead = plainLabel(QStringLiteral("Публикацию увидят участники сообщества. Музыкальный файл останется у тебя."),
                            DS::font(13), DS::secondaryText(), this);
    lead->setWordWrap(true);

    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(QStringLiteral("Название бита"));
    link_ = new QLineEdit(this);
    link_->setObjectName(QStringLiteral("linkField"));
    link_->setPlaceholderText(QStringLiteral("Ссылка на видео YouTube"));
    text_ = new GrowingTextField(QStringLiteral("Расскажи о бите: настроение, BPM, сотрудничество…"), 4, 7, this);
    text_->setObjectName(QStringLiteral("descriptionField"));
    connect(title_, &QLineEdit::textChanged, this, &BeatPostComposer::updateButtons);
    connect(link_, &QLineEdit::textChanged, this, &BeatPostComposer::updateButtons);

    status_ = new community::StatusLine(this);

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(plainLabel(QStringLiteral("Публикуй только свои работы."), DS::captionFont(), DS::secondaryText(), this));
    bottom->addStretch(1);
    publish_ = new QPushButton(QStringLiteral("Опубликовать"), this);
    publish_->setObjectName(QStringLiteral("publishButton"));
    publish_->setAutoDefault(false);
    PrimaryButtonStyle::apply(publish_);
    connect(publish_, &QPushButton::clicked, this, &BeatPostComposer::publish);
    bottom->addWidget(publish_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(22);
    column->addLayout(header);
    column->addWidget(title);
    column->addWidget(lead);
    column->addWidget(title_);
    column->addWidget(link_);
    column->addWidget(text_);
    column->addWidget(status_);
    column->addLayout(bottom);
    // The connections above fire only on later edits, so the first state is worked out here: with
    // empty fields the publish button starts disabled.
    updateButtons();
}

// Runs on every edit of the title or link and on every busy change. The description is not
// connected because it has no say in whether publishing is possible.
void BeatPostComposer::updateButtons()
{
    // The link counts as given even when it is only blanks: the server judges it.
    publish_->setEnabled(!busy_ && !title_->text().trimmed().isEmpty() && !link_->text().isEmpty());
    publish_->setText(busy_ ? QStringLiteral("Публикуем…") : QStringLiteral("Опубликовать"));
    close_->setEnabled(!busy_);
}

void BeatPostComposer::setBusy(bool busy)
{
    busy_ = busy;
    updateButtons();
}

void BeatPostComposer::publish()
{
    // publish() is public and can be called without a click. The button's state stands for all
    // conditions at once, so a call with a blank title, or a second call while a request runs,
    // ends here.
    if (!publish_->isEnabled())
        return;
    setBusy(true);
    community::runForView(this, CommunityRequests::publishBeat(account_, title_->text(), text_->text(), link_->text()),
                          [](BeatPostComposer& sheet, community::Outcome<void> outcome) {
                              if (outcome.succeeded()) {
                                  // accept() hides the dialog but does not itself destroy it on
                                  // the spot, so the sheet can still be used in the lines below.
                                  sheet.accept();
                              } else {
                                  sheet.error_ = outcome.error;
                                  sheet.status_->setMessage(sheet.error_);
                              }
                              // Cleared on both outcomes and before the signal, so a handler of
                              // publishFinished() finds busy() false and may publish again after a
                              // failure.
                              sheet.setBusy(false);
                              Q_EMIT sheet.publishFinished();
                          });
}

} // namespace zd::ui
