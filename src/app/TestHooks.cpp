#include "app/TestHooks.h"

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

private:
    static void report(const char* kind, const QString& name, const QString& text)
    {
        std::fprintf(stderr, "zd-test-hook %s %s: %s\n", kind, qPrintable(name), text.toUtf8().constData());
        std::fflush(stderr);
    }
};

} // namespace

void installTestHooksIfAsked(QApplication& application)
{
    if (qEnvironmentVariable("ZADUDOZERE_TEST_HOOKS") != QLatin1String("1"))
        return;
    application.installEventFilter(new ShownWindowReporter(&application));
}

} // namespace zd::app
