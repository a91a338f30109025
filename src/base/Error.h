#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace zd {

// The base of the system's own errors: message() is the text shown to the user, what() the same
// text in UTF-8. A subclass adds what callers branch on (a code, a status, a kind), never a text
// of its own.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }

    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The text a screen shows for a caught error: our own errors' message; for anything else (a
// library's exception that escaped its wrapper) a plain notice, never the library's own text.
inline QString describe(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QStringLiteral("Внутренняя ошибка приложения");
}

} // namespace zd
