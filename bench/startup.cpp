// Start-up time: the application, from process start to its main window shown with the sign-in
// view (offscreen, a fresh temporary home each run, so no session), beside a trivial Qt Widgets
// window started the same way, alternating in one run. Prints both medians and their ratio; the
// application should stay within twice the trivial window, however many screens it gains
// (screens are built when first shown, never at start-up).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 9;
constexpr int kTimeoutMs = 60000;

struct Program {
    const char* label;
    QString executable;
    QString shownLine;  // what its hook prints on standard error once the window is shown
};

// The environment of a first start: offscreen, and a home of its own that nothing has used yet.
QProcessEnvironment freshEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZADUDOZERE_TEST_HOOKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral(".cache")));
    return environment;
}

// Milliseconds from starting the process to its line on standard error; none when it never came.
std::optional<double> timeToWindow(const Program& program)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(freshEnvironment(home.path()));
    process.setReadChannel(QProcess::StandardError);
    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    process.start(program.executable, {});
    std::optional<double> shown;
    while (!shown && clock.elapsed() < kTimeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(kTimeoutMs);
        errors += process.readAllStandardError();
        if (errors.contains(program.shownLine.toUtf8()))
            shown = double(clock.nsecsElapsed()) / 1e6;
    }
    process.kill();
    process.waitForFinished();
    if (!shown)
        std::fprintf(stderr, "%s showed no window:\n%s\n", program.label, errors.constData());
    return shown;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Program app{"application", QStringLiteral(ZD_APP_EXECUTABLE),
                      QStringLiteral("zd-test-hook window mainWindow: VELMORA CRM")};
    const Program trivial{"trivial window", QStringLiteral(ZD_TRIVIAL_WINDOW_EXECUTABLE),
                          QStringLiteral("zd-test-hook window trivialWindow: Trivial")};

    // One start each first, so that both find their libraries in the page cache.
    if (!timeToWindow(app) || !timeToWindow(trivial))
        return 1;
    std::vector<double> appTimes;
    std::vector<double> trivialTimes;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<double> a = timeToWindow(app);
        const std::optional<double> t = timeToWindow(trivial);
        if (!a || !t)
            return 1;
        appTimes.push_back(*a);
        trivialTimes.push_back(*t);
    }
    const double appMedian = median(appTimes);
    const double trivialMedian = median(trivialTimes);
    std::printf("application to the sign-in window: %8.1f ms (median of %d)\n", appMedian, kRuns);
    std::printf("trivial Qt Widgets window:         %8.1f ms (median of %d)\n", trivialMedian, kRuns);
    std::printf("ratio %.2f\n", appMedian / trivialMedian);
    std::printf("target: at most 2\n");
    return 0;
}
