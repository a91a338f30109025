#pragma once

#include "ui/design/NoticeCard.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace zd {
class ModelContext;
}

namespace zd::ui {

// Over the section's screen at the start after a lead file's import was cut short by the
// program's end (or a crash) with part of it stored: which file, how many of its records landed,
// and that importing it again adds the rest. "Понятно" clears the store's note.
class UnfinishedImportNotice : public NoticeCard {
    Q_OBJECT
public:
    // `context` may be null (no store open): the notice then never shows.
    explicit UnfinishedImportNotice(ModelContext* context, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* dismissButton() const { return dismiss_; }

private:
    void dismiss();

    QPointer<ModelContext> context_;
    QLabel* text_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};

} // namespace zd::ui
