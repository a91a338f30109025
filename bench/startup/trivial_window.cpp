// The start-up benchmark's baseline: the least a Qt Widgets program does to show a window. It
// says so on standard error the moment the window is shown, as the application's test hooks do.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class TrivialWindow : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Show) {
            std::fprintf(stderr, "zd-test-hook window trivialWindow: %s\n", qPrintable(windowTitle()));
            std::fflush(stderr);
        }
        return handled;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TrivialWindow window;
    window.setWindowTitle(QStringLiteral("Trivial"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Привет")));
    window.resize(1100, 720);
    window.show();
    return application.exec();
}
