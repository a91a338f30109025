#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace zd::test {

// A fresh home folder for one test: HOME and the XDG data and config folders point into it, so
// Documents, the application data folder and the settings file are the test's own. Creating it
// also drops the shared settings store and persistent library, as a new process would have them;
// destroying it restores the environment. The home's folder name may carry odd characters.
class TemporaryHome {
public:
    explicit TemporaryHome(const QString& folderName = QStringLiteral("home"));
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return home_; }
    QString documents() const;
    // The folder outside the home that holds it, for files that must stay outside everything.
    QString scratch() const { return dir_.path(); }
    // As if the application were started again: fresh settings store and persistent library.
    static void relaunch();

private:
    QTemporaryDir dir_;
    QString home_;
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

} // namespace zd::test
