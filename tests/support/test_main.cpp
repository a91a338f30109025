#include "platform/ffmpeg/FfmpegAudioBackend.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test binary runs with a QApplication on the offscreen platform, so screens, timers and
// coroutines behave as they do in the application.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    zd::setAudioBackendSource([] { return &zd::ffmpegAudioBackend(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
