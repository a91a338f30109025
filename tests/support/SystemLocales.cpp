/*
 * Runs the current test again in child copies of the test program, one after another, and turns
 * each child's outcome into an expectation of the parent. An environment variable carries the
 * locale's name to a child, and its being set is also what makes a child run the body instead of
 * starting children itself.
 */
#include "SystemLocales.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace zd::test {

namespace {

const char* const localeVariable = "ZD_TEST_SYSTEM_LOCALE";

struct SystemLocale {
    const char* name;
    const char* lang;
};

constexpr SystemLocale locales[] = { { "ru_RU", "ru_RU.UTF-8" }, { "C", "C.UTF-8" } };

} // namespace

QString systemLocaleName()
{
    return qEnvironmentVariable(localeVariable);
}

bool runInEachSystemLocale()
{
    if (!systemLocaleName().isEmpty())
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names one test exactly, so a child runs nothing else: test B of suite A gives
    // --gtest_filter=A.B.
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    for (const SystemLocale& locale : locales) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(localeVariable), QString::fromLatin1(locale.name));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(locale.lang));
        // LC_ALL overrides LANG and every single LC_ variable, so an inherited LC_TIME or
        // LC_MONETARY cannot mix another locale in.
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale.lang));
        environment.remove(QStringLiteral("LANGUAGE"));
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), { filter });
        const bool finished = run.waitForFinished(240000);
        const QByteArray output = run.readAll();
        EXPECT_TRUE(finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
            << "in the system locale " << locale.name << ":\n"
            << output.toStdString();
        if (!finished)
            run.kill();
    }
    return true;
}

} // namespace zd::test
