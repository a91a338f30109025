#include "ui/design/WindowComposition.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace zd::ui::WindowComposition {

namespace {

// Only where the platform is surely Qt's X one: the variable means nothing to another platform,
// and one a Wayland session chooses still needs the shared context.
bool xPlatformUsesNoGL()
{
    if (qEnvironmentVariable("QT_XCB_GL_INTEGRATION") != QLatin1String("none"))
        return false;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith(QLatin1String("xcb"));
    return qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
}

bool aSharingContextIsMadeCurrent(QOpenGLContext& shared)
{
    QOffscreenSurface surface(shared.screen());
    surface.setFormat(shared.format());
    surface.create();
    QOpenGLContext context;
    context.setFormat(shared.format());
    context.setShareContext(&shared);
    context.setScreen(shared.screen());
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

} // namespace

void askForSharedContext()
{
    if (!xPlatformUsesNoGL())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool works()
{
    static const bool composes = [] {
        // Qt's screenless platform makes GL contexts where it finds an X display, and failed as it
        // flushed a composed window.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return false;
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        return shared && shared->isValid() && aSharingContextIsMadeCurrent(*shared);
    }();
    return composes;
}

} // namespace zd::ui::WindowComposition
