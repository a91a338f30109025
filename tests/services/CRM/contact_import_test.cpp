/*
 * Runs ContactImport::importRows on a real store and checks the counts it returns, the fields of
 * the contacts it adds and what is left after a failed save. A row is compared with the contacts
 * stored before the import; one that matches is counted as a duplicate, the others become contacts
 * with the common kind, genre and type, and a single save ends the import. Results are read back
 * through the same context, or through a second container where the test must see what reached the
 * disk.
 */
#include "crm_store_support.h"

#include "services/CRM/ContactImport.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The tag is derived from the name, giving "tag-both" for "both", so a test can tell that a
// contact got the values of its own row.
ImportedLeadRow row(const QString& name, const QString& email, const QString& instagram)
{
    ImportedLeadRow r;
    r.name = name;
    r.email = email;
    r.instagram = instagram;
    r.tags = QStringLiteral("tag-") + name;
    r.country = QStringLiteral("DE");
    return r;
}

// Returns all matches rather than the first, so callers can check that there is exactly one or
// none.
std::vector<std::shared_ptr<Contact>> named(ModelContext& context, const QString& name)
{
    return context.fetch<Contact>({[&](const Contact& c) { return c.name() == name; }, {}, {}});
}

const ContactImport::Common artists{ContactKind::Artist, QStringLiteral("  Trap \n"), QStringLiteral("Orrinax")};

} // namespace

TEST(ContactImportTest, DuplicatesAreJudgedAgainstTheContactsStoredWhenTheImportBegan)
{
    struct Case {
        const char* name;
        std::vector<ImportedLeadRow> rows;
        int added;
        int duplicates;
    };
    const Case cases[] = {
        {"a stored producer's e-mail in the artists' import", {row("a", "producer@x.io", "")}, 0, 1},
        {"e-mail in another letter case", {row("a", "ARTIST@X.IO", "")}, 0, 1},
        {"no e-mail, a stored Instagram", {row("a", "", "https://www.instagram.com/known")}, 0, 1},
        {"Instagram in another letter case", {row("a", "", "https://www.instagram.com/KNOWN")}, 0, 1},
        {"an empty e-mail never matches the stored empty ones", {row("a", "", "https://www.instagram.com/new")}, 1, 0},
        {"one new e-mail listed twice adds two", {row("a", "twice@x.io", ""), row("b", "twice@x.io", "")}, 2, 0},
        {"new rows beside duplicates",
         {row("a", "new@x.io", ""), row("b", "artist@x.io", ""), row("c", "", "https://www.instagram.com/known")}, 1, 2},
        {"an empty file", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case; contacts added by one case would otherwise be duplicates,
        // or change the total, in the next.
        test::CRMStore store;
        store.add(QStringLiteral("Stored producer"), ContactKind::Producer, QStringLiteral("producer@x.io"));
        store.add(QStringLiteral("Stored artist"), ContactKind::Artist, QStringLiteral("artist@x.io"),
                  QStringLiteral("https://www.instagram.com/known"));
        // Has an empty e-mail, so a plain comparison of addresses would wrongly take each row
        // without an e-mail for a duplicate of this contact.
        store.add(QStringLiteral("No addresses"));
        // Saved first, so that hasChanges() after the import speaks of the import alone.
        store.context().save();

        const auto result = ContactImport::importRows(store.context(), c.rows, artists);
        EXPECT_EQ(result.added, c.added);
        EXPECT_EQ(result.duplicates, c.duplicates);
        EXPECT_EQ(result.message(), QStringLiteral("Добавлено: %1. Дубликатов пропущено: %2.").arg(c.added).arg(c.duplicates));
        EXPECT_EQ(store.context().fetch<Contact>().size(), 3u + size_t(c.added));
        EXPECT_FALSE(store.context().hasChanges()) << "saved once, at the end";
    }
}

TEST(ContactImportTest, NewContactsCarryTheRowTheCommonGenreAndTypeAndAScoreFromTheirChannels)
{
    test::CRMStore store;
    const std::vector<ImportedLeadRow> rows{row("both", "both@x.io", "https://www.instagram.com/both"),
                                            row("mail", "mail@x.io", ""), row("insta", "", "https://www.instagram.com/insta")};
    ContactImport::importRows(store.context(), rows, {ContactKind::Producer, QStringLiteral("  Trap \n"), QStringLiteral("Orrinax")});

    struct Expected {
        const char* name;
        qint64 score;
    };
    // The channel scores do not simply add up: 45 and 30 would make 75, not 55. The three values
    // fit a base of 20 with 25 more for an e-mail and 10 more for Instagram.
    for (const Expected& e : {Expected{"both", 55}, Expected{"mail", 45}, Expected{"insta", 30}}) {
        SCOPED_TRACE(e.name);
        const auto found = named(store.context(), QString::fromUtf8(e.name));
        // Must stop here when nothing was found, since front() on an empty vector is undefined.
        ASSERT_EQ(found.size(), 1u);
        const Contact& contact = *found.front();
        EXPECT_EQ(contact.leadScore(), e.score);
        // The stored text is written out instead of taken from rawValue(), so a change to what is
        // kept in the database fails here.
        EXPECT_EQ(contact.kindRaw(), QStringLiteral("Продюсер"));
        EXPECT_EQ(contact.genre(), QStringLiteral("Trap"));
        EXPECT_EQ(contact.typeRaw(), QStringLiteral("Orrinax"));
        EXPECT_EQ(contact.statusRaw(), QStringLiteral("New"));
        EXPECT_EQ(contact.tags(), QStringLiteral("tag-") + QString::fromUtf8(e.name));
        EXPECT_EQ(contact.country(), QStringLiteral("DE"));
        EXPECT_EQ(contact.contactChannelsJSON(), QStringLiteral("[]"));
        EXPECT_TRUE(contact.comments().empty());
    }

    // An empty genre stays empty, and "Не определено" is the Type of a list without Types.
    test::CRMStore plain;
    ContactImport::importRows(plain.context(), {row("x", "x@x.io", "")}, {ContactKind::Artist, QString(), QStringLiteral("Не определено")});
    // This store held nothing before, so the first contact fetched is the imported one.
    const auto contact = plain.context().fetch<Contact>().front();
    // A null and an empty QString compare equal, so this holds for either.
    EXPECT_EQ(contact->genre(), QString());
    EXPECT_EQ(contact->typeRaw(), QStringLiteral("Не определено"));
    EXPECT_EQ(contact->kindRaw(), QStringLiteral("Артист"));
}

TEST(ContactImportTest, AFailedSaveTakesTheImportBackSoARetryImportsTheRows)
{
    test::CRMStore store;
    store.add(QStringLiteral("Stored"), ContactKind::Artist, QStringLiteral("stored@x.io"));
    store.context().save();
    // One new row and one duplicate, so a retry that starts from a clean state must report 1 and
    // 1.
    const std::vector<ImportedLeadRow> rows{row("new", "new@x.io", ""), row("dup", "stored@x.io", "")};
    {
        // Held only within this block: the import inside must fail to commit, and the retry after
        // it must be able to.
        test::CRMStore::WriteLock lock(store.path());
        // A try block instead of EXPECT_THROW, because the error's message is examined too.
        try {
            ContactImport::importRows(store.context(), rows, artists);
            FAIL() << "the save cannot commit while another connection holds the lock";
        } catch (const StoreError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
        // If the contact stayed in the context, the retry could take the row for a duplicate and
        // report nothing added, although the import had failed.
        EXPECT_TRUE(named(store.context(), QStringLiteral("new")).empty()) << "the inserted contact was taken back";
        EXPECT_EQ(store.context().fetch<Contact>().size(), 1u);
    }
    const auto retry = ContactImport::importRows(store.context(), rows, artists);
    EXPECT_EQ(retry.added, 1);
    EXPECT_EQ(retry.duplicates, 1);

    // What the retry saved is on disk, once.
    ModelContainer reopened(librarySchema(), store.path());
    // The second container reads the file itself, so it cannot be satisfied by objects the first
    // context still holds in memory.
    EXPECT_EQ(named(reopened.mainContext(), QStringLiteral("new")).size(), 1u);
    EXPECT_EQ(reopened.mainContext().fetch<Contact>().size(), 2u);
}
