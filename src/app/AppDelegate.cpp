/*
 * Turns the application's state changes and its end into calls of the flush hook, and asks the
 * other hook for the recovery notice. The constructor fills in the hooks that were not given, so
 * later calls need no check. Nothing is followed until install() has run.
 */
#include "app/AppDelegate.h"

#include "core/PersistentLibrary.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>

namespace zd::app {

AppDelegate::AppDelegate(Hooks hooks, QObject* parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
{
    if (!hooks_.flush)
        hooks_.flush = [] { PersistentLibrary::shared().flush(); };
    if (!hooks_.recoveryNotice)
        hooks_.recoveryNotice = [] { return PersistentLibrary::shared().recoveryNotice(); };
}

void AppDelegate::install(QGuiApplication& application)
{
    // Taken from the present state: if the application were already active and this stayed false,
    // its first loss of activity would not count as one.
    active_ = application.applicationState() == Qt::ApplicationActive;
    connect(&application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        // Only the step out of active flushes: active to inactive does, a following inactive to
        // hidden does not, as active_ is already false.
        const bool resigned = active_ && !active;
        active_ = active;
        if (resigned)
            applicationWillResignActive();
    });
    connect(&application, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (const std::optional<QString> notice = hooks_.recoveryNotice()) {
        QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), QStringLiteral("Профиль восстановлен"),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("recoveryNotice"));
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(*notice);
        // The notice may quote file names: never read it as markup.
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
        box.exec();
    }
    const QString iconPath = QStringLiteral(":/AppIcon.svg");
    if (QFile::exists(iconPath))
        QGuiApplication::setWindowIcon(QIcon(iconPath));
}

void AppDelegate::applicationWillResignActive() { hooks_.flush(); }

void AppDelegate::applicationWillTerminate() { hooks_.flush(); }

} // namespace zd::app
