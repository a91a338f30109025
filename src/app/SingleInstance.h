#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace zd::app {

// One running program per data folder. Two copies on one folder open the same stores and each
// overwrites or refuses the other's saves, so the first start holds a lock in the folder and
// listens on a local socket named after it; a later start asks that program to bring its window to
// the front and ends, or, when the holder of the lock does not answer, opens nothing. A lock left
// by a program that was killed is taken over (QLockFile tells by the holder's process id and
// program name). A second start on another data folder (another home) is another library and runs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        first,        // this process holds the folder now (or the folder cannot hold a lock at all)
        handedOver,   // the running program took the request; this start ends
        unreachable,  // a live program holds the lock but does not answer
    };

    // The lock's name inside the data folder.
    static constexpr const char* lockFileName = "instance.lock";

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder's lock, or hands this start over to the program holding it. Waits a few
    // seconds at most for a program that holds the lock but does not answer yet; runs before any
    // window or store exists.
    Outcome claim();

    // The local socket the holder of `dataFolder` listens on: in the user's private runtime folder,
    // named by a digest of the folder's path (socket paths are short).
    static QString serverName(const QString& dataFolder);

Q_SIGNALS:
    // Another start on this folder asked for the window. `token` is the desktop's activation token
    // of that start (Wayland), empty when it had none.
    void activationRequested(const QString& token);

private:
    bool handOver();
    void listen();
    void answer();

    QString serverName_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace zd::app
