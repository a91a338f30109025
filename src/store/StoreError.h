#pragma once

#include <QString>

#include <stdexcept>

namespace zd {

// A failure of the object store; message() is the text shown to the user.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace zd
