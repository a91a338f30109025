#pragma once

// A store of many contacts, as the program's own import of a lead file leaves them, for the
// benchmarks that open one.

#include "models/Models.h"
#include "store/ModelContainer.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zd::bench {

// Which kinds the contacts are: every fifth a producer, or all of them artists (a lead file
// imported into "Артисты").
enum class Kinds { mixed, artistsOnly };

// Contacts as the import of a lead file makes them, written with plain statements into a store the
// program made: the setting-up is not what is measured.
inline void fillWithContacts(const QString& path, int count, Kinds kinds = Kinds::mixed)
{
    { ModelContainer made(librarySchema(), path); }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    const EntityInfo& entity = Contact::entityInfo();
    QString columns;
    QString marks;
    for (const FieldSpec& field : entity.fields) {
        columns += (columns.isEmpty() ? QString() : QStringLiteral(", ")) + ModelContainer::columnName(field);
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(ModelContainer::tableName(entity), columns, marks).toStdString());
    const double base = 1700000000000.0;
    static const char* const statuses[] = { "New", "New", "New", "Call back", "Follow up", "Deposit", "VIP", "Closed" };
    for (int i = 0; i < count; ++i) {
        const auto text = [&](int field, const QString& value) {
            insert.bind(field + 1, value.toUtf8().toStdString());
        };
        text(Contact::f_contactChannelsJSON, QStringLiteral("[{\"channel\":\"email\",\"value\":\"artist%1@mail.example\"}]").arg(i));
        text(Contact::f_id, uuidText(QUuid::createUuid()));
        text(Contact::f_name, QStringLiteral("Артист %1").arg(i));
        text(Contact::f_realName, QString());
        text(Contact::f_email, QStringLiteral("artist%1@mail.example").arg(i));
        text(Contact::f_instagram, QStringLiteral("@artist_%1").arg(i));
        text(Contact::f_country, QStringLiteral("Россия"));
        text(Contact::f_city, QStringLiteral("Москва"));
        text(Contact::f_genre, QStringLiteral("Trap"));
        text(Contact::f_notes, QStringLiteral("Подписчиков: %1; последний релиз весной").arg(i * 7 % 100000));
        text(Contact::f_tags, QStringLiteral("Импорт"));
        text(Contact::f_kindRaw, kinds == Kinds::mixed && i % 5 == 0 ? QStringLiteral("Продюсер") : QStringLiteral("Артист"));
        text(Contact::f_typeRaw, QStringLiteral("Не определено"));
        text(Contact::f_statusRaw, QString::fromLatin1(statuses[i % 8]));
        insert.bind(Contact::f_leadScore + 1, static_cast<int64_t>(i % 100));
        insert.bind(Contact::f_createdAt + 1, base + i * 1000.5);
        insert.bind(Contact::f_lastContact + 1);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// Runs the event loop until `done` holds, looking every few milliseconds.
template <class Done>
void waitUntil(Done done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace zd::bench
