#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "store/LogCheckpoints.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace zd;

namespace {

class Store : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("Test.store")); }

    ModelContext& open()
    {
        container_.reset();
        container_ = std::make_unique<ModelContainer>(librarySchema(), path());
        container_->mainContext().setAutosaveEnabled(false);
        return container_->mainContext();
    }

    template <class T>
    std::vector<std::shared_ptr<T>> reopenAndFetch()
    {
        return open().fetch<T>();
    }

    QTemporaryDir dir_;
    std::unique_ptr<ModelContainer> container_;
};

// A value for each field that differs from its default and probes the edges of its kind.
Value distinctiveValue(const FieldSpec& field, int salt)
{
    switch (field.kind) {
    case FieldKind::Text:
        return QStringLiteral("%1 «значение» \"'; DROP TABLE x; -- %2").arg(QString::fromStdString(field.name)).arg(salt);
    case FieldKind::Integer:
        return salt % 2 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    case FieldKind::Double:
        return 1.0 / 3.0 + salt;
    case FieldKind::Decimal:
        return std::make_shared<const Decimal>(Decimal("12345678901234567890.123456789012345678"));
    case FieldKind::Boolean:
        return !FieldTraits<bool>::get(field.makeDefault());
    case FieldKind::Date:
        return Timestamp { 1700000000123.4567 + salt };
    case FieldKind::Uuid:
        return QUuid::createUuid();
    case FieldKind::ToOne:
        return Value {};
    }
    return Value {};
}

TEST_F(Store, EveryFieldOfEveryTypeRoundTripsThroughSaveAndReopen)
{
    ModelContext& context = open();
    std::vector<std::vector<Value>> expected;
    for (const EntityInfo* entity : librarySchema().entities()) {
        auto record = entity->make();
        std::vector<Value> values;
        for (size_t f = 0; f < entity->fields.size(); ++f) {
            const FieldSpec& field = entity->fields[f];
            if (field.kind == FieldKind::ToOne) {
                values.emplace_back();
                continue;
            }
            Value v = distinctiveValue(field, static_cast<int>(f));
            record->setValue(static_cast<int>(f), v);
            values.push_back(v);
        }
        context.insert(record);
        expected.push_back(values);
        // A second record keeps every default, so absent optionals are checked too.
        context.insert(entity->make());
    }
    context.save();

    ModelContext& reopened = open();
    for (const EntityInfo* entity : librarySchema().entities()) {
        SCOPED_TRACE(entity->name);
        const auto records = reopened.fetchAll(*entity);
        ASSERT_EQ(records.size(), 2u);
        const auto& want = expected[static_cast<size_t>(entity->index)];
        for (size_t f = 0; f < entity->fields.size(); ++f) {
            SCOPED_TRACE(entity->fields[f].name);
            EXPECT_EQ(compareValues(records[0]->value(static_cast<int>(f)), want[f]), 0);
            if (entity->fields[f].optional) {
                EXPECT_TRUE(std::holds_alternative<std::monostate>(records[1]->value(static_cast<int>(f))));
            }
        }
    }
}

// What a field holds when nothing was put in it, by hand rather than from the store's own table.
Value emptyValue(const FieldSpec& field)
{
    if (field.optional)
        return Value {};
    switch (field.kind) {
    case FieldKind::Text:
        return QString();
    case FieldKind::Integer:
        return std::int64_t(0);
    case FieldKind::Double:
        return 0.0;
    case FieldKind::Decimal:
        return std::make_shared<const Decimal>(Decimal(0));
    case FieldKind::Boolean:
        return false;
    case FieldKind::Date:
        return Timestamp {};
    case FieldKind::Uuid:
        return QUuid();
    case FieldKind::ToOne:
        break;
    }
    return Value {};
}

void expectValues(const Record& record, const std::vector<Value>& want)
{
    for (size_t f = 0; f < want.size(); ++f) {
        SCOPED_TRACE(record.entity().fields[f].name);
        EXPECT_EQ(compareValues(record.value(static_cast<int>(f)), want[f]), 0);
        EXPECT_EQ(record.value(static_cast<int>(f)).index(), want[f].index());
    }
}

// A value of another kind than its field's, which the record keeps whole beside the slots sized
// for its kinds: a text where a number belongs, a number where a text does.
Value foreignValue(const FieldSpec& field)
{
    if (field.kind == FieldKind::Text)
        return std::int64_t(7);
    return QStringLiteral("не того рода");
}

// A record keeps only the values that are not empty, each in a slot of its kind's size: filling,
// emptying and filling fields with values of another kind, in any order, must leave every other
// field as it was, in memory, after a rollback and after a reopen.
TEST_F(Store, FieldsFilledAndEmptiedInAnyOrderKeepEveryOtherValue)
{
    ModelContext& context = open();
    std::vector<std::pair<std::shared_ptr<Record>, std::vector<Value>>> records;
    for (const EntityInfo* entity : librarySchema().entities()) {
        SCOPED_TRACE(entity->name);
        auto record = entity->make();
        context.insert(record);
        std::vector<Value> want;
        for (size_t f = 0; f < entity->fields.size(); ++f)
            want.push_back(record->value(static_cast<int>(f)));
        const size_t count = entity->fields.size();
        // Each field is visited four times, filled, filled with a value of another kind, emptied
        // and filled again, in an order that jumps about (37 is a prime above any type's field
        // count).
        for (size_t step = 0; step < 4 * count; ++step) {
            const size_t f = (step * 37) % count;
            const FieldSpec& field = entity->fields[f];
            if (field.kind == FieldKind::ToOne)
                continue;
            const size_t pass = step / count;
            want[f] = pass == 1 ? foreignValue(field)
                : pass == 2     ? emptyValue(field)
                                : distinctiveValue(field, static_cast<int>(step));
            record->setValue(static_cast<int>(f), want[f]);
            expectValues(*record, want);
        }
        records.emplace_back(record, want);
    }
    context.save();

    for (auto& [record, want] : records) {
        for (size_t f = 0; f < want.size(); ++f) {
            const FieldSpec& field = record->entity().fields[f];
            if (field.kind != FieldKind::ToOne)
                record->setValue(static_cast<int>(f), f % 2 ? emptyValue(field) : distinctiveValue(field, 99));
        }
    }
    context.rollback();
    for (const auto& [record, want] : records) {
        SCOPED_TRACE(record->entity().name);
        expectValues(*record, want);
    }

    ModelContext& reopened = open();
    for (const auto& [record, want] : records) {
        SCOPED_TRACE(record->entity().name);
        const auto stored = reopened.fetchAll(record->entity());
        ASSERT_EQ(stored.size(), 1u);
        expectValues(*stored.front(), want);
    }
}

// Zero is the one number a field leaves unkept; its negative twin and NaN read back as they were put.
TEST_F(Store, NegativeZeroAndNaNAreKeptAsPut)
{
    auto beat = Beat::create(QStringLiteral("b"), 120, QStringLiteral("C min"), QString(), std::nullopt);
    beat->setDuration(1.5); // a change from 0 to -0.0 is none: they compare equal
    beat->setDuration(-0.0);
    EXPECT_TRUE(std::signbit(beat->duration()));
    beat->setDuration(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(beat->duration()));
    beat->setDuration(0.0);
    EXPECT_FALSE(std::signbit(beat->duration()));
    EXPECT_EQ(beat->duration(), 0.0);
}

TEST_F(Store, DatesKeepFractionsOfAMillisecondAndDecimalsTheirDigits)
{
    ModelContext& context = open();
    auto sale = Sale::create(QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("WAV"), Decimal("99.99"), Decimal(0), Decimal(19));
    sale->setDate(Timestamp { 1734000000000.123 });
    context.insert(sale);
    context.save();
    auto loaded = reopenAndFetch<Sale>();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->date().msSince1970, 1734000000000.123);
    EXPECT_EQ(decimalToText(loaded[0]->total()), QStringLiteral("118.9881"));
    EXPECT_EQ(loaded[0]->id(), sale->id());
}

TEST_F(Store, DeletingABeatCascadesToLicencesTrackoutsAndLinks)
{
    ModelContext& context = open();
    auto beat = Beat::create(QStringLiteral("B"), 120, QStringLiteral("C min"), {}, std::nullopt);
    context.insert(beat);
    for (const char* name : { "MP3", "WAV", "Trackout", "Exclusive" })
        BeatLicense::create(QString::fromLatin1(name), Decimal(1), beat, false);
    Trackout::create(QStringLiteral("kick"), QStringLiteral("/k.wav"), beat);
    Trackout::create(QStringLiteral("snare"), QStringLiteral("/s.wav"), beat);
    beat->appendLink(AssetLink::create(QStringLiteral("YouTube"), QStringLiteral("https://y")));
    auto other = Beat::create(QStringLiteral("Other"), 90, QStringLiteral("A min"), {}, std::nullopt);
    context.insert(other);
    BeatLicense::create(QStringLiteral("WAV"), Decimal(59), other, false);
    context.save();

    ModelContext& reopened = open();
    auto beats = reopened.fetch<Beat>({ [](const Beat& b) { return b.title() == QStringLiteral("B"); }, {}, {} });
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0]->licenses().size(), 4u);
    EXPECT_EQ(beats[0]->trackouts().size(), 2u);
    EXPECT_EQ(beats[0]->links().size(), 1u);
    reopened.remove(beats[0]);
    reopened.save();

    ModelContext& after = open();
    EXPECT_EQ(after.fetch<Beat>().size(), 1u);
    EXPECT_EQ(after.fetch<BeatLicense>().size(), 1u);
    EXPECT_TRUE(after.fetch<Trackout>().empty());
    EXPECT_TRUE(after.fetch<AssetLink>().empty());
}

TEST_F(Store, DeletingAnOwnedRecordShortensItsOwnersList)
{
    ModelContext& context = open();
    auto contact = Contact::create(QStringLiteral("A"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(contact);
    auto first = LeadComment::create(QStringLiteral("one"), contact);
    LeadComment::create(QStringLiteral("two"), contact);
    context.save();
    context.remove(first);
    EXPECT_EQ(contact->comments().size(), 1u);
    context.save();

    auto contacts = reopenAndFetch<Contact>();
    ASSERT_EQ(contacts.size(), 1u);
    ASSERT_EQ(contacts[0]->comments().size(), 1u);
    EXPECT_EQ(contacts[0]->comments()[0]->text(), QStringLiteral("two"));
}

TEST_F(Store, SettingALinksOwnerPutsItIntoTheOwnersList)
{
    ModelContext& context = open();
    auto credit = Credit::create(QStringLiteral("Song"));
    context.insert(credit);
    auto link = AssetLink::create(QStringLiteral("Spotify"), QStringLiteral("https://s"));
    link->setCredit(credit); // joins the context through its owner
    EXPECT_EQ(link->context(), &context);
    context.save();

    auto credits = reopenAndFetch<Credit>();
    ASSERT_EQ(credits.size(), 1u);
    ASSERT_EQ(credits[0]->links().size(), 1u);
    EXPECT_EQ(credits[0]->links()[0]->credit(), credits[0]);
    EXPECT_EQ(credits[0]->links()[0]->beat(), nullptr);
}

TEST_F(Store, RollbackRestoresValuesRevivesDeletionsAndDropsInserts)
{
    ModelContext& context = open();
    auto contact = Contact::create(QStringLiteral("Kept"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(contact);
    auto comment = LeadComment::create(QStringLiteral("c"), contact);
    auto doomed = Contact::create(QStringLiteral("Doomed"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(doomed);
    context.save();

    contact->setName(QStringLiteral("Changed"));
    contact->setLastContact(Timestamp { 42 });
    context.remove(comment);
    context.remove(doomed);
    auto added = Contact::create(QStringLiteral("Added"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(added);
    EXPECT_TRUE(context.hasChanges());
    EXPECT_TRUE(doomed->isDeleted());

    context.rollback();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(contact->name(), QStringLiteral("Kept"));
    EXPECT_FALSE(contact->lastContact().has_value());
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_FALSE(comment->isDeleted());
    ASSERT_EQ(contact->comments().size(), 1u);
    EXPECT_EQ(added->context(), nullptr);
    const auto names = [&] {
        QStringList out;
        for (const auto& c : context.fetch<Contact>({ {}, { { Contact::f_name, true } }, {} }))
            out << c->name();
        return out;
    }();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Doomed"), QStringLiteral("Kept") }));
}

// Save and rollback go over the records changed since the last save or rollback, not over the
// store: what one of them wrote or undid is never written or undone again, and a record changed
// after it is written by the next.
TEST_F(Store, EachSaveWritesWhatChangedSinceTheLastSaveOrRollback)
{
    ModelContext& context = open();
    auto a = Contact::create(QStringLiteral("a"), ContactKind::Artist, {}, {}, LeadStatus::New);
    auto b = Contact::create(QStringLiteral("b"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(a);
    context.insert(b);
    for (int i = 0; i < 1000; ++i)
        context.insert(Contact::create(QStringLiteral("other %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
    auto comment = LeadComment::create(QStringLiteral("c"), a);
    context.save();

    a->setCity(QStringLiteral("Berlin"));
    context.save();
    a->setNotes(QStringLiteral("saved after the first"));
    b->setNotes(QStringLiteral("rolled back"));
    context.rollback();
    EXPECT_TRUE(b->notes().isEmpty());
    EXPECT_EQ(a->city(), QStringLiteral("Berlin")) << "a rollback undoes nothing saved before it";
    EXPECT_TRUE(a->notes().isEmpty());
    a->setNotes(QStringLiteral("kept"));
    context.save();

    // A comment moved to another contact, and a contact deleted with its comment, go back where
    // they were, in both lists.
    comment->setContact(b);
    EXPECT_TRUE(a->comments().empty());
    context.rollback();
    ASSERT_EQ(a->comments().size(), 1u);
    EXPECT_TRUE(b->comments().empty());
    context.remove(a);
    EXPECT_TRUE(comment->isDeleted());
    context.rollback();
    EXPECT_FALSE(a->isDeleted());
    ASSERT_EQ(a->comments().size(), 1u);
    EXPECT_EQ(comment->contact(), a);
    // A comment added and rolled back leaves its contact's list.
    auto added = LeadComment::create(QStringLiteral("added"), b);
    EXPECT_EQ(b->comments().size(), 1u);
    context.rollback();
    EXPECT_TRUE(b->comments().empty());
    EXPECT_EQ(added->context(), nullptr);

    // A record deleted and saved leaves the store; one inserted after it is written.
    context.remove(b);
    context.save();
    auto c = Contact::create(QStringLiteral("c"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(c);
    context.save();
    EXPECT_FALSE(context.hasChanges());

    ModelContext& reopened = open();
    const auto named = [&](const QString& name) {
        return reopened.fetch<Contact>({ [&](const Contact& x) { return x.name() == name; }, {}, {} });
    };
    ASSERT_EQ(named(QStringLiteral("a")).size(), 1u);
    EXPECT_EQ(named(QStringLiteral("a"))[0]->city(), QStringLiteral("Berlin"));
    EXPECT_EQ(named(QStringLiteral("a"))[0]->notes(), QStringLiteral("kept"));
    ASSERT_EQ(named(QStringLiteral("a"))[0]->comments().size(), 1u);
    EXPECT_TRUE(named(QStringLiteral("b")).empty());
    EXPECT_EQ(named(QStringLiteral("c")).size(), 1u);
    EXPECT_EQ(reopened.fetch<Contact>().size(), 1002u);
    EXPECT_EQ(reopened.fetch<LeadComment>().size(), 1u);
}

// Deletions go by runs of stored records: the tail an import takes back, a stretch in the middle,
// scattered ones, a record inserted and deleted within the save. Exactly the deleted leave, in the
// open list and in the store, and the rest keep their order.
TEST_F(Store, DeletedRunsAndScatteredRecordsLeaveAndTheRestKeepTheirOrder)
{
    const struct {
        const char* name;
        std::vector<int> deleted;  // of the twelve stored, by position
        bool alsoANewOne;          // a record inserted and deleted before the save
    } cases[] = {
        { "the tail", { 8, 9, 10, 11 }, false },
        { "a stretch in the middle", { 3, 4, 5, 6 }, false },
        { "scattered", { 0, 2, 7, 11 }, false },
        { "runs beside single ones", { 0, 1, 4, 6, 7, 8, 10 }, true },
        { "one", { 5 }, true },
        { "all", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        ModelContext& context = open();
        std::vector<std::shared_ptr<Contact>> stored;
        for (int i = 0; i < 12; ++i) {
            stored.push_back(Contact::create(QStringLiteral("c%1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
            context.insert(stored.back());
        }
        context.save();
        QStringList expected;
        for (int i = 0; i < 12; ++i) {
            if (std::find(c.deleted.begin(), c.deleted.end(), i) == c.deleted.end())
                expected << QStringLiteral("c%1").arg(i);
        }
        // Taken back from the last, as an import does.
        for (auto it = c.deleted.rbegin(); it != c.deleted.rend(); ++it)
            context.remove(stored[std::size_t(*it)]);
        if (c.alsoANewOne) {
            auto passing = Contact::create(QStringLiteral("passing"), ContactKind::Artist, {}, {}, LeadStatus::New);
            context.insert(passing);
            context.remove(passing);
        }
        context.save();
        const auto names = [](const std::vector<std::shared_ptr<Contact>>& contacts) {
            QStringList out;
            for (const auto& contact : contacts)
                out << contact->name();
            return out;
        };
        EXPECT_EQ(names(context.fetch<Contact>()), expected);
        EXPECT_EQ(names(reopenAndFetch<Contact>()), expected);
    }
}

TEST_F(Store, FetchSeesUnsavedStateAndSorts)
{
    ModelContext& context = open();
    for (const char* name : { "b", "a", "c" })
        context.insert(Contact::create(QString::fromLatin1(name), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.save();
    context.insert(Contact::create(QStringLiteral("aa"), ContactKind::Producer, {}, {}, LeadStatus::New));
    auto toDelete = context.fetch<Contact>({ [](const Contact& c) { return c.name() == QStringLiteral("c"); }, {}, {} });
    context.remove(toDelete.at(0));

    const auto sorted = context.fetch<Contact>({ {}, { { Contact::f_name, false } }, {} });
    QStringList names;
    for (const auto& c : sorted)
        names << c->name();
    EXPECT_EQ(names, (QStringList { "b", "aa", "a" }));
    const auto producers = context.fetch<Contact>({ [](const Contact& c) { return c.kind() == ContactKind::Producer; }, {}, {} });
    ASSERT_EQ(producers.size(), 1u);
    EXPECT_EQ(producers[0]->name(), QStringLiteral("aa"));
}

TEST_F(Store, TwoRecordsWithTheSameIdAreBothStored)
{
    ModelContext& context = open();
    auto a = Contact::create(QStringLiteral("a"), ContactKind::Artist, {}, {}, LeadStatus::New);
    auto b = Contact::create(QStringLiteral("b"), ContactKind::Artist, {}, {}, LeadStatus::New);
    b->setId(a->id());
    context.insert(a);
    context.insert(b);
    context.save();
    auto loaded = reopenAndFetch<Contact>();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->id(), loaded[1]->id());
}

TEST_F(Store, AStoreOfAnotherSchemaVersionIsRefusedAndLeftUntouched)
{
    open().insert(Contact::create(QStringLiteral("x"), ContactKind::Artist, {}, {}, LeadStatus::New));
    container_->mainContext().save();
    container_.reset();
    {
        SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE zd_meta SET value = '2.0.0' WHERE key = 'schemaVersion'");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    try {
        ModelContainer refused(librarySchema(), path());
        FAIL() << "a store of version 2.0.0 was opened";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("2.0.0"))) << error.message().toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(Store, AFileThatIsNoStoreIsRefusedAndLeftUntouched)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not the bytes of a database");
    file.close();
    EXPECT_THROW(ModelContainer(librarySchema(), path()), StoreError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("these are not the bytes of a database"));
}

// A power cut in a store's first session can lose its write-ahead log, where the tables still
// were: the file left is an SQLite header and nothing else. It holds nobody's data and opens as a
// new store; a file that holds anything (another program's table, or its mark in the header) is
// still refused and keeps every byte.
TEST_F(Store, AnSqliteFileWithoutTablesOpensAsANewStoreAndOneWithOthersIsRefused)
{
    const QString firstSession = dir_.filePath(QStringLiteral("First.store"));
    // Another program's SQLite file, made in write-ahead mode as the store's own.
    const auto sqliteFile = [](std::function<void(SQLite::Database&)> fill) {
        return [fill](const QString& at) {
            {
                SQLite::Database db(at.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                db.exec("PRAGMA journal_mode=WAL");
                fill(db);
            }
            QFile::remove(at + QStringLiteral("-wal"));
            QFile::remove(at + QStringLiteral("-shm"));
        };
    };
    const struct Case {
        const char* what;
        std::function<void(const QString& at)> leave;
        bool opens;
    } cases[] = {
        { "a first session's store whose log was lost",
          [&firstSession](const QString& at) {
              // The file as the disk holds it while the session runs: its records are all in the log.
              ModelContainer session(librarySchema(), firstSession);
              session.mainContext().insert(Contact::create(QStringLiteral("потерян"), ContactKind::Artist, {}, {}, LeadStatus::New));
              session.mainContext().save();
              QFile::copy(firstSession, at);
          },
          true },
        { "a table of another program", sqliteFile([](SQLite::Database& db) { db.exec("CREATE TABLE notes (text TEXT)"); }), false },
        { "another program's mark and no table", sqliteFile([](SQLite::Database& db) { db.exec("PRAGMA application_id = 1234"); }),
          false },
        { "the store's table without a version",
          sqliteFile([](SQLite::Database& db) { db.exec("CREATE TABLE zd_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"); }),
          false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        container_.reset();
        for (const char* companion : { "", "-wal", "-shm" })
            QFile::remove(path() + QLatin1String(companion));
        c.leave(path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        ASSERT_TRUE(before.startsWith("SQLite format 3"));

        if (!c.opens) {
            try {
                ModelContainer refused(librarySchema(), path());
                ADD_FAILURE() << "opened";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.kind(), StoreError::Kind::notAStore) << error.message().toStdString();
            }
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before);
            file.close();
            continue;
        }
        {
            SQLite::Database left(path().toStdString(), SQLite::OPEN_READONLY);
            ASSERT_EQ(left.execAndGet("SELECT count(*) FROM sqlite_master").getInt(), 0) << "a bare header";
        }
        ModelContext& context = open();
        EXPECT_TRUE(context.fetch<Contact>().empty());
        context.insert(Contact::create(QStringLiteral("после сбоя"), ContactKind::Artist, {}, {}, LeadStatus::New));
        context.save();
        const auto loaded = reopenAndFetch<Contact>();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->name(), QStringLiteral("после сбоя"));
    }
}

// A save that returned is on the disk, not only in the log's pages the system has yet to write:
// each commit syncs the log (a killed process never lost one; a power cut did).
TEST_F(Store, EachSaveIsSyncedToTheDisk)
{
    open();
    EXPECT_EQ(container_->database().execAndGet("PRAGMA synchronous").getInt(), 2) << "FULL";
    EXPECT_EQ(container_->database().execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// Saves of a page each, to about two and a half times the log's length that starts a copy.
int fillTheLog(ModelContext& context)
{
    constexpr int saves = 50;
    constexpr int contactsPerSave = 5 * LogCheckpoints::startingPages / 2 / saves;
    for (int save = 0; save < saves; ++save) {
        for (int k = 0; k < contactsPerSave; ++k) {
            auto contact = Contact::create(QStringLiteral("%1-%2").arg(save).arg(k), ContactKind::Artist, {}, {}, LeadStatus::New);
            context.insert(contact);
            LeadComment::create(QString(2000, QChar(u'ж')), contact);
        }
        context.save();
    }
    return saves * contactsPerSave;
}

// Fills the log twice over while a reader of the first page keeps it from being copied and
// started over, so that it grows past the length it is cut back to; `meanwhile` runs before the
// reader lets go. Returns the contacts saved.
int growTheLogWhileHeld(ModelContext& context, const QString& path, const std::function<void()>& meanwhile = {})
{
    SQLite::Database holding(path.toStdString(), SQLite::OPEN_READWRITE);
    holding.exec("BEGIN");
    holding.execAndGet("SELECT count(*) FROM sqlite_master");
    const int contacts = fillTheLog(context) + fillTheLog(context);
    if (meanwhile)
        meanwhile();
    return contacts;
}

// The pages in the store's log (copied or not), as another connection sees them.
int logPages(const QString& path)
{
    SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
    other.execAndGet("PRAGMA schema_version");
    int log = -1;
    sqlite3_wal_checkpoint_v2(other.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, nullptr);
    return log;
}

// The log is copied back into the store file beside the saves, not inside them, and the first
// commit after a whole copy starts it over: it does not grow with the saves.
TEST_F(Store, TheLogIsCopiedBesideTheSavesAndStartedOverAfterAWholeCopy)
{
    ModelContext& context = open();
    const int contacts = fillTheLog(context);
    container_->logCopied().waitForFinished();
    // A copy begun before the last saves stops where the log ended then (a busy machine begins it
    // earlier): the next save starts another, which copies the rest with no save beside it.
    context.insert(Contact::create(QStringLiteral("до второй копии"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.save();
    container_->logCopied().waitForFinished();
    context.insert(Contact::create(QStringLiteral("после копии"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.save();

    // Two and a half times as many pages were written; the log holds what came after its last
    // start-over: fewer than start a copy, and the last save's pages.
    EXPECT_LT(logPages(path()), LogCheckpoints::startingPages + 60) << "the log was started over after a whole copy";
    EXPECT_EQ(reopenAndFetch<Contact>().size(), std::size_t(contacts + 2));
}

// A long log copied whole for a writer that waits for the copy is cut back on the copying thread
// (the commit that starts it over would cut it on the window's), and only when no one else uses
// it: a reader of the log or another writer leaves it as it is, the copy does not wait for them,
// and every save stays whichever way it went.
TEST_F(Store, ALongLogCopiedWholeForAWaitingWriterIsCutBackWhenNoOneElseUsesIt)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<SQLite::Database>(const QString& path)> meanwhile; // held through the copy
        bool cut;
    };
    const auto transaction = [](const char* begin) {
        return [begin](const QString& path) {
            auto other = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
            other->exec(begin);
            other->execAndGet("SELECT count(*) FROM sqlite_master");
            return other;
        };
    };
    const Case cases[] = {
        { "no one", [](const QString&) { return nullptr; }, true },
        { "a reader", transaction("BEGIN"), false },
        { "another writer", transaction("BEGIN IMMEDIATE"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral("-wal"));
        QFile::remove(path() + QStringLiteral("-shm"));
        ModelContext& context = open();
        const int contacts = growTheLogWhileHeld(context, path(), [&] { container_->logCopied().waitForFinished(); });
        const qint64 longLog = QFileInfo(path() + QStringLiteral("-wal")).size();
        ASSERT_GT(longLog, LogCheckpoints::keptLogBytes);
        {
            const std::unique_ptr<SQLite::Database> other = c.meanwhile(path());
            container_->logCopied().waitForFinished();
            container_->logCopied().waitForFinished();
            const qint64 log = QFileInfo(path() + QStringLiteral("-wal")).size();
            if (c.cut)
                EXPECT_EQ(log, 0);
            else
                EXPECT_EQ(log, longLog);
        }
        context.insert(Contact::create(QStringLiteral("после копии"), ContactKind::Artist, {}, {}, LeadStatus::New));
        context.save();
        EXPECT_EQ(reopenAndFetch<Contact>().size(), std::size_t(contacts + 1));
    }
}

// The cuts of a store's log made on the thread that lives it, counted while one lives: SQLite's
// own unix VFS cuts files through the "ftruncate" it may be given.
class LogCutsOnThisThread {
public:
    LogCutsOnThisThread()
    {
        thread_ = std::this_thread::get_id();
        cuts_ = 0;
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        original_ = vfs->xGetSystemCall(vfs, "ftruncate");
        vfs->xSetSystemCall(vfs, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&cut));
    }
    ~LogCutsOnThisThread()
    {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        vfs->xSetSystemCall(vfs, "ftruncate", original_);
    }
    LogCutsOnThisThread(const LogCutsOnThisThread&) = delete;
    LogCutsOnThisThread& operator=(const LogCutsOnThisThread&) = delete;

    int count() const { return cuts_; }

private:
    static int cut(int descriptor, off_t length)
    {
        const QString file = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
        if (std::this_thread::get_id() == thread_ && file.endsWith(QLatin1String("-wal")))
            ++cuts_;
        return reinterpret_cast<int (*)(int, off_t)>(original_)(descriptor, length);
    }

    static inline std::thread::id thread_;
    static inline std::atomic<int> cuts_ = 0;
    static inline sqlite3_syscall_ptr original_ = nullptr;
};

// The commit that starts a long log over, copied whole by no waiting writer (a copy begun beside
// the saves, or another program's), reuses the file as it is: cutting it back on the saving
// thread, the window's, held a deletion of a million contacts 0.3-0.6 s while the system
// discarded the freed blocks. A writer that waits for the copy still has it cut on the copying
// thread.
TEST_F(Store, ACommitThatStartsALongLogOverLeavesItsCutToTheCopyingThread)
{
    ModelContext& context = open();
    const int contacts = growTheLogWhileHeld(context, path());
    const qint64 longLog = QFileInfo(path() + QStringLiteral("-wal")).size();
    ASSERT_GT(longLog, LogCheckpoints::keptLogBytes);
    // Copied whole by another connection: the next commit starts the log over. The store's own
    // copy may hold the log a moment (the count is -1 then).
    int pages = -1;
    QTRY_VERIFY_WITH_TIMEOUT((pages = logPages(path())) >= 0, 20000);
    ASSERT_GT(pages, LogCheckpoints::startingPages);
    {
        const LogCutsOnThisThread cuts;
        context.insert(Contact::create(QStringLiteral("после копии"), ContactKind::Artist, {}, {}, LeadStatus::New));
        context.save();
        EXPECT_LT(logPages(path()), 60) << "the log was started over";
        EXPECT_EQ(cuts.count(), 0) << "the saving thread cut the log";
        EXPECT_EQ(QFileInfo(path() + QStringLiteral("-wal")).size(), longLog);

        // Polled: waitForFinished() runs a copy that has not started yet on the waiting thread.
        const QFuture<void> copied = container_->logCopied();
        QTRY_VERIFY_WITH_TIMEOUT(copied.isFinished(), 20000);
        EXPECT_EQ(QFileInfo(path() + QStringLiteral("-wal")).size(), 0) << "cut on the copying thread for a waiting writer";
        EXPECT_EQ(cuts.count(), 0);
    }
    EXPECT_EQ(reopenAndFetch<Contact>().size(), std::size_t(contacts + 1));
}

// A store closed while its log is copied stops the copy and keeps every save; its close copies
// the rest and removes the log.
TEST_F(Store, AStoreClosedWhileItsLogIsCopiedKeepsEverySave)
{
    ModelContext& context = open();
    const int contacts = fillTheLog(context);
    (void)container_->logCopied();
    container_.reset();

    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
    EXPECT_EQ(reopenAndFetch<Contact>().size(), std::size_t(contacts));
}

TEST_F(Store, AFailedSaveWritesNothingAndKeepsTheChangesUnsaved)
{
    ModelContext& context = open();
    context.insert(Contact::create(QStringLiteral("first"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.save();
    context.insert(Contact::create(QStringLiteral("second"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.fetch<Contact>().at(0)->setName(QStringLiteral("renamed"));
    {
        // Another connection holds the write lock, so the save cannot commit.
        SQLite::Database other(path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        EXPECT_THROW(context.save(), StoreError);
        EXPECT_TRUE(context.hasChanges());
        other.exec("ROLLBACK");
    }
    context.save();
    auto loaded = reopenAndFetch<Contact>();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->name(), QStringLiteral("renamed"));
    EXPECT_EQ(loaded[1]->name(), QStringLiteral("second"));
}

// A value about the records is written by the save that writes them: a failed save writes
// neither, a rollback forgets both, and a store that never held the value (an earlier version's)
// opens without it.
TEST_F(Store, AStoreValueIsSavedInTheTransactionOfTheRecords)
{
    ModelContext& context = open();
    EXPECT_FALSE(context.storeValue("agreed")) << "an older store has none";
    context.insert(Contact::create(QStringLiteral("first"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.stageStoreValue("agreed", "1");
    EXPECT_EQ(context.storeValue("agreed"), QByteArray("1")) << "the staged value reads back before the save";
    {
        SQLite::Database other(path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        EXPECT_THROW(context.save(), StoreError);
        other.exec("ROLLBACK");
    }
    EXPECT_FALSE(container_->storedValue("agreed"));
    context.save();

    context.insert(Contact::create(QStringLiteral("second"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.stageStoreValue("agreed", "2");
    context.rollback();
    EXPECT_EQ(context.storeValue("agreed"), QByteArray("1"));
    context.stageStoreValue("agreed", "3");
    context.save();   // nothing else changed: the value alone is written

    ModelContext& reopened = open();
    EXPECT_EQ(reopened.storeValue("agreed"), QByteArray("3"));
    ASSERT_EQ(reopened.fetch<Contact>().size(), 1u);
    EXPECT_EQ(reopened.fetch<Contact>()[0]->name(), QStringLiteral("first"));
    EXPECT_EQ(container_->storedValue(ModelContainer::schemaVersionKey), QByteArray::fromStdString(librarySchema().version()));
}

TEST_F(Store, ARecordDeletedUnderItsHolderTellsSoAndStaysReadable)
{
    ModelContext& context = open();
    auto held = Contact::create(QStringLiteral("held"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(held);
    LeadComment::create(QStringLiteral("c"), held);
    context.save();
    for (const auto& c : context.fetch<Contact>())
        context.remove(c);
    context.save();
    EXPECT_TRUE(held->isDeleted());
    EXPECT_EQ(held->name(), QStringLiteral("held"));
    held->setName(QStringLiteral("edited after deletion"));
    EXPECT_FALSE(context.hasChanges());
    container_.reset(); // even the container may go away first
    EXPECT_EQ(held->context(), nullptr);
    EXPECT_TRUE(held->comments().empty());
}

// A store closed with the window up hands its records to be freed elsewhere: the owner frees them
// on a thread of its own. A record a screen still holds stays whole, with its children, whichever
// thread lets go of the rest.
TEST_F(Store, AClosedStoreHandsItsRecordsToBeFreedElsewhere)
{
    for (const bool elsewhere : { false, true }) {
        SCOPED_TRACE(elsewhere ? "handed elsewhere" : "freed in place");
        ModelContext& context = open();
        std::shared_ptr<void> handed;
        if (elsewhere)
            context.setReleaseElsewhere([&handed](std::shared_ptr<void> records) { handed = std::move(records); });
        auto held = Contact::create(QStringLiteral("held"), ContactKind::Artist, {}, {}, LeadStatus::New);
        context.insert(held);
        LeadComment::create(QStringLiteral("comment"), held);
        auto other = Contact::create(QStringLiteral("other"), ContactKind::Artist, {}, {}, LeadStatus::New);
        context.insert(other);
        context.insert(Beat::create(QStringLiteral("beat"), 120, QStringLiteral("C min"), {}, std::nullopt));
        context.save();
        const std::weak_ptr<Contact> otherLeft = other;
        other.reset();

        container_.reset();
        EXPECT_EQ(otherLeft.expired(), !elsewhere);
        EXPECT_EQ(bool(handed), elsewhere);
        std::thread([records = std::move(handed)]() mutable { records.reset(); }).join();
        EXPECT_TRUE(otherLeft.expired());
        EXPECT_EQ(held->context(), nullptr);
        EXPECT_EQ(held->name(), QStringLiteral("held"));
        ASSERT_EQ(held->comments().size(), 1u);
        EXPECT_EQ(held->comments().front()->text(), QStringLiteral("comment"));

        // The statements were finalized before the file closed: it opens again with every record.
        EXPECT_EQ(open().fetch<Contact>().size(), elsewhere ? 4u : 2u);
        EXPECT_EQ(container_->mainContext().count<Beat>(), elsewhere ? 2 : 1);
    }
}

TEST_F(Store, ChangesAreAnnouncedAndAutosaved)
{
    ModelContext& context = open();
    auto contact = Contact::create(QStringLiteral("a"), ContactKind::Artist, {}, {}, LeadStatus::New);
    context.insert(contact);
    context.save();
    QSignalSpy fieldSpy(&context, &ModelContext::recordChanged);
    QSignalSpy changedSpy(&context, &ModelContext::changed);
    QSignalSpy savedSpy(&context, &ModelContext::saved);
    context.setAutosaveDelay(50);
    context.setAutosaveEnabled(true);
    contact->setName(QStringLiteral("b"));
    contact->setCity(QStringLiteral("Berlin"));
    contact->setCity(QStringLiteral("Berlin")); // the same value is no change
    EXPECT_EQ(fieldSpy.count(), 2);
    EXPECT_EQ(fieldSpy.at(1).at(1).toInt(), static_cast<int>(Contact::f_city));
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedSpy.count() == 1; }, 5000));
    EXPECT_EQ(changedSpy.count(), 1);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(reopenAndFetch<Contact>().at(0)->city(), QStringLiteral("Berlin"));
}

TEST_F(Store, ARecordNeverInsertedLeavesNoTrace)
{
    ModelContext& context = open();
    auto stray = Contact::create(QStringLiteral("stray"), ContactKind::Artist, {}, {}, LeadStatus::New);
    LeadComment::create(QStringLiteral("c"), stray);
    context.save();
    EXPECT_TRUE(reopenAndFetch<Contact>().empty());
    EXPECT_TRUE(container_->mainContext().fetch<LeadComment>().empty());
}

} // namespace
