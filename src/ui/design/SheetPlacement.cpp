#include "ui/design/SheetPlacement.h"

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
    sheet.resize(content.boundedTo(fits));
    // A window's position is its frame's.
    sheet.move(where.topLeft());
}

} // namespace zd::ui::SheetPlacement
