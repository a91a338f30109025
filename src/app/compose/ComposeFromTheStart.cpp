#include "app/compose/ComposeFromTheStart.h"

#include "app/SceneWindow.h"

#include <QOpenGLWidget>

extern "C" void zd_compose_from_the_start(QWidget* window)
{
    // Hidden, it draws nothing; it is there for Qt to make the window for composing.
    auto* composed = new QOpenGLWidget(window);
    composed->setObjectName(QStringLiteral("composedFromTheStart"));
    composed->hide();
}

namespace {

// Linked into a program (the tests that show studio sections), its windows compose without the
// module.
const bool linkedIn = (zd::app::SceneWindow::setComposer(&zd_compose_from_the_start), true);

} // namespace
