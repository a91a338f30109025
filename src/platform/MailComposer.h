#pragma once

#include "base/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

// A mail the user's mail application opens as a draft; nothing is sent from here.
struct MailDraft {
    QString recipient;       // one address
    QString subject;
    QString body;
    QStringList attachments; // absolute file paths, in the order they are attached
};

class MailComposeError : public Error {
public:
    enum class Kind { unavailable, refused };
    MailComposeError(Kind kind, const QString& message)
        : Error(message)
        , kind_(kind)
    {
    }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Hands a draft to the desktop's mail application. Main thread only.
class MailComposer {
public:
    // Called once with none when the mail application took the draft, else with the failure.
    using Done = std::function<void(std::optional<MailComposeError>)>;

    virtual ~MailComposer() = default;
    // Whether the desktop has a way to open mail drafts at all.
    virtual bool available() const = 0;
    // `done` runs only while `receiver` lives; what runs for the draft does not depend on it.
    virtual void compose(const MailDraft& draft, QObject* receiver, Done done) = 0;

    // The desktop's own: xdg-email.
    static MailComposer& system();
};

// Runs xdg-email (looked up on PATH on every call) with an argument list, never through a shell:
// "--utf8", the subject, the body, one "--attach" per file, then the recipient as one "mailto:"
// address with the address percent-encoded, so no part of it can read as an option. The process
// is the application's: it runs on when the asking view closes (xdg-email may wait for the mail
// application to quit) and ends with the application at the latest.
class XdgMailComposer : public MailComposer {
public:
    bool available() const override;
    void compose(const MailDraft& draft, QObject* receiver, Done done) override;

    static QStringList arguments(const MailDraft& draft);
    static QString mailtoAddress(const QString& address);
};

} // namespace zd
