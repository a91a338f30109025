#include "ui/features/Root/SaveFailureNotice.h"

#include "store/ModelContext.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The store's reason names the file, whose path may run long; beyond this the last line ends in "…"
// and the tool tip holds the whole text.
constexpr int reasonLines = 5;

} // namespace

SaveFailureNotice::SaveFailureNotice(ModelContext* context, QWidget* parent)
    : NoticeCard(parent)
    , context_(context)
{
    setObjectName(QStringLiteral("saveFailureNotice"));
    QVBoxLayout* column = makeColumn(QStringLiteral("Изменения не сохранены"), QStringLiteral("saveFailureTitle"));
    text_ = new ClampedText(QString(), DS::captionFont(), reasonLines, this);
    text_->setObjectName(QStringLiteral("saveFailureReason"));
    column->addWidget(text_);
    QLabel* note = plainLabel(QStringLiteral("Правки остаются в программе, и она снова попробует их сохранить. "
                                             "Не закрывайте её, пока это сообщение не исчезнет."),
                              DS::captionFont(), DS::ink(), this);
    note->setObjectName(QStringLiteral("saveFailureNote"));
    note->setWordWrap(true);
    column->addWidget(note);

    if (context_) {
        connect(context_, &ModelContext::autosaveFailed, this, &SaveFailureNotice::failed);
        connect(context_, &ModelContext::saved, this, &SaveFailureNotice::succeeded);
        connect(context_, &ModelContext::changed, this, &SaveFailureNotice::follow);
    }
    follow();
}

void SaveFailureNotice::failed(const QString& reason)
{
    reason_ = reason;
    text_->setText(reason);
    follow();
}

void SaveFailureNotice::succeeded()
{
    reason_.clear();
    follow();
}

void SaveFailureNotice::follow()
{
    // Edits rolled back leave nothing unsaved: the reason is over too.
    if (!context_ || !context_->hasChanges())
        reason_.clear();
    setToolTip(reason_);
    setVisible(!reason_.isEmpty());
}

} // namespace zd::ui
