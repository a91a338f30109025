#include "platform/MailComposer.h"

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
    auto* process = new QProcess(receiver);
    process->setProgram(program);
    process->setArguments(arguments(draft));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    auto finish = std::make_shared<Done>(std::move(done));
    QObject::connect(process, &QProcess::finished, receiver, [process, finish](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        (*finish)(code == 0 && status == QProcess::NormalExit ? std::nullopt : std::optional(refused()));
    });
    QObject::connect(process, &QProcess::errorOccurred, receiver, [process, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        (*finish)(refused());
    });
    process->start();
}

} // namespace zd
