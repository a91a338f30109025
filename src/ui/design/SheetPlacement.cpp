#include "ui/design/SheetPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zd::ui::SheetPlacement {

namespace {

// The frame a window system draws around a window, as it drew it around the parent: the sheet has
// no frame before it is first shown, and a desktop's windows share one decoration.
QMargins frameOf(const QWidget& window)
{
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return { inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
             outer.bottom() - inner.bottom() };
}

// Moves a dialog that belongs to a window as it is shown, before the window system maps it.
class SheetPlacer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && dialog->parentWidget())
                placeOnScreen(*dialog);
        }
        return false;
    }
};

int placedStart(int centred, int length, int availableStart, int availableLength)
{
    // The start edge (the title bar, the left edge) wins when the sheet is longer than the screen.
    return std::max(availableStart, std::min(centred, availableStart + availableLength - length));
}

} // namespace

QRect placed(const QRect& parentFrame, const QSize& content, const QMargins& frame, const QRect& available)
{
    const QSize whole(std::min(content.width() + frame.left() + frame.right(), available.width()),
                      std::min(content.height() + frame.top() + frame.bottom(), available.height()));
    const QPoint centre = parentFrame.center();
    const int x = placedStart(centre.x() - whole.width() / 2, whole.width(), available.left(), available.width());
    const int y = placedStart(centre.y() - whole.height() / 2, whole.height(), available.top(), available.height());
    return { QPoint(x, y), whole };
}

void placeOnScreen(QWidget& sheet)
{
    QWidget* parent = sheet.parentWidget() ? sheet.parentWidget()->window() : nullptr;
    if (!parent || !sheet.isWindow())
        return;
    const QScreen* screen = parent->screen();
    if (!screen)
        return;
    const QMargins frame = frameOf(*parent);
    const QSize content = sheet.size().expandedTo(sheet.minimumSizeHint()).expandedTo(sheet.minimumSize());
    const QRect where = placed(parent->frameGeometry(), content, frame, screen->availableGeometry());
    const QSize fits = where.size().shrunkBy(frame);
    // A screen smaller than the sheet's minimum gets a sheet as large as the screen, still whole.
    sheet.setMinimumSize(sheet.minimumSize().boundedTo(fits));
    // The content goes inside the frame's place: the window system draws the frame around it. (A
    // move would put the content where the frame goes, since a window not shown yet has no frame,
    // and the sheet stood out above its window by the title bar.)
    sheet.setGeometry(QRect(where.topLeft() + QPoint(frame.left(), frame.top()), content.boundedTo(fits)));
}

void placeEverySheet(QApplication& application)
{
    static QPointer<SheetPlacer> installed;
    if (installed)
        return;
    installed = new SheetPlacer(&application);
    application.installEventFilter(installed);
}

} // namespace zd::ui::SheetPlacement
