#include "app/TestHooks.h"

#include "app/PlatformModules.h"
#include "platform/AudioFileProbe.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace zd::app {

namespace {

class ShownWindowReporter : public QObject {
public:
    using QObject::QObject;

    static void report(const char* kind, const QString& name, const QString& text)
    {
        std::fprintf(stderr, "zd-test-hook %s %s: %s\n", kind, qPrintable(name), text.toUtf8().constData());
        std::fflush(stderr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || !widget || !widget->isWindow())
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            report("dialog", box->objectName(), box->text() + QLatin1Char('|') + box->informativeText());
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        } else {
            report("window", widget->objectName(), widget->windowTitle());
        }
        return false;
    }
};

QString loadedText(bool loaded)
{
    return loaded ? QStringLiteral("loaded") : QStringLiteral("missing");
}

// Whether the modules the program loads on first use load from where it was installed, and what
// the audio one reads of the file that ZADUDOZERE_TEST_PROBE names.
void reportModules()
{
    ShownWindowReporter::report("module", QStringLiteral("audio"), loadedText(PlatformModules::audioBackend()));
    ShownWindowReporter::report("module", QStringLiteral("studio"), loadedText(PlatformModules::studioLoads()));
    const QString audioFile = qEnvironmentVariable("ZADUDOZERE_TEST_PROBE");
    if (audioFile.isEmpty())
        return;
    const std::optional<AudioFileInfo> probed = probeAudioFile(audioFile);
    ShownWindowReporter::report("probe", QStringLiteral("seconds"),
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
