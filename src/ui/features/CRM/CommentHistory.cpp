/*
 * Lists comments as clickable rows and supplies the field for a new comment and the dialog that
 * edits an existing one. A row reports its comment's id by mouse or keyboard, and the history
 * passes it on as editRequested, leaving it to the receiver to open the dialog. The field likewise
 * just signals that its text was submitted. The dialog looks the comment up again through its
 * LiveRecord before saving, because the object it was opened with may have been replaced.
 */
#include "ui/features/CRM/CommentHistory.h"

#include "services/CRM/ContactComments.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/CRM/CRMDates.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The edit adds its time without a date. With a 24-hour locale, a comment created at 14:05 and
// edited at 16:20 ends in "14:05 · Изменено 16:20".
QString captionFor(const LeadComment& comment)
{
    QString caption = CRMDates::abbreviatedDateShortTime(comment.createdAt());
    if (const auto edited = comment.editedAt())
        caption += QStringLiteral(" · Изменено ") + CRMDates::shortTime(*edited);
    return caption;
}

// What the history shows of its comments, to tell whether it must be built again.
QString signatureOf(const std::vector<std::shared_ptr<LeadComment>>& comments)
{
    // The caption is part of the signature, so a new edit time counts as a change even when the
    // text is the same. The zero character closes each comment's part, keeping neighbours apart.
    // Pointers are dereferenced unchecked, so the list must hold no null.
    QString signature;
    for (const auto& comment : comments)
        signature += comment->id().toString() + comment->text() + captionFor(*comment) + QChar(0);
    return signature;
}

} // namespace

// The row copies the id and the texts and keeps no reference to the comment. It can therefore
// outlive the comment, but a changed comment needs a new row.
CommentRow::CommentRow(const LeadComment& comment, QWidget* parent)
    : QFrame(parent)
    , id_(comment.id())
{
    setObjectName(QStringLiteral("commentRow"));
    setCursor(Qt::PointingHandCursor);
    // The row can be reached with Tab, which keyPressEvent() needs to receive its keys, while a
    // mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(comment.text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(10);
    auto* bubble = new SymbolImage(QStringLiteral("message.fill"), 14, this);
    bubble->setColor(InterfaceTheme::shared().accent());
    bubble->setContentsMargins(0, 2, 0, 0);
    row->addWidget(bubble, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(5);
    text_ = plainLabel(comment.text(), DS::font(13), DS::ink(), this);
    text_->setObjectName(QStringLiteral("commentText"));
    text_->setWordWrap(true);
    caption_ = plainLabel(captionFor(comment), DS::captionFont(), DS::secondaryText(), this);
    caption_->setObjectName(QStringLiteral("commentCaption"));
    texts->addWidget(text_);
    texts->addWidget(caption_);
    // The stretch gives the texts all spare width and pushes the pencil to the right edge.
    row->addLayout(texts, 1);
    auto* pencil = new SymbolImage(QStringLiteral("pencil"), 14, this);
    pencil->setColor(DS::secondaryText());
    row->addWidget(pencil, 0, Qt::AlignTop);
}

QString CommentRow::text() const { return text_->text(); }
QString CommentRow::caption() const { return caption_->text(); }

void CommentRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The click counts on release and inside the row, so dragging the pointer off the row before
    // letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(id_);
    QFrame::mouseReleaseEvent(event);
}

void CommentRow::keyPressEvent(QKeyEvent* event)
{
    // Return is the main key and Enter the one on the keypad. Handled keys stop here; others go to
    // the base class, so that a surrounding window can still react to them.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked(id_);
        return;
    }
    QFrame::keyPressEvent(event);
}

CommentHistoryView::CommentHistoryView(QWidget* parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this))
    , empty_(plainLabel(QStringLiteral("Комментариев пока нет"), DS::font(13), DS::secondaryText(), this))
{
    setObjectName(QStringLiteral("commentHistory"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
    empty_->setObjectName(QStringLiteral("noComments"));
    layout_->addWidget(empty_);
    // Puts the new view into its empty state through the same path as later updates.
    setComments({});
}

void CommentHistoryView::setComments(const std::vector<std::shared_ptr<LeadComment>>& comments)
{
    const QString signature = signatureOf(comments);
    // An empty list has the same signature that a new view starts with, so built_ is needed to let
    // the first call through. Skipping an unchanged list keeps the existing rows and their
    // keyboard focus.
    if (built_ && signature == shownSignature_)
        return;
    built_ = true;
    shownSignature_ = signature;
    for (CommentRow* row : rows()) {
        layout_->removeWidget(row);
        // Deleted at once rather than later, because rows() reads the child widgets and would
        // otherwise still return the old rows beside the new ones. The loop runs over a copy, so
        // deleting does not disturb it.
        delete row;
    }
    empty_->setVisible(comments.empty());
    for (const auto& comment : comments) {
        auto* row = new CommentRow(*comment, this);
        connect(row, &CommentRow::clicked, this, &CommentHistoryView::editRequested);
        layout_->addWidget(row);
    }
}

// Children come in the order they were created, which setComments() makes the order of the
// comments. Calling raise() or lower() on a row would change that order.
std::vector<CommentRow*> CommentHistoryView::rows() const
{
    const QList<CommentRow*> found = findChildren<CommentRow*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

QStringList CommentHistoryView::texts() const
{
    QStringList out;
    for (const CommentRow* row : rows())
        out << row->text();
    return out;
}

bool CommentHistoryView::showsEmptyNotice() const
{
    // Asks for the label's own hidden state. isVisible() would also be false while the surrounding
    // window is not shown yet.
    return !empty_->isHidden();
}

CommentField::CommentField(QWidget* parent)
    : GrowingTextField(QStringLiteral("Новый комментарий…"), 1, maximumLines, parent)
{
    setObjectName(QStringLiteral("commentField"));
    document()->setDocumentMargin(5);
    setFont(DS::font(13));
}

void CommentField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Tests the Shift bit alone, because the keypad's Enter carries a modifier of its own and a
    // comparison with "no modifiers" would miss it. Return with Ctrl therefore submits too.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        // Returning before the base class keeps the line break out of the text. The field does not
        // clear itself on submit.
        return;
    }
    GrowingTextField::keyPressEvent(event);
}

LeadCommentEditor::LeadCommentEditor(ModelContext& context, std::shared_ptr<LeadComment> comment, QWidget* parent)
    : QDialog(parent)
    , context_(&context)
    , comment_(context, std::move(comment))
{
    setObjectName(QStringLiteral("leadCommentEditor"));
    setWindowTitle(QStringLiteral("Редактировать комментарий"));
    setFixedWidth(480);
    // May be null when the comment is already gone; the sent line and the editor then stay empty
    // and saving starts out disabled.
    const auto current = comment_.current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(plainLabel(QStringLiteral("Редактировать комментарий"), DS::title3Font(), DS::ink(), this));
    sent_ = plainLabel(QString(), DS::captionFont(), DS::secondaryText(), this);
    sent_->setObjectName(QStringLiteral("sentLine"));
    column->addWidget(sent_);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("commentText"));
    editor_->setFont(DS::font(13));
    editor_->setMinimumHeight(160);
    editor_->setTabChangesFocus(true);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(0, 0, 0, 40); border-radius: 8px; background: white; }"));
    column->addWidget(editor_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("cancelEdit"));
    save_ = new QPushButton(QStringLiteral("Сохранить"), this);
    save_->setObjectName(QStringLiteral("saveEdit"));
    PrimaryButtonStyle::apply(save_);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    if (current) {
        sent_->setText(QStringLiteral("Отправлено ") + CRMDates::longDateShortTime(current->createdAt()));
        editor_->setPlainText(current->text());
    }
    // Set once by hand, since the text was filled in before textChanged was connected. Text that
    // is empty after trimming cannot be saved.
    save_->setEnabled(!ContactComments::trimmed(editor_->toPlainText()).isEmpty());
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { save_->setEnabled(!ContactComments::trimmed(editor_->toPlainText()).isEmpty()); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &LeadCommentEditor::save);
    connect(&context, &ModelContext::changed, this, &LeadCommentEditor::follow);
}

QString LeadCommentEditor::sentLine() const
{
    return sent_->text();
}

// Runs on every change of the context, but looks for a replacement just when the held comment is
// stale. If one is found the dialog stays open, and text already typed is not overwritten by the
// synced version.
void LeadCommentEditor::follow()
{
    if (comment_.isStale() && !comment_.current())
        reject();
}

void LeadCommentEditor::save()
{
    // Looked up anew instead of kept from the constructor, as a sync may have replaced the object
    // since. With the comment or the context gone there is nothing to save to, so the dialog
    // closes as cancelled.
    const auto current = comment_.current();
    if (!current || !context_) {
        reject();
        return;
    }
    // When saveEdit returns false the dialog stays open with the typed text still in it.
    if (ContactComments::saveEdit(*context_, *current, editor_->toPlainText()))
        accept();
}

} // namespace zd::ui
