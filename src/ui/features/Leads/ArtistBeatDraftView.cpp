/*
 * Prepares an editable mail to one artist and passes it, with the audio files of the ticked beats,
 * to a MailComposer. The constructor reads the beats once and fills the list, prepare() writes the
 * subject and body, and compose() gathers both into a MailDraft. Rows of beatList_ and entries of
 * beats_ correspond by index, so neither may be sorted or changed without the other. Problems are
 * shown in a red line inside the dialog, which stays open after a compose whatever the answer.
 */
#include "ui/features/Leads/ArtistBeatDraftView.h"

#include "core/ProducerProfile.h"
#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "platform/MailComposer.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    constexpr int beatIdRole = Qt::UserRole + 1;

} // namespace

// Only the address and name are taken from the lead, so it need not outlive the constructor. A
// composer given in the environment is held by reference and has to live as long as the dialog.
ArtistBeatDraftView::ArtistBeatDraftView(const GeneratedLead& lead, std::shared_ptr<ModelContainer> store,
                                         Environment environment, QWidget* parent)
    : QDialog(parent)
    , recipient_(lead.email())
    , artist_(lead.name())
    , composer_(environment.composer ? *environment.composer : MailComposer::system())
{
    setWindowTitle(QStringLiteral("Письмо для ") + artist_);
    beats_ = store->mainContext().fetch<Beat>({ {}, { { Beat::f_createdAt, false } }, {} });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    const QColor text = palette().color(QPalette::Text);
    column->addWidget(plainLabel(QStringLiteral("Письмо для ") + artist_, DS::font(22, QFont::Bold), text, this));
    QLabel* to = plainLabel(QStringLiteral("Кому: ") + recipient_, DS::font(13), text, this);
    to->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(to);

    subject_ = new QLineEdit(this);
    subject_->setPlaceholderText(QStringLiteral("Тема"));
    column->addWidget(subject_);
    body_ = new QPlainTextEdit(this);
    body_->setFixedHeight(180);
    column->addWidget(body_);

    column->addWidget(plainLabel(QStringLiteral("Биты из библиотеки — прикрепятся к черновику"),
                                 DS::font(14, QFont::DemiBold), text, this));
    beatList_ = new QListWidget(this);
    beatList_->setFixedHeight(150);
    // One row for each beat, in the order of beats_, including those that cannot be attached:
    // compose() uses the row number as the index, so a beat left out here would shift the ones
    // after it.
    for (const auto& beat : beats_) {
        auto* item = new QListWidgetItem(beat->title(), beatList_);
        // The id travels with the row as data; compose() itself finds the beat by row number.
        item->setData(beatIdRole, beat->id());
        item->setCheckState(Qt::Unchecked);
        // Without an audio file there is nothing to attach.
        item->setFlags(beat->audioPath() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable);
    }
    column->addWidget(beatList_);

    QLabel* hint = plainLabel(QStringLiteral("Добавьте личную фразу после прослушивания. Можно вставить ссылки на биты "
                                             "вместо вложений. Кнопка откроет черновик в почтовом приложении; отправку "
                                             "выполняете вы."),
                              DS::captionFont(), DS::secondaryText(), this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    error_ = plainLabel(QString(), DS::font(13), QColor(Qt::red), this);
    error_->setObjectName(QStringLiteral("draftError"));
    error_->setWordWrap(true);
    error_->setVisible(false);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    compose_ = new QPushButton(QStringLiteral("Открыть черновик в Почте"), this);
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(compose_);
    column->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(compose_, &QPushButton::clicked, this, &ArtistBeatDraftView::compose);
    // Connected before prepare() runs, so that its own writes already settle the button: after the
    // subject is set the body is still empty and the button goes off, and the body's change turns
    // it on again.
    connect(subject_, &QLineEdit::textChanged, this, &ArtistBeatDraftView::showComposeState);
    connect(body_, &QPlainTextEdit::textChanged, this, &ArtistBeatDraftView::showComposeState);
    prepare();
    setFixedWidth(sheetWidth);
}

// For the artist "Nova" and the producer "Kai" this gives "Beats for Nova — Kai".
QString ArtistBeatDraftView::subjectFor(const QString& artist, const QString& producer)
{
    return QStringLiteral("Beats for ") + artist + QStringLiteral(" — ") + producer;
}

// Each entry is one line and an empty string makes a blank one. The bracketed lines are prompts
// for the user to replace by hand before sending.
QString ArtistBeatDraftView::bodyFor(const QString& artist, const QString& producer)
{
    return QStringList { QStringLiteral("Hi ") + artist + QLatin1Char(','),
                         QString(),
                         QStringLiteral("I’m ") + producer + QStringLiteral(", a producer."),
                         QStringLiteral("[Add a personal note about the release you listened to.]"),
                         QString(),
                         QStringLiteral("Would you be open to checking out a few beats?"),
                         QStringLiteral("[Add listening links here, or select files below.]"),
                         QString(),
                         QStringLiteral("If this isn’t for you, just let me know and I won’t follow up."),
                         QString(),
                         producer }
        .join(QLatin1Char('\n'));
}

// Each opening by the program starts again from the prepared text and drops earlier edits. A
// spontaneous show, such as the window being restored after minimising, must not do that, or text
// being written would be lost. The ticks in the list are not touched in either case.
void ArtistBeatDraftView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        prepare();
}

// The producer's name is read on each call, so a dialog shown again is signed with the name
// current at that time.
void ArtistBeatDraftView::prepare()
{
    const QString producer = ProducerIdentity::current().producerName;
    subject_->setText(subjectFor(artist_, producer));
    body_->setPlainText(bodyFor(artist_, producer));
}

// Runs on every edit of either field; clearing one of them is enough to switch the button off.
void ArtistBeatDraftView::showComposeState()
{
    compose_->setEnabled(!subject_->text().isEmpty() && !body_->toPlainText().isEmpty());
}

QString ArtistBeatDraftView::error() const
{
    return error_->text();
}

// An empty text also hides the label, so it takes no room in the column while there is nothing to
// report.
void ArtistBeatDraftView::setError(const QString& error)
{
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

// The checks made here end with an error line and no composed() signal; the signal follows only
// when the composer has been called and has answered.
void ArtistBeatDraftView::compose()
{
    // An error from an earlier attempt says nothing about this one.
    setError(QString());
    if (!composer_.available()) {
        setError(QStringLiteral("Почтовое приложение недоступно. Скопируйте текст и адрес в свою почту."));
        return;
    }
    MailDraft draft { recipient_, subject_->text(), body_->toPlainText(), {} };
    // Files are attached in list order. The first ticked beat whose file is missing stops the
    // whole attempt before anything reaches the composer, so a draft never opens with some of the
    // chosen beats left out.
    for (int i = 0; i < beatList_->count(); ++i) {
        if (beatList_->item(i)->checkState() != Qt::Checked)
            continue;
        const Beat& beat = *beats_[static_cast<std::size_t>(i)];
        // Checked again although rows without a path cannot be ticked by the user: the file may
        // have been moved or deleted since the list was filled. The path is tested before it is
        // dereferenced, and isFile() also turns down a directory.
        if (!beat.audioPath() || !QFileInfo(*beat.audioPath()).isFile()) {
            setError(QStringLiteral("Не найден аудиофайл: ") + beat.title());
            return;
        }
        draft.attachments << *beat.audioPath();
    }
    // The outcome arrives through this callback, with an empty optional for success. The error is
    // set before composed() is emitted, so a listener can already read it from error().
    composer_.compose(draft, this, [this](std::optional<MailComposeError> failure) {
        if (failure)
            setError(failure->message());
        Q_EMIT composed();
    });
}

} // namespace zd::ui
