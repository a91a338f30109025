#include "platform/MailComposer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace zd {

namespace {

    MailComposeError unavailable()
    {
        return { MailComposeError::Kind::unavailable,
                 QStringLiteral("Почтовое приложение недоступно. Скопируйте текст и адрес в свою почту.") };
    }

    MailComposeError refused()
    {
        return { MailComposeError::Kind::refused,
                 QStringLiteral("Не удалось подготовить черновик. Проверьте настройку почтового приложения.") };
    }

} // namespace

MailComposer& MailComposer::system()
{
    static XdgMailComposer composer;
    return composer;
}

QString XdgMailComposer::mailtoAddress(const QString& address)
{
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@"));
}

QStringList XdgMailComposer::arguments(const MailDraft& draft)
{
    QStringList arguments { QStringLiteral("--utf8"), QStringLiteral("--subject"), draft.subject,
                            QStringLiteral("--body"), draft.body };
    for (const QString& file : draft.attachments)
        arguments << QStringLiteral("--attach") << file;
    arguments << mailtoAddress(draft.recipient);
    return arguments;
}

bool XdgMailComposer::available() const
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
}

void XdgMailComposer::compose(const MailDraft& draft, QObject* receiver, Done done)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        done(unavailable());
        return;
    }
    // xdg-email may keep running until the mail application quits, long after the sheet that
    // asked for the draft has closed: the process belongs to the application, never to the sheet,
    // whose closing would otherwise end it and report to a view half torn down.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments(draft));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // At the latest it ends with the application; the mail application it started stays open.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process, [process] {
        process->kill();
        process->waitForFinished();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    // Connected through the receiver, so the answer is dropped once it is gone.
    auto finish = std::make_shared<Done>(std::move(done));
    QObject::connect(process, &QProcess::finished, receiver, [finish](int code, QProcess::ExitStatus status) {
        (*finish)(code == 0 && status == QProcess::NormalExit ? std::nullopt : std::optional(refused()));
    });
    QObject::connect(process, &QProcess::errorOccurred, receiver, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            (*finish)(refused());
    });
    process->start();
}

} // namespace zd
