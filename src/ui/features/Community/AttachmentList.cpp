/*
 * Shows a post's files as clickable cards, fetches previews for the pictures and saves a file on
 * request. Cards hold no state of their own: previews_ and loading_ are keyed by attachment id,
 * and updateCard brings a card in line with them, so cards can be thrown away and rebuilt at any
 * time. A preview pass is a coroutine over a copy of the list; starting another or destroying the
 * list cancels the one before. Saving is handed to saveAttachment, whose two callbacks mark the
 * start and end of the download.
 */
#include "ui/features/Community/AttachmentList.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PictureThread.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/AttachmentSaving.h"
#include "ui/features/Community/CommunityKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The ids joined in list order, used only to tell whether the files changed. Order counts: the
// same ids the other way round read as a change.
QString idsOf(const std::vector<CommunityAttachment>& files)
{
    QString out;
    for (const CommunityAttachment& file : files)
        out += file.id;
    return out;
}

} // namespace

AttachmentList::AttachmentList(CloudAccount& account, std::vector<CommunityAttachment> files, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , files_(std::move(files))
{
    setObjectName(QStringLiteral("attachmentList"));
    cards_ = new QVBoxLayout();
    cards_->setSpacing(10);
    status_ = new community::StatusLine(this);
    status_->setFont(DS::captionFont());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(cards_);
    column->addWidget(status_);
    // The cards come first, because the pass looks up the card of each picture it has finished.
    showCards();
    startPreviews();
}

AttachmentList::~AttachmentList()
{
    // Stops the pass at its next check, so the remaining pictures are not downloaded for a list
    // that is gone.
    if (previewRun_)
        previewRun_->cancel();
}

void AttachmentList::setFiles(std::vector<CommunityAttachment> files)
{
    // Compared before files_ is overwritten. The cards are rebuilt even when the ids are the same,
    // since a name or size may differ, but the pictures are then not fetched again.
    const bool changed = idsOf(files) != idsOf(files_);
    files_ = std::move(files);
    showCards();
    if (changed)
        startPreviews();
}

std::optional<QImage> AttachmentList::preview(const QString& id) const
{
    const auto found = previews_.constFind(id);
    if (found == previews_.constEnd())
        return std::nullopt;
    return *found;
}

void AttachmentList::startPreviews()
{
    // The old pass has to be cancelled before its token is replaced, as nothing else here could
    // reach it afterwards. previews_ is kept, so pictures already known stay visible until new
    // ones replace them.
    if (previewRun_)
        previewRun_->cancel();
    previewRun_ = Cancellation();
    previewPass(files_, *previewRun_);
}

QCoro::Task<> AttachmentList::previewPass(std::vector<CommunityAttachment> files, Cancellation cancellation)
{
    const QPointer<AttachmentList> self(this);
    // Read once up front: account->baseUrl() below is called after a co_await and before self is
    // checked, when account_ could already be gone with the widget.
    CloudAccount* account = &account_;
    for (const CommunityAttachment& file : files) {
        if (!CommunityFiles::isPicture(file.mime))
            continue;
        QImage image;
        try {
            QByteArray bytes = co_await account->mediaData(file.id);
            // Decoding runs through PictureThread, and the bytes are moved into the job so that it
            // owns them.
            QCoro::Task<QImage> decoding = PictureThread::run(
                [bytes = std::move(bytes), server = account->baseUrl()] { return community::previewPicture(bytes, server); });
            image = co_await decoding;
        } catch (const std::exception&) {
            // No preview: the card keeps its name, size and symbol.
        }
        // Stands after the try block so that it covers both outcomes, and before any member is
        // used. A pass that was replaced stops here and does not store its picture.
        if (!self || cancellation.isCancelled())
            co_return;
        if (!image.isNull()) {
            previews_.insert(file.id, image);
            updateCard(file.id);
        }
    }
    // A cancelled pass never gets here, while one whose downloads failed does. Without pictures
    // nothing suspends, so the signal is emitted before startPreviews returns.
    Q_EMIT previewsFinished();
}

void AttachmentList::showCards()
{
    // The old cards are deleted at once, before new ones are made; card() takes the first match by
    // id and could otherwise return an old one.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CommunityAttachment& file : files_)
        cards_->addWidget(makeCard(file));
}

QPushButton* AttachmentList::card(const QString& id) const
{
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("attachmentCard"))) {
        if (button->property("attachmentID").toString() == id)
            return button;
    }
    return nullptr;
}

QPushButton* AttachmentList::makeCard(const CommunityAttachment& file)
{
    // The list must be the parent from the start: updateCard at the end of this method finds the
    // card among the list's children, before it is in the layout.
    auto* card = new QPushButton(this);
    card->setObjectName(QStringLiteral("attachmentCard"));
    card->setProperty("attachmentID", file.id);
    card->setToolTip(QStringLiteral("Сохранить файл"));
    card->setFlat(true);
    card->setStyleSheet(QStringLiteral("#attachmentCard { background: rgba(0, 0, 0, 13); border-radius: 14px; "
                                       "text-align: left; }"));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* preview = new QLabel(card);
    preview->setObjectName(QStringLiteral("attachmentPreview"));
    preview->setVisible(false);
    column->addWidget(preview);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    const bool picture = CommunityFiles::isPicture(file.mime);
    auto* symbol = new SymbolImage(picture ? QStringLiteral("photo") : QStringLiteral("doc.fill"), 18, card);
    symbol->setObjectName(QStringLiteral("attachmentSymbol"));
    symbol->setColor(InterfaceTheme::shared().accent());
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new ClampedText(file.name, DS::font(12, QFont::Medium), 2, card);
    name->setObjectName(QStringLiteral("attachmentName"));
    texts->addWidget(name);
    auto* size = community::outsideText(CommunityFiles::sizeText(file.size), card);
    size->setObjectName(QStringLiteral("attachmentSize"));
    size->setFont(DS::captionFont());
    QPalette palette = size->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    size->setPalette(palette);
    texts->addWidget(size);
    row->addLayout(texts, 1);
    auto* progress = new QProgressBar(card);
    progress->setObjectName(QStringLiteral("attachmentProgress"));
    // An empty range makes the bar a busy indicator without a percentage, as no progress is
    // reported while a file downloads.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(28, 6);
    progress->setVisible(false);
    row->addWidget(progress);
    auto* downloadSymbol = new SymbolImage(QStringLiteral("arrow.down.to.line"), 16, card);
    downloadSymbol->setObjectName(QStringLiteral("attachmentDownload"));
    row->addWidget(downloadSymbol);
    column->addLayout(row);

    // Copies the whole record, because setFiles may replace files_ before the click.
    connect(card, &QPushButton::clicked, this, [this, file] { save(file); });
    // Filled in from the state: a card made anew shows what is already known.
    updateCard(file.id);
    return card;
}

void AttachmentList::updateCard(const QString& id)
{
    QPushButton* button = card(id);
    if (!button)
        return;
    // While the file is being saved the bar takes the place of the arrow and the card cannot be
    // clicked.
    const bool saving = loading_.contains(id);
    button->setEnabled(!saving);
    button->findChild<QProgressBar*>(QStringLiteral("attachmentProgress"))->setVisible(saving);
    button->findChild<SymbolImage*>(QStringLiteral("attachmentDownload"))->setVisible(!saving);
    auto* preview = button->findChild<QLabel*>(QStringLiteral("attachmentPreview"));
    const auto image = previews_.constFind(id);
    if (image == previews_.constEnd())
        return;
    // The 24 is the card's left and right margin of 12 each; the floor of 40 serves a card that
    // has no real width yet. A card 400 wide gives bounds of 376 by 220, and a 1600 by 900 picture
    // then comes out 376 wide and about 211 high.
    const QSize bounds(std::max(40, button->width() - 24), maxPreviewHeight);
    preview->setPixmap(QPixmap::fromImage(image->scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    preview->setVisible(true);
}

void AttachmentList::save(const CommunityAttachment& file)
{
    // loading_ gains the id only once a place has been chosen, so this turns away a second save
    // during the download, and a cancelled dialog leaves nothing to undo.
    if (loading_.contains(file.id))
        return;
    const QString id = file.id;
    community::saveAttachment(
        *this, account_, file,
        [this, id] {
            loading_.insert(id);
            updateCard(id);
        },
        [this, id](const QString& failure) {
            // Success arrives as an empty text and leaves the status line as it is.
            if (!failure.isEmpty())
                setError(failure);
            // Removed before updateCard, which reads loading_ to decide whether the card is
            // enabled again.
            loading_.remove(id);
            updateCard(id);
            Q_EMIT saveFinished(id);
        });
}

void AttachmentList::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

} // namespace zd::ui
