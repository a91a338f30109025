#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

namespace zd {

class CloudAccount;

// The account's name and free-form profile, saved on the server and mirrored into the local
// producer profile ("profile." settings) that other screens read the producer's identity from.
namespace AccountProfileSave {

inline const QString savedText = QStringLiteral("Профиль сохранён");

// How a save ended.
struct Outcome {
    enum class Kind {
        Saved,     // the server took it; `user` and the local profile follow
        Failed,    // refused or not sent; `message` is the error's text, nothing local changed
        Dropped,   // the reply came after the session it was started in ended: nothing changed
    };
    Kind kind = Kind::Failed;
    QString message;
};

// The body of PATCH "/me": exactly "name" (as typed) and "profile" (the whole working copy,
// keys the editor does not show and emptied values included).
QByteArray body(const QString& name, const QMap<QString, QString>& profile);

// The local producer profile after a save: "profile.producerName" is the server's name, every
// other field but "profile.email" the working copy's value of the key without "profile." (empty
// when the copy lacks it).
void writeLocalProfile(const QString& savedName, const QMap<QString, QString>& workingCopy);

// Sends the working copy and, while the session it started in still stands, takes the reply's
// account and writes the local profile. Never throws.
QCoro::Task<Outcome> save(CloudAccount& account, QString name, QMap<QString, QString> profile);

} // namespace AccountProfileSave

} // namespace zd
