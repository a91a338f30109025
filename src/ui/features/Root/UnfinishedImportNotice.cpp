#include "ui/features/Root/UnfinishedImportNotice.h"

#include "services/RecordBatches.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QString noticeText(const RecordBatches::Unfinished& note)
{
    return QStringLiteral("Программа закрылась до конца импорта файла «%1». Добавлено: %2 из %3. "
                          "Импортируйте файл ещё раз: добавленные строки будут пропущены как дубликаты.")
        .arg(QFileInfo(note.file).fileName())
        .arg(note.landed)
        .arg(note.records);
}

} // namespace

UnfinishedImportNotice::UnfinishedImportNotice(ModelContext* context, QWidget* parent)
    : NoticeCard(parent)
    , context_(context)
{
    setObjectName(QStringLiteral("unfinishedImportNotice"));
    QVBoxLayout* column = makeColumn(QStringLiteral("Импорт файла прерван"), QStringLiteral("unfinishedImportTitle"));
    text_ = plainLabel(QString(), DS::captionFont(), DS::ink(), this);
    text_->setObjectName(QStringLiteral("unfinishedImportText"));
    text_->setWordWrap(true);
    column->addWidget(text_);
    dismiss_ = new QPushButton(QStringLiteral("Понятно"), this);
    dismiss_->setObjectName(QStringLiteral("unfinishedImportDismiss"));
    dismiss_->setCursor(Qt::PointingHandCursor);
    connect(dismiss_, &QPushButton::clicked, this, &UnfinishedImportNotice::dismiss);
    column->addWidget(dismiss_, 0, Qt::AlignLeft);

    std::optional<RecordBatches::Unfinished> note;
    if (context_) {
        try {
            note = RecordBatches::unfinished(*context_);
        } catch (const StoreError&) {
            // A store that cannot be read says so at its next save (the save failure notice); the
            // note waits for a start that can read it.
        }
    }
    if (note) {
        text_->setText(noticeText(*note));
        setToolTip(note->file);
    }
    setVisible(note.has_value());
}

QString UnfinishedImportNotice::text() const
{
    return text_->text();
}

void UnfinishedImportNotice::dismiss()
{
    hide();
    if (!context_)
        return;
    // Saved at once. A save the disk refuses keeps the clearing staged for the context's next
    // save, whose failure the save failure notice shows; until one succeeds the next start tells
    // of the file again, which is still true.
    RecordBatches::forgetUnfinished(*context_);
    try {
        context_->save();
    } catch (const StoreError&) {
    }
}

} // namespace zd::ui
