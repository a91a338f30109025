#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// The studio's tests load the web engine, which shares its GL contexts with the widgets: that is
// said before the application object exists, as the application's own main() does.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
