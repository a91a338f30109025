#include "services/CRM/ContactDeletion.h"

#include "core/PersistentLibrary.h"
#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "services/RecordBatches.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zd::ContactDeletion {

namespace {

// The contacts to delete among the stored ones, looked through a slice a turn, again from the
// start when contacts were inserted or deleted meanwhile (their positions moved). Empty when
// `wanted` said no or the program is ending.
QCoro::Task<std::optional<std::vector<std::shared_ptr<Record>>>> findDoomed(ModelContext& context, const QSet<QUuid>& ids,
                                                                              ContactKind kind, std::function<bool()> wanted,
                                                                              std::size_t perTurn)
{
    std::vector<std::shared_ptr<Record>> doomed;
    quint64 membership = context.membershipRevision(Contact::entityInfo());
    std::size_t stored = context.forEachBetween<Contact>(0, 0, [](const std::shared_ptr<Contact>&) {});
    for (std::size_t next = 0; next < stored;) {
        if (next > 0) {
            QCoro::Task<bool> turn = FileWork::yieldTurn();
            if (!co_await turn || !wanted())
                co_return std::nullopt;
            if (context.membershipRevision(Contact::entityInfo()) != membership) {
                membership = context.membershipRevision(Contact::entityInfo());
                doomed.clear();
                next = 0;
            }
        }
        const std::size_t end = next + std::min(perTurn, stored - next);
        // Contacts of the other kind stay, whatever ids were asked for.
        stored = context.forEachBetween<Contact>(next, end, [&](std::shared_ptr<Contact> contact) {
            if (contact->kind() == kind && ids.contains(contact->id()))
                doomed.push_back(std::move(contact));
        });
        next = end;
    }
    co_return doomed;
}

} // namespace

QCoro::Task<int> deleteContacts(std::shared_ptr<ModelContainer> container, QSet<QUuid> ids, ContactKind kind,
                                std::function<bool()> wanted, std::size_t perTurn)
{
    ModelContext& context = container->mainContext();
    context.save();
    const PersistentLibrary::BackupCopy copy = PersistentLibrary::backupCopy(snapshotLabel);
    // The store's disk may have stopped answering: the program's end does not wait for the copy.
    QCoro::Task<QString> snapshot = FileWork::runOnUserFiles([copy] {
        PersistentLibrary::snapshot(copy.from, copy.to);
        return copy.to;
    });
    co_await snapshot;
    if (!wanted())
        co_return 0;

    QCoro::Task<std::optional<std::vector<std::shared_ptr<Record>>>> finding =
        findDoomed(context, ids, kind, wanted, std::max<std::size_t>(perTurn, 1));
    std::optional<std::vector<std::shared_ptr<Record>>> doomed = co_await finding;
    if (!doomed)
        co_return 0;
    // A contact made of the other kind since its slice was looked through stays, as it would
    // have had the deletion run in one go after the change.
    QCoro::Task<RecordBatches::Removal> removing = RecordBatches::remove(
        container, std::move(*doomed), [kind](const Record& record) { return static_cast<const Contact&>(record).kind() == kind; },
        wanted);
    const RecordBatches::Removal removal = co_await removing;
    if (removal.failure)
        std::rethrow_exception(removal.failure);
    co_return static_cast<int>(removal.removed);
}

} // namespace zd::ContactDeletion
