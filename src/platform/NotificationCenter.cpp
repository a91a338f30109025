/*
 * Keeps pending and delivered requests in memory, mirrors both in one JSON file and hands each
 * request to the desktop's notification service over D-Bus when its time comes. The constructor
 * loads the file and aims a single-shot timer; on timeout the due requests move to the delivered
 * list, the file is written, the calls go out and the timer is aimed again. Removals from the
 * pending list run that same path first. Whatever changes the pending list has to aim again
 * afterwards, since the timer knows only the earliest request at its last aiming.
 */
#include "platform/NotificationCenter.h"

#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/SessionBus.h"

#include <QCoro/QCoroTimer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace zd {

namespace {

const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Holds a pointer rather than the centre itself, so resetShared() can destroy it and the next
// shared() builds another. References taken from shared() earlier dangle after that.
std::unique_ptr<NotificationCenter>& sharedInstance()
{
    static std::unique_ptr<NotificationCenter> instance;
    return instance;
}

// Wall-clock milliseconds since the epoch, so that a fireTime read back from the file means the
// same moment after a restart.
double currentTime()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

// Resumes the caller on a later turn of the event loop.
QCoro::Task<> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QDBusMessage notificationsCall(const QString& method)
{
    // The service name stands here twice: as the bus name and as the interface name.
    return QDBusMessage::createMethodCall(NotificationCenter::serviceName, notificationsPath,
                                          NotificationCenter::serviceName, method);
}

} // namespace

QString NotificationCenter::defaultFilePath()
{
    return QDir(AppPaths::appDataDir()).filePath(QStringLiteral("PendingNotifications.json"));
}

NotificationCenter& NotificationCenter::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<NotificationCenter>(defaultFilePath());
    return *instance;
}

void NotificationCenter::resetShared()
{
    sharedInstance().reset();
}

NotificationCenter::NotificationCenter(const QString& filePath, QObject* parent)
    : QObject(parent)
    , filePath_(filePath)
{
    timer_.setSingleShot(true);
    // A coarse timer may be off by 5 percent, which is three seconds on the longest wait.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &NotificationCenter::deliverDue);
    if (QFileInfo::exists(filePath_)) {
        try {
            // Broken JSON does not throw here: read() answers it with empty lists, and only
            // failures of the file itself reach the catch.
            NotificationFile file = PendingNotifications::read(FileSystem::readFile(filePath_));
            pending_ = std::move(file.pending);
            delivered_ = std::move(file.delivered);
        } catch (const FileError&) {
            // An unreadable file holds nothing we could show; the next change writes it anew.
        }
    }
    // Requests already overdue get a wait of zero, so they are shown from the event loop and not
    // from inside the constructor; the creator can still connect to delivered() first.
    aim();
}

NotificationCenter::~NotificationCenter() = default;

QCoro::Task<std::vector<NotificationRequest>> NotificationCenter::pendingRequests()
{
    // Copied before the suspension: the answer is the list as it was at the call, whatever is
    // added or removed meanwhile.
    std::vector<NotificationRequest> snapshot = pending_;
    co_await nextTurn();
    co_return snapshot;
}

QCoro::Task<> NotificationCenter::add(QString identifier, QString title, QString body, double intervalSeconds)
{
    // The change is made now and answered later, as the system's centre does: a removal that comes
    // after this call always sees the request.
    std::optional<NotificationError> refusal;
    if (!std::isfinite(intervalSeconds) || intervalSeconds <= 0) {
        refusal.emplace(QStringLiteral("Недопустимый интервал уведомления"));
    } else {
        // Works on a copy that replaces pending_ only after the write succeeded, so a refused add
        // leaves memory and timer as they were.
        std::vector<NotificationRequest> changed = pending_;
        std::erase_if(changed, [&](const NotificationRequest& kept) { return kept.identifier == identifier; });
        // A replaced request moves to the end of the list. With the clock at 1,000,000 ms and an
        // interval of 90 s, fireTime is 1,090,000.
        changed.push_back({ identifier, title, body, currentTime() + intervalSeconds * 1000.0 });
        try {
            FileSystem::makePath(QFileInfo(filePath_).absolutePath());
            FileSystem::writeFileAtomically(filePath_, PendingNotifications::write({ changed, delivered_ }));
            pending_ = std::move(changed);
            // The write carried delivered_ too, so it also made up for an earlier failed one.
            unsaved_ = false;
            aim();
        } catch (const FileError& error) {
            // Kept and thrown after the wait below, because co_await is not allowed inside a catch
            // block.
            refusal.emplace(error.message());
        }
    }
    co_await nextTurn();
    if (refusal)
        throw *refusal;
}

QCoro::Task<bool> NotificationCenter::requestAuthorization()
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        co_await nextTurn();
        co_return false;
    }
    co_return co_await SessionBus::offers(serviceName);
}

bool NotificationCenter::wasDelivered(const QString& identifier) const
{
    return std::any_of(delivered_.begin(), delivered_.end(),
                       [&identifier](const NotificationRequest& request) { return request.identifier == identifier; });
}

void NotificationCenter::removePending(const QStringList& identifiers)
{
    // A request whose time has come counts as shown, as with a centre that never lags behind its
    // clock: a start without a session, or a timer not yet run, must not drop it unseen.
    deliverDue();
    const auto removed = std::erase_if(pending_, [&](const NotificationRequest& request) {
        return identifiers.contains(request.identifier);
    });
    // With nothing removed the file is still written if the last write failed.
    if (removed == 0 && !unsaved_)
        return;
    persist();
    aim();
}

void NotificationCenter::removeAllPending()
{
    deliverDue();
    if (pending_.empty() && !unsaved_)
        return;
    pending_.clear();
    persist();
    aim();
}

void NotificationCenter::removeDelivered(const QStringList& identifiers)
{
    const auto removed = std::erase_if(delivered_, [&](const NotificationRequest& request) {
        return identifiers.contains(request.identifier);
    });
    if (removed == 0 && !unsaved_)
        return;
    // No aim() needed: the timer depends on the pending list alone.
    persist();
}

// Writes what memory already holds, the reverse of add(), and lets no FileError out. Both lists go
// in one atomic write, so a request moving between them is never lost halfway in the file.
void NotificationCenter::persist()
{
    try {
        FileSystem::makePath(QFileInfo(filePath_).absolutePath());
        FileSystem::writeFileAtomically(filePath_, PendingNotifications::write({ pending_, delivered_ }));
        unsaved_ = false;
    } catch (const FileError&) {
        // The requests in memory are the ones that fire; the file follows at the next change.
        unsaved_ = true;
    }
}

void NotificationCenter::aim()
{
    if (pending_.empty()) {
        timer_.stop();
        return;
    }
    const auto earliest = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
        return a.fireTime < b.fireTime;
    });
    // Rounded up so the timer does not wake a fraction of a millisecond early, and clamped before
    // the cast so a far fireTime fits an int. A request 150,000 ms away takes waits of 60,000,
    // 60,000 and 30,000; the first two wake-ups find nothing due and aim again.
    const double wait = std::clamp(std::ceil(earliest->fireTime - currentTime()), 0.0, double(longestWaitMs));
    timer_.start(static_cast<int>(wait));
}

std::vector<NotificationRequest> NotificationCenter::takeDue()
{
    // One reading of the clock for the whole list, so that all requests are judged against the
    // same moment.
    const double now = currentTime();
    std::vector<NotificationRequest> due;
    std::vector<NotificationRequest> later;
    for (NotificationRequest& request : pending_)
        (request.fireTime <= now ? due : later).push_back(std::move(request));
    pending_ = std::move(later);
    // Stable, so requests with equal times keep the order they were added in.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.fireTime < b.fireTime; });
    for (const NotificationRequest& request : due) {
        // delivered_ holds one entry per identifier: an identifier shown again drops its older
        // entry and goes to the end.
        std::erase_if(delivered_, [&](const NotificationRequest& shown) { return shown.identifier == request.identifier; });
        delivered_.push_back(request);
    }
    return due;
}

void NotificationCenter::deliverDue()
{
    std::vector<NotificationRequest> due = takeDue();
    if (!due.empty()) {
        // Moved in the file before they are shown, so that none is shown twice.
        persist();
        deliver(std::move(due));
    }
    // Needed even when nothing was due: the timer is single-shot and a capped wait ends before its
    // request's time.
    aim();
}

void NotificationCenter::deliver(std::vector<NotificationRequest> requests)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The service says whether it reads the body as markup; notes are free text, so then they are
    // escaped. The watcher belongs to the centre: a centre that goes shows nothing more.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities"))), this);
    // Asked once per batch. An error reply counts as no markup, and the requests are still sent,
    // with their bodies unescaped.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, requests = std::move(requests)] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *watcher;
        const bool markup = !capabilities.isError() && capabilities.value().contains(QStringLiteral("body-markup"));
        for (const NotificationRequest& request : requests)
            notify(request, markup);
    });
}

void NotificationCenter::notify(const NotificationRequest& request, bool markup)
{
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("sound-name"), soundName } };
    // Order and types are fixed by the Notify method, hence the explicit uint and int. Zero
    // replaces no earlier notification, the empty string names no icon, the empty list offers no
    // actions, and -1 leaves the display time to the service.
    call << applicationName << uint(0) << QString() << request.title
         << (markup ? request.body.toHtmlEscaped() : request.body) << QStringList() << hints << int(-1);
    // The reply is not looked at: the signal below means sent, not confirmed as shown.
    QDBusConnection::sessionBus().asyncCall(call);
    Q_EMIT delivered(request);
}

} // namespace zd
