#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace zd::test {

// Shows the window at `size` (offscreen too), lets it lay out, paint and finish its short
// animations, and saves what it shows as "<name>.png" in the folder "screenshots" beside the test
// program, in the build folder.
// Inside runInEachSystemLocale() the name ends with the locale ("-ru_RU", "-C").
// Returns the file's path; empty when it could not be written.
QString saveScreenshot(QWidget& window, const QString& name, const QSize& size = QSize(1280, 800));

} // namespace zd::test
