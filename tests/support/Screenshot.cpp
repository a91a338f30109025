#include "Screenshot.h"

#include "SystemLocales.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace zd::test {

QString saveScreenshot(QWidget& window, const QString& name, const QSize& size)
{
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    // Long enough for the layout to settle and short animations (selection, palette) to end.
    QTest::qWait(300);
    const QDir folder(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots")));
    if (!folder.mkpath(QStringLiteral(".")))
        return {};
    // Taken once in each system locale, a screen is kept once for each.
    const QString locale = systemLocaleName();
    const QString path = folder.filePath(name + (locale.isEmpty() ? QString() : u'-' + locale) + QStringLiteral(".png"));
    return window.grab().toImage().save(path, "PNG") ? path : QString();
}

} // namespace zd::test
