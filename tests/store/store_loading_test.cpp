// A store loaded a piece at a time (ModelContext::beginLoading) ends as a store loaded whole does,
// whatever the program does between the pieces.

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoredRows.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace zd;

namespace {

// With pieces of 7, the 40 contacts come as five full pieces and a short one of 5, so a callback
// run after an early piece still finds part of the type unread.
constexpr int kContacts = 40;
constexpr std::size_t kPiece = 7;

// What a store holds, record by record, as text: every field's value and every owner, so that two
// loads of one file compare whole.
using Picture = std::map<std::string, QStringList>;

// Visits whichever alternative the value holds. An absent value reads as "-", so it stays distinct
// from an empty text, and a null Decimal pointer reads as "0".
QString describeValue(const Value& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return QStringLiteral("-");
            else if constexpr (std::is_same_v<V, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<V, QString>)
                return v;
            else if constexpr (std::is_same_v<V, QUuid>)
                return uuidText(v);
            else if constexpr (std::is_same_v<V, Timestamp>)
                return QString::number(v.msSince1970, 'f', 4);
            else if constexpr (std::is_same_v<V, std::shared_ptr<const Decimal>>)
                return v ? decimalToText(*v) : QStringLiteral("0");
            else if constexpr (std::is_same_v<V, std::weak_ptr<Record>>)
                return QStringLiteral("link");
            else
                return QString::number(v);
        },
        value);
}

// Fields go in by their index and lists after them, joined into one line. Owners and children
// appear by id alone: describing them in full would go round in circles, since an owner lists its
// children and they point back to it.
QString describeRecord(const Record& record)
{
    const EntityInfo& entity = record.entity();
    QStringList parts;
    for (std::size_t f = 0; f < entity.fields.size(); ++f) {
        const FieldSpec& field = entity.fields[f];
        if (field.kind == FieldKind::ToOne) {
            const auto owner = record.owner(static_cast<int>(f));
            parts << QString::fromStdString(field.name) + u'=' + (owner ? describeValue(owner->value(owner->entity().fieldIndex("id"))) : QStringLiteral("-"));
        } else {
            parts << describeValue(record.value(static_cast<int>(f)));
        }
    }
    // Children keep the order of the list, so two loads that give an owner the same children in
    // another order do not compare equal.
    for (std::size_t r = 0; r < entity.toMany.size(); ++r) {
        QStringList children;
        for (const auto& child : record.children(static_cast<int>(r)))
            children << describeValue(child->value(child->entity().fieldIndex("id")));
        parts << QString::fromStdString(entity.toMany[r].name) + u'[' + children.join(u',') + u']';
    }
    return parts.join(u'|');
}

Picture picture(ModelContext& context)
{
    Picture out;
    for (const EntityInfo* entity : librarySchema().entities()) {
        // Indexing the map adds the type's name even when it has no records, so an empty type
        // still counts in the comparison.
        auto& records = out[entity->name];
        for (const auto& record : context.fetchAll(*entity))
            records << describeRecord(*record);
    }
    return out;
}

QStringList contactNames(ModelContext& context)
{
    QStringList names;
    for (const auto& contact : context.fetch<Contact>())
        names << contact->name();
    return names;
}

// Keeps one store open at a time for the test body, beside a closed copy of the original file and
// the picture of it loaded whole.
class StoreLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Contacts with comments, beats with licences and links, and links owned by credits, a
        // type that comes after its links in the schema.
        ModelContext& context = open();
        for (int i = 0; i < kContacts; ++i) {
            auto contact = Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New);
            context.insert(contact);
            // 0, 1 or 2 comments by turns: contacts 0 to 38 make 13 rounds of three, and contact
            // 39 gets none, so there are 39 comments on 26 contacts.
            for (int c = 0; c < i % 3; ++c)
                LeadComment::create(QStringLiteral("Комментарий %1.%2").arg(i).arg(c), contact);
        }
        // Nine beats and nine credits take two pieces each (7 and 2). Their 18 links take three
        // (7, 7 and 4), so links too can be caught half loaded.
        for (int i = 0; i < 9; ++i) {
            auto beat = Beat::create(QStringLiteral("Бит %1").arg(i), 140, QStringLiteral("Am"), QStringLiteral("Trap"), std::nullopt);
            context.insert(beat);
            BeatLicense::create(QStringLiteral("MP3"), Decimal("29.99"), beat, false);
            beat->appendLink(AssetLink::create(QStringLiteral("Клип"), QStringLiteral("https://example.com/%1").arg(i)));
            auto credit = Credit::create(QStringLiteral("Трек %1").arg(i));
            context.insert(credit);
            credit->appendLink(AssetLink::create(QStringLiteral("Релиз"), QStringLiteral("https://example.com/r%1").arg(i)));
        }
        context.save();
        // The picture comes from a reopened store, not from the context that made the records, so
        // it shows what the file gives back.
        whole_ = picture(open());
        // The container must close before the copy: saves may still sit in the write-ahead log,
        // and only the main file is copied.
        container_.reset();
        ASSERT_TRUE(QFile::copy(path(), dir_.filePath(QStringLiteral("Original.store"))));
    }

    QString path() const { return dir_.filePath(QStringLiteral("Test.store")); }

    // The store as SetUp made it, opened anew.
    ModelContext& reopenOriginal()
    {
        // The order matters: the store lets go of the file first, and the old file is removed
        // because QFile::copy does not overwrite an existing one.
        container_.reset();
        QFile::remove(path());
        EXPECT_TRUE(QFile::copy(dir_.filePath(QStringLiteral("Original.store")), path()));
        return open();
    }

    ModelContext& open()
    {
        // Replacing the container destroys the previous one, so a context reference from an
        // earlier call must not be used after this.
        container_ = std::make_unique<ModelContainer>(librarySchema(), path());
        // With autosave off, the file changes only where a test calls save().
        container_->mainContext().setAutosaveEnabled(false);
        return container_->mainContext();
    }

    // Loads the store a piece at a time, calling `between(type, piece)` after each piece made.
    void loadInPieces(ModelContext& context, const std::function<void(const EntityInfo&, int)>& between = {})
    {
        StoredRowReader reader(context.beginLoading());
        for (std::size_t t = 0; t < reader.plan().types.size(); ++t) {
            const EntityInfo& entity = *reader.plan().types[t].entity;
            // Reading resumes after the last key taken, and the position starts again from 0 for
            // the next type.
            qint64 after = 0;
            for (int piece = 0;; ++piece) {
                StoredRows rows = reader.read(t, after, kPiece);
                // Taken before the rows are moved away. A piece shorter than kPiece is the last; a
                // type of exactly 14 records would need a third, empty read to learn that it has
                // ended.
                const bool last = rows.size() < kPiece;
                // An empty piece has no last key to read.
                if (!rows.empty())
                    after = rows.keys.back();
                // A refused piece means that the type was loaded whole in the meantime, so its
                // remaining pieces are not read and endRows is not called.
                if (!context.adopt(std::move(rows)))
                    break;
                if (last) {
                    context.endRows(entity);
                    break;
                }
                // Not reached after the last piece: for the 40 contacts the callback gets pieces 0
                // to 4 at most.
                if (between)
                    between(entity, piece);
            }
        }
        // Owners are linked in a second pass, once the records of all types are made, because an
        // owner's type may come after the type it owns. Small steps of 3 are repeated until
        // nothing is left.
        for (const auto& type : reader.plan().types) {
            while (context.linkOwners(*type.entity, 3) > 0) { }
        }
    }

    QTemporaryDir dir_;
    std::unique_ptr<ModelContainer> container_;
    Picture whole_;
};

TEST_F(StoreLoading, PiecesMakeTheSameRecordsLinksAndListsAsAWholeLoad)
{
    ModelContext& context = open();
    loadInPieces(context);
    // Checked before the picture is taken: a fetch loads the rest of a type by itself and would
    // hide one left unfinished.
    for (const EntityInfo* entity : librarySchema().entities())
        EXPECT_FALSE(context.isLoading(*entity)) << entity->name;
    EXPECT_EQ(picture(context), whole_);
}

// Between two pieces of contacts, the program uses the store; what it sees and leaves is what it
// would see and leave in a store loaded whole.
TEST_F(StoreLoading, WhatHappensBetweenPiecesMeetsTheWholeTypeAndEndsAsInAWholeLoad)
{
    struct Case {
        const char* name;
        std::function<void(ModelContext&)> act;
        std::function<QStringList(QStringList)> expected;  // the contacts' names after, from before
    };
    const std::vector<Case> cases = {
        { "a fetch", [](ModelContext& c) { EXPECT_EQ(c.fetch<Contact>().size(), std::size_t(kContacts)); },
          [](QStringList names) { return names; } },
        { "an insert, saved",
          [](ModelContext& c) {
              c.insert(Contact::create(QStringLiteral("Новый"), ContactKind::Artist, {}, {}, LeadStatus::New));
              c.save();
          },
          [](QStringList names) { return names << QStringLiteral("Новый"); } },
        { "an edit of a contact read, saved",
          [](ModelContext& c) {
              c.fetch<Contact>().front()->setName(QStringLiteral("Переименован"));
              c.save();
          },
          [](QStringList names) {
              names[0] = QStringLiteral("Переименован");
              return names;
          } },
        { "a deletion of the last contact, saved",
          [](ModelContext& c) {
              // The last contact belongs to the sixth piece, which has not been read when this
              // runs.
              c.remove(c.fetch<Contact>().back());
              c.save();
          },
          [](QStringList names) {
              names.removeLast();
              return names;
          } },
        { "another device's copy taken: every contact replaced, saved",
          [](ModelContext& c) {
              // None of the old contacts may return with the pieces that were still to come.
              for (const auto& contact : c.fetch<Contact>())
                  c.remove(contact);
              c.insert(Contact::create(QStringLiteral("С сервера"), ContactKind::Artist, {}, {}, LeadStatus::New));
              c.save();
          },
          [](QStringList) { return QStringList { QStringLiteral("С сервера") }; } },
        { "a rollback of an unsaved edit",
          [](ModelContext& c) {
              c.fetch<Contact>().front()->setName(QStringLiteral("Отменено"));
              c.rollback();
          },
          [](QStringList names) { return names; } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ModelContext& context = reopenOriginal();
        // The names are read through a second container, closed again before loading starts.
        // Fetching them through `context` would load the contacts whole and leave no pieces to act
        // between.
        const QStringList before = [&] {
            ModelContainer other(librarySchema(), path());
            return contactNames(other.mainContext());
        }();
        bool acted = false;
        loadInPieces(context, [&](const EntityInfo& entity, int piece) {
            // Pieces count from 0, so 14 contacts are made and 26 are still to come.
            if (&entity == &Contact::entityInfo() && piece == 1) {
                test.act(context);
                acted = true;
            }
        });
        // Without this, a case that expects no change would pass even if its action never ran.
        ASSERT_TRUE(acted);
        const QStringList expected = test.expected(before);
        EXPECT_EQ(contactNames(context), expected);
        // Must come after the check in memory, since open() destroys the container that `context`
        // belongs to.
        EXPECT_EQ(contactNames(open()), expected) << "as saved";
    }
}

TEST_F(StoreLoading, APieceReadBeforeItsTypeWasLoadedWholeIsDroppedAndBringsNothingBack)
{
    ModelContext& context = open();
    StoredRowReader reader(context.beginLoading());
    // The reads below name the type by its place in the plan, 0, so that place must be the
    // contacts'.
    ASSERT_EQ(reader.plan().types.front().entity, &Contact::entityInfo());
    StoredRows first = reader.read(0, 0, kPiece);
    // Read ahead while the first piece is not yet adopted; its last key has to be taken before the
    // move below.
    StoredRows second = reader.read(0, first.keys.back(), kPiece);
    ASSERT_TRUE(context.adopt(std::move(first)));

    // A fetch loads the rest at once; a contact of the second piece is deleted and saved.
    auto contacts = context.fetch<Contact>();
    ASSERT_EQ(contacts.size(), std::size_t(kContacts));
    // Index 7 is the eighth contact, the first one in the second piece, whose rows were read while
    // it still existed.
    const QString gone = contacts[kPiece]->name();
    context.remove(contacts[kPiece]);
    context.save();

    EXPECT_FALSE(context.isLoading(Contact::entityInfo()));
    // Adopting these rows now would bring the deleted contact back.
    EXPECT_FALSE(context.adopt(std::move(second)));
    const QStringList names = contactNames(context);
    EXPECT_EQ(names.size(), kContacts - 1);
    EXPECT_FALSE(names.contains(gone));
}

TEST_F(StoreLoading, AnOwnerDeletedWhileItsOwnedRecordsLoadTakesThemAlong)
{
    ModelContext& context = open();
    // Starts at -1 so that a callback that never ran fails the check for 0.
    int commentsLeft = -1;
    loadInPieces(context, [&](const EntityInfo& entity, int piece) {
        // After piece 0, 7 of the 39 comments are made.
        if (&entity != &LeadComment::entityInfo() || piece != 0)
            return;
        // The comments are half made: deleting a contact reaches its list, which loads the rest.
        for (const auto& contact : context.fetch<Contact>()) {
            // Removes the 26 contacts that have comments; the other 14 stay for the last loop to
            // look at.
            if (!contact->comments().empty())
                context.remove(contact);
        }
        context.save();
        commentsLeft = static_cast<int>(context.fetch<LeadComment>().size());
    });
    EXPECT_EQ(commentsLeft, 0);
    ModelContext& reopened = open();
    EXPECT_TRUE(reopened.fetch<LeadComment>().empty()) << "no comment outlived its contact";
    for (const auto& contact : reopened.fetch<Contact>())
        EXPECT_TRUE(contact->comments().empty());
}

TEST_F(StoreLoading, OwnedRecordsLoadedBeforeTheirOwnersFindThemEitherWay)
{
    // Links come before credits in the schema: a link piece made first meets its credit once the
    // credits are made, and a credit's list asked for early loads the links it needs.
    ModelContext& context = open();
    // Limits the question to the first piece of links, when 7 of the 18 are made, and shows
    // afterwards that it was asked at all.
    bool asked = false;
    loadInPieces(context, [&](const EntityInfo& entity, int) {
        if (&entity != &AssetLink::entityInfo() || asked)
            return;
        asked = true;
        for (const auto& credit : context.fetch<Credit>())
            EXPECT_EQ(credit->links().size(), 1u) << credit->trackTitle().toStdString();
    });
    EXPECT_TRUE(asked);
    // Asking early must not leave a link twice in a list, missing or out of order.
    EXPECT_EQ(picture(context), whole_);
}

} // namespace
