#include "platform/ffmpeg/FfmpegAudioBackend.h"
#include "services/Cloud/CloudAccount.h"
#include "support/ClosedPort.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureThread.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test binary runs with a QApplication on the offscreen platform, so screens, timers and
// coroutines behave as they do in the application, and with the application's icon theme, so that
// screens show their symbols (the offscreen platform knows no theme of its own).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A program given no bus of its own reaches none: libdbus would otherwise try to start the
    // desktop's, forking from Qt's D-Bus thread (under the address sanitizer such a child can
    // stop for ever before it runs the launcher).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zd-tests-have-no-session-bus");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    zd::ui::useIconTheme();
    zd::setAudioBackendSource([] { return &zd::ffmpegAudioBackend(); });
    zd::ui::PictureDecoder::setProgram(QStringLiteral(ZD_PICTURE_DECODER_EXECUTABLE));
    // An account a test gave no server refuses at once, whatever listens on this machine (the
    // application's own server, run beside the tests, answered them).
    zd::setDefaultServerAddress(QStringLiteral("http://127.0.0.1:%1").arg(zd::test::closedPort()));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A picture still being decoded for a view the last test closed hands its result over, so the
    // coroutine awaiting it ends before the application does.
    zd::ui::PictureThread::finish();
    return result;
}
