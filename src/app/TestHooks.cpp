#include "app/TestHooks.h"

#include "app/PlatformModules.h"
#include "platform/AudioFileProbe.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QTimer>

#include <cstdio>
#include <link.h>

namespace zd::app {

namespace {

void report(const char* kind, const QString& name, const QString& text)
{
    std::fprintf(stderr, "zd-test-hook %s %s: %s\n", kind, qPrintable(name), text.toUtf8().constData());
    std::fflush(stderr);
}

void openSettings(QWidget& main)
{
    for (QAction* action : main.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Настройки…"))
            action->trigger();
    }
}

QWidget* mainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("mainWindow"))
            return window;
    }
    return nullptr;
}

// What ZADUDOZERE_TEST_CLOSE asks once the main window shows, as a user would do it: "main"
// closes the main window as its close button does; "settings,main" opens the settings window
// first and closes the main window once that one shows. ZADUDOZERE_TEST_GEOMETRY ("x,y,w,h") moves
// and resizes the main window first. The main window's frame is reported before it closes.
class ClosingScript {
public:
    ClosingScript()
        : steps_(qEnvironmentVariable("ZADUDOZERE_TEST_CLOSE").split(u',', Qt::SkipEmptyParts))
        , geometry_(qEnvironmentVariable("ZADUDOZERE_TEST_GEOMETRY").split(u',', Qt::SkipEmptyParts))
    {
    }

    void shown(QWidget& window) const
    {
        if (!steps_.contains(QLatin1String("main")))
            return;
        const bool viaSettings = steps_.contains(QLatin1String("settings"));
        if (window.objectName() == QLatin1String("mainWindow"))
            QTimer::singleShot(0, &window, [this, main = &window, viaSettings] {
                if (viaSettings)
                    openSettings(*main);
                else
                    close(*main);
            });
        else if (window.objectName() == QLatin1String("settingsWindow") && viaSettings)
            QTimer::singleShot(0, &window, [this] {
                if (QWidget* main = mainWindow())
                    close(*main);
            });
    }

private:
    void close(QWidget& main) const;

    QStringList steps_;
    QStringList geometry_;
};

void ClosingScript::close(QWidget& main) const
{
    if (geometry_.size() == 4)
        main.setGeometry(geometry_[0].toInt(), geometry_[1].toInt(), geometry_[2].toInt(), geometry_[3].toInt());
    const QRect frame = main.frameGeometry();
    report("geometry", main.objectName(), QStringLiteral("%1,%2 %3x%4")
           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
    main.close();
}

// ZADUDOZERE_TEST_BACKGROUND=1 leaves the main window behind, as a user who went on elsewhere:
// once it shows it is minimised and the settings window opens in front of it. When that window is
// the active one, "background mainWindow: minimized" is reported; from then on, every time the
// main window becomes the active window again, "activated mainWindow: " and its state ("normal"
// or "minimized").
class BackgroundScript {
public:
    BackgroundScript()
        : enabled_(qEnvironmentVariable("ZADUDOZERE_TEST_BACKGROUND") == QLatin1String("1"))
    {
    }

    void shown(QWidget& window) const
    {
        if (!enabled_ || window.objectName() != QLatin1String("mainWindow"))
            return;
        QTimer::singleShot(0, &window, [main = &window] {
            main->showMinimized();
            openSettings(*main);
        });
    }

    void activated(const QWidget& window)
    {
        if (!enabled_)
            return;
        if (window.objectName() == QLatin1String("settingsWindow") && !behind_) {
            if (const QWidget* main = mainWindow()) {
                behind_ = true;
                report("background", main->objectName(), stateText(*main));
            }
        } else if (window.objectName() == QLatin1String("mainWindow") && behind_) {
            report("activated", window.objectName(), stateText(window));
        }
    }

private:
    static QString stateText(const QWidget& window)
    {
        return window.isMinimized() ? QStringLiteral("minimized") : QStringLiteral("normal");
    }

    bool enabled_;
    bool behind_ = false;
};

// ZADUDOZERE_TEST_LIBRARIES=1: every library the process holds as a window shows, one line each
// before the window's own, so that a test sees what the start loaded before its first window; and
// whether a GL context can be made and the window was made for composing through it.
void reportLibraries(const QWidget& window)
{
    if (qEnvironmentVariable("ZADUDOZERE_TEST_LIBRARIES") != QLatin1String("1"))
        return;
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    report("graphics", window.objectName(), shared && shared->isValid() ? QStringLiteral("gl") : QStringLiteral("none"));
    const bool composed = window.findChild<QWidget*>(QStringLiteral("composedFromTheStart")) != nullptr;
    report("composed", window.objectName(), composed ? QStringLiteral("yes") : QStringLiteral("no"));
    QStringList paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<QStringList*>(found)->append(QString::fromLocal8Bit(info->dlpi_name));
            return 0;
        },
        &paths);
    for (const QString& path : paths)
        report("library", window.objectName(), path);
}

class ShownWindowReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::WindowActivate)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return false;
        if (event->type() == QEvent::WindowActivate) {
            background_.activated(*widget);
        } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            report("dialog", box->objectName(), box->text() + QLatin1Char('|') + box->informativeText());
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        } else {
            reportLibraries(*widget);
            report("window", widget->objectName(), widget->windowTitle());
            closing_.shown(*widget);
            background_.shown(*widget);
        }
        return false;
    }

private:
    ClosingScript closing_;
    BackgroundScript background_;
};

QString loadedText(bool loaded)
{
    return loaded ? QStringLiteral("loaded") : QStringLiteral("missing");
}

// Whether the modules the program loads on first use load from where it was installed, and what
// the audio one reads of the file that ZADUDOZERE_TEST_PROBE names.
void reportModules()
{
    report("module", QStringLiteral("audio"), loadedText(PlatformModules::audioBackend()));
    report("module", QStringLiteral("studio"), loadedText(PlatformModules::studioLoads()));
    const QString audioFile = qEnvironmentVariable("ZADUDOZERE_TEST_PROBE");
    if (audioFile.isEmpty())
        return;
    const std::optional<AudioFileInfo> probed = probeAudioFile(audioFile);
    report("probe", QStringLiteral("seconds"),
           probed ? QString::number(probed->seconds()) : QStringLiteral("none"));
}

} // namespace

void installTestHooksIfAsked(QApplication& application)
{
    if (qEnvironmentVariable("ZADUDOZERE_TEST_HOOKS") != QLatin1String("1"))
        return;
    application.installEventFilter(new ShownWindowReporter(&application));
    if (qEnvironmentVariable("ZADUDOZERE_TEST_MODULES") == QLatin1String("1"))
        QTimer::singleShot(0, &application, &reportModules);
}

} // namespace zd::app
