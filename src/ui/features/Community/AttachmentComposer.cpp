/*
 * Uploads picked files one after another and keeps the records the server returns as the list the
 * host will send. The pick button and direct callers meet in addFiles, which checks the count,
 * marks the composer busy and starts the coroutine uploadPass; that appends each record as its
 * upload ends. Removing goes the other way: the server deletes first, and the record is dropped
 * only on success. attachments_ is the single source: the rows are rebuilt from it after each
 * change, and the pick button follows it and busy_. Coroutines can resume after the widget is
 * gone, so they hold a QPointer and check it before touching a member.
 */
#include "ui/features/Community/AttachmentComposer.h"

#include "platform/UserFileWork.h"
#include "platform/RegularFile.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PictureReader.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

const QString purpose = QStringLiteral("attachment");

FileRequest pickRequest()
{
    FileRequest request;
    request.title = QStringLiteral("Фото или документ");
    request.kind = FileKind::Attachment;
    request.nameFilters = {
        PictureReader::nameFilter(),
        QStringLiteral("PDF (*.pdf)"),
        QStringLiteral("Текст (*.txt)"),
        QStringLiteral("CSV (*.csv)"),
        QStringLiteral("ZIP (*.zip)"),
        QStringLiteral("Все файлы (*)"),
    };
    request.multiple = true;
    return request;
}

// The picker may answer after the composer is gone.
QCoro::Task<> pickInto(QPointer<AttachmentComposer> composer)
{
    const QStringList paths = co_await FileChooser::shared().openFiles(composer, pickRequest());
    if (composer)
        composer->addFiles(paths);
}

// The bytes of a picked file, refused beyond 10 MiB with the text the member sees.
QByteArray readAttachment(const QString& path)
{
    // An empty result is taken to mean the file is over the limit. 413 is HTTP's status for
    // content that is too large; the exception passes through the co_await in uploadPass to its
    // catch, which shows the text.
    std::optional<QByteArray> bytes = RegularFile::read(path, CommunityFiles::maxFileBytes, FileWork::stopIfAsked);
    if (!bytes)
        throw CloudError(413, QStringLiteral("Файл больше 10 МБ"));
    return std::move(*bytes);
}

// The id is taken by value because a coroutine outlives the call that started it, and a reference
// could dangle by the time the request is made. It gets the account, not the composer, so it never
// reads the widget.
QCoro::Task<> deleteUpload(CloudAccount* account, QString id)
{
    co_await account->request<OKReply>(CommunityPaths::media(id), QStringLiteral("DELETE"));
}

} // namespace

AttachmentComposer::AttachmentComposer(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("attachmentComposer"));

    pick_ = new QPushButton(this);
    pick_->setObjectName(QStringLiteral("pickAttachments"));
    pick_->setFlat(true);
    pick_->setIcon(Symbols::tintedIcon(QStringLiteral("paperclip"), InterfaceTheme::shared().accent()));
    // A QCoro task starts at once and runs on when the returned Task is dropped, so nothing has to
    // await it here.
    connect(pick_, &QPushButton::clicked, this, [this] { pickInto(this); });
    auto* caption = community::outsideText(QStringLiteral("До 4 файлов · 10 МБ каждый"), this);
    caption->setFont(DS::captionFont());
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    caption->setPalette(palette);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    top->addWidget(pick_);
    top->addWidget(caption);
    top->addStretch(1);

    // The rows have a layout of their own, so showRows can empty it without touching the pick
    // button's row.
    rows_ = new QVBoxLayout();
    rows_->setSpacing(8);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(top);
    column->addLayout(rows_);
    updatePickButton();
}

// Drops only the local records and sends no delete, so the uploads stay on the server for the
// message that refers to them.
void AttachmentComposer::clear()
{
    attachments_.clear();
    showRows();
    Q_EMIT attachmentsChanged();
}

void AttachmentComposer::addFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Counts what is attached together with the selection: with two attached, two more pass (4 > 4
    // is false) and three are refused (5 > 4). The cast keeps the sum signed, like the size of a
    // QStringList.
    if (paths.size() + static_cast<qsizetype>(attachments_.size()) > CommunityFiles::maxAttachments) {
        Q_EMIT failed(QStringLiteral("Можно прикрепить до четырёх файлов"));
        return;
    }
    // Must come before uploadPass: the coroutine runs inside this call up to its first suspension,
    // and its own setBusy(false) has to be the last word.
    setBusy(true);
    uploadPass(paths);
}

// Uploads one file at a time, so the records keep the picker's order. The first failure ends the
// pass but keeps what was uploaded before it: if the second of three files fails, the first stays
// attached and the third is never read. The paths are a copy held in the coroutine's frame.
QCoro::Task<> AttachmentComposer::uploadPass(QStringList paths)
{
    const QPointer<AttachmentComposer> self(this);
    CloudAccount* account = &account_;
    for (const QString& path : paths) {
        try {
            // Off the GUI thread: the file may sit on a drive that stopped answering.
            QCoro::Task<QByteArray> reading = FileWork::runOnUserFiles([path] { return readAttachment(path); });
            const QByteArray bytes = co_await reading;
            if (!self)
                co_return;
            // Only the last component of the path is sent as the name, not the folders of the
            // user's disk.
            CommunityAttachment uploaded = co_await account->uploadMedia(bytes, QFileInfo(path).fileName(), purpose);
            // Nothing could send what is uploaded for a composer that is gone: the pass ends.
            if (!self)
                co_return;
            attachments_.push_back(std::move(uploaded));
            showRows();
            Q_EMIT attachmentsChanged();
        } catch (const std::exception& error) {
            // An exception can also arrive after the composer was destroyed, and emitting a signal
            // would then touch a dead object.
            if (!self)
                co_return;
            Q_EMIT failed(describe(error));
            // Leaves the loop without returning, so that the busy state below is still taken back.
            break;
        }
    }
    setBusy(false);
}

void AttachmentComposer::remove(const QString& id)
{
    // The row stays until the server has answered, so a failed deletion leaves the file attached
    // and its button ready for another try. The callback copies the id, because the reference may
    // belong to the click handler of a row that showRows destroys.
    community::runForView(this, deleteUpload(&account_, id),
                          [id](AttachmentComposer& composer, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  Q_EMIT composer.failed(outcome.error);
                                  return;
                              }
                              std::erase_if(composer.attachments_,
                                            [&id](const CommunityAttachment& file) { return file.id == id; });
                              composer.showRows();
                              Q_EMIT composer.attachmentsChanged();
                          });
}

void AttachmentComposer::setBusy(bool busy)
{
    // The state and the button change before the signal, so a listener that asks busy() gets the
    // new value.
    busy_ = busy;
    updatePickButton();
    Q_EMIT busyChanged(busy_);
}

void AttachmentComposer::updatePickButton()
{
    pick_->setText(busy_ ? QStringLiteral("Загрузка…") : QStringLiteral("Фото или документ"));
    // Disabled during a pass and when the list is full: three attachments leave it enabled, four
    // do not.
    pick_->setEnabled(!busy_ && attachments_.size() < static_cast<std::size_t>(CommunityFiles::maxAttachments));
}

QPushButton* AttachmentComposer::removeButton(const QString& id) const
{
    // The rows are found by the object name and the property that showRows gives each button, so
    // both places must agree on them.
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("removeAttachment"))) {
        if (button->property("attachmentID").toString() == id)
            return button;
    }
    return nullptr;
}

void AttachmentComposer::showRows()
{
    // takeAt hands the item over but leaves its widget alive as a child of the composer, so both
    // are deleted here. Otherwise old rows would stay on screen and removeButton could still find
    // them.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CommunityAttachment& file : attachments_) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("attachmentRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("#attachmentRow { background: rgba(0, 0, 0, 10); border-radius: 10px; }"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(9, 9, 9, 9);
        layout->setSpacing(6);
        const QString symbol = CommunityFiles::isPicture(file.mime) ? QStringLiteral("photo") : QStringLiteral("doc");
        auto* icon = new SymbolImage(symbol, 14, row);
        icon->setObjectName(QStringLiteral("attachmentSymbol"));
        layout->addWidget(icon);
        auto* name = community::outsideText(file.name, row);
        name->setObjectName(QStringLiteral("attachmentName"));
        name->setFont(DS::captionFont());
        layout->addWidget(name);
        layout->addStretch(1);
        auto* removeButton = new QPushButton(row);
        removeButton->setObjectName(QStringLiteral("removeAttachment"));
        removeButton->setProperty("attachmentID", file.id);
        removeButton->setFlat(true);
        removeButton->setIcon(Symbols::tintedIcon(QStringLiteral("xmark.circle.fill"), DS::secondaryText()));
        removeButton->setAccessibleName(QStringLiteral("Убрать вложение"));
        removeButton->setToolTip(QStringLiteral("Убрать вложение"));
        // Copies the id, since `file` refers to an element of attachments_ that can move or vanish
        // before the click.
        connect(removeButton, &QPushButton::clicked, this, [this, id = file.id] { remove(id); });
        layout->addWidget(removeButton);
        rows_->addWidget(row);
    }
    updatePickButton();
}

} // namespace zd::ui
