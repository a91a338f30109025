/*
 * Gives workspace tests a reference document and a throwaway store to apply it to. A test decodes
 * the document into the store's context, may call reopen() to read everything back from the file,
 * and compares a new capture with the original bytes.
 */
#pragma once

// A workspace document in canonical form that covers every member, optional ones present and
// absent, fractions of a millisecond, texts that need escaping, raw texts that match no case and
// ids in sorted order, so that applying it and capturing again must give the same bytes.

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>

namespace zd::test {

// Compared byte for byte, so an edit must keep the form: members in alphabetical order, no spaces
// between them, lists sorted by id, whole numbers without a decimal point. The fractions are
// multiples of 1/8, such as 1700000000123.25, which a double holds exactly. Tests also count on
// two contacts, tasks, credits, comments and links.
inline const QByteArray workspaceFixture = QByteArrayLiteral(
    R"json({"contacts":[)json"
    R"json({"city":"Москва","comments":[{"createdAt":1700000000123.25,"editedAt":1700000100000,"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","text":"Первый звонок"},{"createdAt":1700000200000.125,"id":"9C5B94B1-35AD-49BB-B118-8E8FC24ABF80","text":"Без правок 😀"}],"contactChannelsJSON":"[{\"kind\":\"telegram\",\"value\":\"@mc_example\"}]","country":"Россия","createdAt":1699999999999.5,"email":"mc@example.com","genre":"Trap","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","instagram":"@mc.example","kindRaw":"Исполнитель","lastContact":1700000000000,"leadScore":87,"name":"MC Пример","notes":"Любит \"тёмные\" биты\nзвонить после 18:00\t\\ok\u0001","realName":"Иван Петров","statusRaw":"Follow up","tags":"vip, trap","typeRaw":"Рэпер"},)json"
    R"json({"city":"","comments":[],"contactChannelsJSON":"[]","country":"","createdAt":0,"email":"","genre":"","id":"F1E2D3C4-B5A6-4978-8695-A4B3C2D1E0F9","instagram":"","kindRaw":"Продюсер","leadScore":-5,"name":"Producer X","notes":"","realName":"","statusRaw":"Статус, которого нет","tags":"","typeRaw":"Не определено"}],)json"
    R"json("credits":[)json"
    R"json({"artist":"MC Пример","artworkURL":"https://img.example/cover.jpg","createdAt":1690000000000,"id":"5D8E7B9A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","links":[{"createdAt":1690000000001,"id":"2A3B4C5D-6E7F-4081-9293-A4B5C6D7E8F9","title":"Spotify","url":"https://open.example/track/1"},{"createdAt":1690000000002.5,"id":"8B9C0D1E-2F3A-4B5C-8D7E-8F9A0B1C2D3E","title":"Ссылка","url":"не адрес"}],"notes":"Сведение и мастеринг","releaseDate":1695000000000.5,"role":"","trackTitle":"Night Drive"},)json"
    R"json({"artist":"","artworkURL":"","createdAt":1691000000000,"id":"E4D3C2B1-A0F9-4E8D-9C7B-6A5F4E3D2C1B","links":[],"notes":"","role":"Producer","trackTitle":"Без ссылок"}],)json"
    R"json("schemaVersion":2,)json"
    R"json("tasks":[)json"
    R"json({"contactID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","dueDate":1700500000000,"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","isCompleted":false,"isRecurring":true,"notes":"Сведение","priority":3,"reminderMinutes":30,"title":"Отправить биты"},)json"
    R"json({"contactID":"","dueDate":1700600000000.75,"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","isCompleted":true,"isRecurring":false,"notes":"","priority":1,"reminderMinutes":-1,"title":"Продлить домен"}]})json");

// The id of the fixture's first contact, which its first task also names as contactID; all three
// must change together.
inline constexpr const char* fixtureContactId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// A store file of its own in a temporary folder, reopened on demand as a restart would.
class TemporaryStore {
public:
    TemporaryStore() { reopen(); }

    // The reference lasts only until the next reopen(), which destroys the context with its
    // container.
    ModelContext& context() { return container_->mainContext(); }
    ModelContainer& container() { return *container_; }
    QString path() const { return dir_.filePath(QStringLiteral("Library.store")); }

    ModelContext& reopen()
    {
        // The old container goes first. Assigning the new one directly would open the file a
        // second time while the old container still had it.
        container_.reset();
        container_ = std::make_unique<ModelContainer>(librarySchema(), path());
        // With autosave off, a change stays pending until a test or the code under test saves it,
        // which the rollback test relies on.
        container_->mainContext().setAutosaveEnabled(false);
        return container_->mainContext();
    }

private:
    // Declared before the container so that it is destroyed after it: the store is closed before
    // its folder is removed.
    QTemporaryDir dir_;
    std::unique_ptr<ModelContainer> container_;
};

} // namespace zd::test
