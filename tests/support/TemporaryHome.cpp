/*
 * Moves the process into a temporary home by changing environment variables, and keeps their
 * former values to put back on destruction. The shared settings and library are reset after the
 * variables change.
 */
#include "TemporaryHome.h"

#include "core/PersistentLibrary.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <stdexcept>

namespace zd::test {

TemporaryHome::TemporaryHome(const QString& folderName)
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    home_ = QDir(dir_.path()).filePath(folderName);
    QDir().mkpath(home_);
    const std::map<QByteArray, QString> variables {
        { "HOME", home_ },
        { "XDG_DATA_HOME", QDir(home_).filePath(QStringLiteral(".local/share")) },
        { "XDG_CONFIG_HOME", QDir(home_).filePath(QStringLiteral(".config")) },
    };
    for (const auto& [name, value] : variables) {
        // nullopt marks a variable that was not set, so that the destructor unsets it again
        // instead of leaving it empty.
        saved_[name] = qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
        qputenv(name.constData(), QFile::encodeName(value));
    }
    relaunch();
}

TemporaryHome::~TemporaryHome()
{
    // The library is reset while the variables still name the temporary home and its folder still
    // exists: dir_ is removed only after this body.
    PersistentLibrary::resetShared();
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    Settings::resetShared();
}

QString TemporaryHome::documents() const
{
    return QDir(home_).filePath(QStringLiteral("Documents"));
}

void TemporaryHome::relaunch()
{
    PersistentLibrary::resetShared();
    Settings::resetShared();
}

} // namespace zd::test
