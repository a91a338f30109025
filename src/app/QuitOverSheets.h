#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWidget;

namespace zd::app {

// Quitting while a sheet (a dialog modal to its window: the contact editor, an import) is open. Qt
// keeps the window under a sheet from its shortcuts and refuses the window manager's close for it,
// so Ctrl+Q and the main window's close button did nothing there. This watches both and reports
// `quitRequested` instead: Ctrl+Q pressed in a sheet, and the window manager's request to close the
// main window while a sheet blocks it (X11; Wayland's close reaches no filter). The quit closes the
// sheets first, and a sheet's closing keeps what was typed in it, as its "Готово" does.
class QuitOverSheets : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the application from now on; `mainWindow` is the window whose closing quits.
    explicit QuitOverSheets(QWidget* mainWindow, QObject* parent = nullptr);
    ~QuitOverSheets() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool closesBlockedMainWindow(const void* event) const;

    QPointer<QWidget> main_;
    // The X11 atoms of the window manager's close request; 0 off X11.
    quint32 protocolsAtom_ = 0;
    quint32 deleteWindowAtom_ = 0;
};

} // namespace zd::app
