/*
 * Keeps the last agreement with the server as a few named values in the account's store. Reading
 * turns them back into a state, or into none when the version or digest does not hold up; staging
 * queues the whole set for the context's next save. The baseline value picks the form: bytes there
 * are hashed on reading, an empty one leads to the stored digest. The note about kept copies goes
 * through the same store under its own key.
 */
#include "services/Cloud/SyncState.h"

#include "services/Cloud/CopyName.h"
#include "store/ModelContext.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

namespace zd {

namespace {

const std::string versionKey = "sync.version";
const std::string baselineKey = "sync.baseline";   // an earlier build's agreed workspace, whole
const std::string digestKey = "sync.digest";
const std::string accountKey = "sync.account";
const std::string revisionKey = "sync.revision";
const std::string keptCopyKey = "sync.keptCopy";

QString text(const std::optional<QByteArray>& value)
{
    return value ? QString::fromUtf8(*value) : QString();
}

} // namespace

QByteArray SyncState::digestOf(const QByteArray& canonical)
{
    return QCryptographicHash::hash(canonical, QCryptographicHash::Sha256);
}

std::optional<SyncState> SyncState::read(ModelContext& context)
{
    const std::optional<QByteArray> version = context.storeValue(versionKey);
    if (!version)
        return std::nullopt;
    bool number = false;
    // Text such as "12x", or a number too big for 64 bits, clears the flag and so counts as no
    // agreement.
    const qint64 agreed = version->toLongLong(&number);
    if (!number || agreed < 0)
        return std::nullopt;
    SyncState state { agreed, {}, text(context.storeValue(accountKey)), {} };
    // A whole workspace there was written by an earlier build after anything this build wrote
    // (this build leaves it empty): the digest and the name beside it describe an older agreement.
    if (const std::optional<QByteArray> baseline = context.storeValue(baselineKey); baseline && !baseline->isEmpty()) {
        state.digest = digestOf(*baseline);
        return state;
    }
    const std::optional<QByteArray> digest = context.storeValue(digestKey);
    if (!digest || digest->size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256))
        return std::nullopt;
    state.digest = *digest;
    // A name that CopyName does not accept for this version is dropped, while the agreement itself
    // still stands.
    state.revision = CopyName::of(agreed, text(context.storeValue(revisionKey))).value_or(QString());
    return state;
}

void SyncState::stage(ModelContext& context) const
{
    context.stageStoreValue(versionKey, QByteArray::number(version));
    // Must be emptied, not left alone: read() prefers a non-empty baseline and would ignore the
    // digest staged next.
    context.stageStoreValue(baselineKey, QByteArray());
    context.stageStoreValue(digestKey, digest);
    context.stageStoreValue(accountKey, account.toUtf8());
    context.stageStoreValue(revisionKey, revision.toUtf8());
}

QString KeptCopyNote::read(ModelContext& context)
{
    return text(context.storeValue(keptCopyKey));
}

void KeptCopyNote::stage(ModelContext& context, const QString& note)
{
    context.stageStoreValue(keptCopyKey, note.toUtf8());
}

QString KeptCopyNote::adding(const QString& note, const QString& line)
{
    QStringList lines = note.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines << line;
    // With four lines and a limit of three, mid(1) drops the oldest; with two, the difference is
    // -1 and is raised to 0.
    return lines.mid(std::max<qsizetype>(0, lines.size() - keptLines)).join(QLatin1Char('\n'));
}

} // namespace zd
