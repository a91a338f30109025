#pragma once

#include "ui/design/NoticeCard.h"

#include <QPointer>
#include <QString>

namespace zd {
class ModelContext;
}

namespace zd::ui {

class ClampedText;

// Over the section's screen while the account's store refuses its automatic saves: the store's
// reason (no room on the disk, a folder that may not be written, another program holding the file)
// and that the edits stay in the program, which goes on trying. Hidden again once a save succeeds,
// or once no edit is left unsaved (the edits were rolled back).
class SaveFailureNotice : public NoticeCard {
    Q_OBJECT
public:
    // `context` may be null (no store open): the notice then never shows.
    explicit SaveFailureNotice(ModelContext* context, QWidget* parent = nullptr);

    // The reason of the last failed save, as shown; empty while saves succeed.
    QString reason() const { return reason_; }

private:
    void failed(const QString& reason);
    void succeeded();
    void follow();

    QPointer<ModelContext> context_;
    QString reason_;
    ClampedText* text_ = nullptr;
};

} // namespace zd::ui
