#include "ConnectionReactor.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zd::server {

namespace {

// Descriptors kept back from connections for the data folder's files, the log and the relay.
constexpr std::size_t reservedDescriptors = 256;
// A busy client gets this much read per turn, so that one fast body does not hold up the rest.
constexpr std::size_t readPerTurn = 1024 * 1024;
// And this much of its reply sent, so that one fast reader does not hold up the rest.
constexpr std::size_t sendPerTurn = 64 * 1024;
// All replies together get this much sent per round of events; the readers still waiting are sent
// to in the next rounds, in turn. Hundreds of clients that fetch a large file at once would
// otherwise have this thread copy hundreds of megabytes before it next accepts a connection or
// reads a request.
constexpr std::size_t sendPerRound = 1024 * 1024;
// A new reply gets this much sent at once, outside the turns: a small reply (most of them) goes out
// whole without waiting behind the large ones.
constexpr std::size_t sendAtOnce = 16 * 1024;
// What of a head every connection may hold outside the memory budget: more than any client of ours
// sends, with a token and a few fields.
constexpr std::size_t freeHeadBytes = 8 * 1024;
// What a head holds for each of its bytes until its request has been answered: the buffer it is
// read into (which grows by doubling), its copy for the request, and httplib's fields made from it.
constexpr std::size_t headHeldPerByte = 4;
// How many of those furthest behind are looked at, for one to give way, past those whose clients
// wait on this thread; beyond them the furthest behind goes regardless.
constexpr std::size_t judgedAtOnce = 64;
// After running out of descriptors with nothing to close, new connections wait this long.
constexpr auto acceptPause = std::chrono::milliseconds(100);
// What the kernel holds of a reply the client has not taken yet. Left to itself it grows each
// connection's buffer to megabytes: five hundred clients that did not read their replies had the
// workers copy two gigabytes into buffers nobody emptied, and everyone else wait meanwhile.
constexpr int sendBufferBytes = 256 * 1024;

std::size_t connectionBound(std::size_t wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const auto available = static_cast<std::size_t>(limit.rlim_cur);
    return std::max<std::size_t>(std::min(wanted, available > reservedDescriptors * 2 ? available - reservedDescriptors
                                                                                     : available / 2),
                                 1);
}

int checked(int result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return result;
}

bool watch(int epoll, int socket, std::uint32_t events = EPOLLIN, int operation = EPOLL_CTL_ADD)
{
    epoll_event event {};
    event.events = events;
    event.data.fd = socket;
    return ::epoll_ctl(epoll, operation, socket, &event) == 0;
}

void sendContinue(int socket)
{
    static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // A fresh reply to a request whose body has not all come: the socket's buffer has room.
    [[maybe_unused]] const ssize_t sent = ::send(socket, interim.data(), interim.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

Connection::Connection(int socket)
    : socket(socket)
{
}

Connection::~Connection()
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

ConnectionReactor::ConnectionReactor(int listener, const ConnectionLimits& limits, MemoryBudget& budget, BodyBounds bounds,
                                     Serve serve)
    : listener_(listener)
    , limits_(limits)
    , maxConnections_(connectionBound(limits.maxConnections))
    , budget_(budget)
    , bounds_(std::move(bounds))
    , serve_(std::move(serve))
    , epoll_(checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1"))
{
    try {
        wake_ = checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd");
        checked(watch(epoll_, wake_) ? 0 : -1, "epoll_ctl");
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
        checked(watch(epoll_, listener_) ? 0 : -1, "epoll_ctl");
    } catch (...) {
        if (wake_ >= 0)
            ::close(wake_);
        ::close(epoll_);
        throw;
    }
}

ConnectionReactor::~ConnectionReactor()
{
    held_.clear();
    ::close(wake_);
    ::close(epoll_);
}

bool ConnectionReactor::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

void ConnectionReactor::stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void ConnectionReactor::finish(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(mutex_);
    if (stopped_)
        return; // the connection closes as it goes
    finished_.push_back(std::move(connection));
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void ConnectionReactor::run()
{
    std::array<epoll_event, 256> events {};
    std::vector<int> writable;
    while (!stopped()) {
        const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMilliseconds());
        if (ready < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "epoll_wait");
        // New connections and requests first: what is sent waits for them, never the other way.
        writable.clear();
        for (int i = 0; i < ready; ++i) {
            const int socket = events[static_cast<std::size_t>(i)].data.fd;
            if (socket == wake_)
                takeFinished();
            else if (socket == listener_)
                acceptAll();
            else if (const auto found = held_.find(socket); found == held_.end())
                continue;
            else if (found->second->phase == Connection::Phase::Sending)
                writable.push_back(socket); // after every read of this round
            else
                read(socket);
        }
        for (const int socket : writable) {
            const auto found = held_.find(socket); // a connection may have given way meanwhile
            if (found != held_.end() && found->second->phase == Connection::Phase::Sending && !found->second->queuedToSend) {
                found->second->queuedToSend = true;
                sendQueue_.push_back(socket);
            }
        }
        sendInTurn();
        expire();
    }
    held_.clear();
    deadlines_.clear();
    standings_.clear();
    bodies_.clear();
    readers_.clear();
}

int ConnectionReactor::waitMilliseconds() const
{
    std::optional<Clock::time_point> next = acceptResumes_;
    if (!deadlines_.empty())
        next = next ? std::min(*next, deadlines_.begin()->first) : deadlines_.begin()->first;
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void ConnectionReactor::acceptAll()
{
    for (int i = 0; i < 256; ++i) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (evictFurthestBehind())
                    continue;
                pauseAccepting();
            }
            return;
        }
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
        auto connection = std::make_unique<Connection>(socket);
        if (held_.size() + withWorkers_ >= maxConnections_ && !evictFurthestBehind())
            continue; // every connection is with a worker: the newcomer is closed
        add(std::move(connection));
    }
}

// Until the pause is over the listening socket is not watched; it would read as ready all along.
void ConnectionReactor::pauseAccepting()
{
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
    acceptResumes_ = Clock::now() + acceptPause;
}

// The one furthest behind its pace goes, one draining a refusal first; a body that keeps its pace
// never goes for a connection that has yet to send its head, however far ahead heads are.
bool ConnectionReactor::evictFurthestBehind()
{
    stall("giving-way");
    const auto now = Clock::now();
    std::optional<Connection::Standing> chosen = firstToGiveWay(standings_, false, now);
    for (const auto& other : { firstToGiveWay(readers_, false, now), firstToGiveWay(bodies_, true, now) }) {
        if (other && (!chosen || *other < *chosen))
            chosen = other;
    }
    if (!chosen)
        return false;
    close(std::get<2>(*chosen));
    return true;
}

// The first of `standings` whose client is behind by its own doing (only those behind their pace
// when `onlyBehind`). One draining after its refusal has had its answer sent and always goes.
std::optional<Connection::Standing> ConnectionReactor::firstToGiveWay(const std::set<Connection::Standing>& standings,
                                                                      bool onlyBehind, Clock::time_point now) const
{
    std::size_t judged = 0;
    for (const Connection::Standing& standing : standings) {
        const auto& [rank, credited, socket] = standing;
        if (onlyBehind && credited >= now)
            break;
        if (rank == 0 || !waitsOnThisThread(*held_.at(socket)))
            return standing;
        if (++judged == judgedAtOnce)
            return *standings.begin();
    }
    return std::nullopt;
}

// A body that gives way to another's memory is refused, so that its client reads why and may send
// it again; it fell behind its pace, so what is left of it is drained only briefly. A reply that
// gives way ends where it is.
void ConnectionReactor::giveWay(int socket)
{
    Connection& connection = *held_.at(socket);
    if (connection.phase != Connection::Phase::Body) {
        close(socket);
        return;
    }
    const Next next = refuse(connection, 503);
    connection.drainUntil = {};
    apply(socket, next);
}

void ConnectionReactor::stall(std::string_view moment) const
{
    if (limits_.testStall)
        limits_.testStall(moment);
}

void ConnectionReactor::add(std::unique_ptr<Connection> connection)
{
    const int socket = connection->socket;
    const bool sending = connection->phase == Connection::Phase::Sending;
    // Out of kernel memory for one more watch: the connection closes as it goes.
    if (!watch(epoll_, socket, sending ? EPOLLOUT : EPOLLIN))
        return;
    Connection& added = *connection;
    held_.emplace(socket, std::move(connection));
    enter(added, added.phase);
    // A pipelined request may have come whole with the one before.
    apply(socket, sending ? sendReply(added, sendAtOnce) : added.phase == Connection::Phase::Idle ? advance(added) : Next::Wait);
}

void ConnectionReactor::takeFinished()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(wake_, &count, sizeof count);
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
    }
    for (auto& connection : finished) {
        --withWorkers_;
        if (connection->phase == Connection::Phase::Closing)
            continue;
        if (connection->phase == Connection::Phase::Sending && !reserveReply(*connection)) {
            // No room for the reply: it goes, and a worker answers the request with 503 instead.
            connection->reply = {};
            connection->request.refusal = 503;
            ++withWorkers_;
            serve_(std::move(connection));
            continue;
        }
        add(std::move(connection));
    }
}

// A reply takes its share of the budget before it is sent: what it holds itself, and a text it
// shares with other replies once for them all. When the budget, or its owner's part of it, has no
// room, bodies and replies behind their pace give way, the furthest behind first.
bool ConnectionReactor::reserveReply(Connection& connection)
{
    // A refusal is small and always goes; the tests' own replies count for nobody.
    if (connection.request.refusal != 0 || connection.replyUncounted)
        return true;
    const std::string& owner = connection.replyOwner;
    const std::size_t held = connection.reply.heldBytes();
    if (!makeRoomForReply(owner, [&] { return connection.replyHold.growTo(budget_, owner, held); }))
        return false;
    bool room = true;
    connection.reply.forEachProvider([&](const httplib::ContentProvider& provider) {
        const auto* content = provider.target<SharedContent>();
        if (!room || !content || content->shared->hold.bytes() != 0)
            return;
        const SharedText& shared = *content->shared;
        room = makeRoomForReply(shared.owner, [&] { return shared.hold.growTo(budget_, shared.owner, shared.text.size()); });
    });
    if (!room)
        connection.replyHold.reset();
    return room;
}

template <class Take>
bool ConnectionReactor::makeRoomForReply(const std::string& owner, Take take)
{
    for (;;) {
        const MemoryBudget::Shortage shortage = take();
        if (shortage == MemoryBudget::Shortage::None)
            return true;
        const std::optional<int> lagging = laggingToMakeRoom(owner, shortage, -1);
        if (!lagging)
            return false;
        giveWay(*lagging);
    }
}

// The replies whose sockets have room, in the order they got it, up to this round's share. One
// that still has room after its turn is reported again, and queued behind the others.
void ConnectionReactor::sendInTurn()
{
    sentThisRound_ = 0;
    while (!sendQueue_.empty() && sentThisRound_ < sendPerRound) {
        const int socket = sendQueue_.front();
        sendQueue_.pop_front();
        const auto found = held_.find(socket);
        if (found == held_.end() || found->second->phase != Connection::Phase::Sending)
            continue; // closed meanwhile
        found->second->queuedToSend = false;
        apply(socket, sendReply(*found->second, sendPerTurn));
    }
}

ConnectionReactor::Next ConnectionReactor::sendReply(Connection& connection, std::size_t turn)
{
    const std::size_t before = connection.reply.sent();
    const OutgoingReply::Progress progress = connection.reply.sendTo(connection.socket, turn);
    sentThisRound_ += connection.reply.sent() - before;
    switch (progress) {
    case OutgoingReply::Progress::Failed:
        return Next::Close;
    case OutgoingReply::Progress::Done:
        return afterReply(connection);
    case OutgoingReply::Progress::Waiting:
        break;
    }
    if (connection.reply.sent() != before)
        connection.lastByte = Clock::now();
    updateDeadline(connection);
    updateStanding(connection);
    return Next::Wait;
}

// The reply has gone whole: the connection waits for its next request, drains what is still
// coming of a refused one, or ends.
ConnectionReactor::Next ConnectionReactor::afterReply(Connection& connection)
{
    connection.reply = {};
    connection.replyHold.reset();
    connection.replyOwner.clear();
    connection.replyUncounted = false;
    const Connection::Phase next = connection.afterReply;
    const bool drained = next == Connection::Phase::Lingering && connection.drainBytes == 0;
    if (next == Connection::Phase::Closing || drained || !watch(epoll_, connection.socket, EPOLLIN, EPOLL_CTL_MOD))
        return Next::Close;
    if (next == Connection::Phase::Lingering) {
        // The client may still be sending what was refused; it gets the refusal and then an end.
        ::shutdown(connection.socket, SHUT_WR);
        connection.input.clear();
        connection.drainUntil = std::max(connection.drainUntil, Clock::now() + limits_.lingerTime);
    }
    enter(connection, next);
    return next == Connection::Phase::Idle ? advance(connection) : Next::Wait;
}

// A client that reads slowly takes bytes without the socket ever having room for more at the
// moment: the kernel says it may be written to again only once a third of its buffer is free, which
// at 32 KiB a second takes longer than the silence. What the client has taken is what went to the
// socket less what still waits in it.
bool ConnectionReactor::tookMoreOfItsReply(Connection& connection)
{
    int waiting = 0;
    if (::ioctl(connection.socket, SIOCOUTQ, &waiting) != 0 || waiting < 0)
        return false;
    if (waiting == 0)
        return true; // it has taken all it was sent: the wait is this thread's, not the client's
    const std::size_t taken = connection.reply.sent() - std::min<std::size_t>(connection.reply.sent(), static_cast<std::size_t>(waiting));
    const bool more = taken > connection.taken;
    connection.taken = taken;
    return more;
}

void ConnectionReactor::read(int socket)
{
    Connection& connection = *held_.at(socket);
    std::array<char, 64 * 1024> buffer;
    connection.turnCut = false;
    for (std::size_t taken = 0;;) {
        if (taken >= readPerTurn) {
            connection.turnCut = true;
            break;
        }
        // What is drained after a refusal is dropped by the kernel, never copied out. The length
        // stays within the buffer all the same: a socket that did copy would write past it.
        const bool draining = connection.phase == Connection::Phase::Lingering;
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT | (draining ? MSG_TRUNC : 0));
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (received <= 0) {
            connection.peerClosed = true;
            // A request cut short by the client's end is refused like any other cut short.
            const bool underWay = connection.phase == Connection::Phase::Head || connection.phase == Connection::Phase::Body;
            apply(socket, received == 0 && underWay ? refuse(connection, 400) : Next::Close);
            return;
        }
        taken += static_cast<std::size_t>(received);
        connection.lastByte = Clock::now();
        if (draining) {
            // A refused body is not read to its end: a client sending hundreds of megabytes would
            // keep this thread busy for all of them.
            connection.received += static_cast<std::size_t>(received);
            if (connection.received >= connection.drainBytes) {
                close(socket);
                return;
            }
            continue;
        }
        if (connection.phase == Connection::Phase::Head)
            connection.received += static_cast<std::size_t>(received);
        connection.input.append(buffer.data(), static_cast<std::size_t>(received));
        if (const Next next = advance(connection); next != Next::Wait) {
            apply(socket, next);
            return;
        }
    }
    updateDeadline(connection);
    updateStanding(connection);
}

// Takes what has come as far as it goes: a whole request is Serve, and so is a refusal.
ConnectionReactor::Next ConnectionReactor::advance(Connection& connection)
{
    if (connection.phase == Connection::Phase::Idle) {
        if (connection.input.empty())
            return Next::Wait;
        connection.request = {};
        connection.head = {};
        connection.chunks.reset();
        connection.continued = false;
        connection.owner.clear();
        connection.drainBytes = limits_.lingerBytes;
        connection.drainUntil = {};
        connection.lastByte = Clock::now();
        enter(connection, Connection::Phase::Head);
    }
    if (connection.phase == Connection::Phase::Head) {
        const HeadScanner::State scanned = connection.head.scan(connection.input);
        const std::size_t headBytes = scanned == HeadScanner::State::Complete ? connection.head.size() : connection.input.size();
        if (scanned != HeadScanner::State::Refused && !reserveHead(connection, headBytes))
            return refuse(connection, 503);
        switch (scanned) {
        case HeadScanner::State::Incomplete:
            return Next::Wait;
        case HeadScanner::State::Refused:
            return refuse(connection, connection.head.refusal());
        case HeadScanner::State::Complete:
            break;
        }
        ReceivedRequest& request = connection.request;
        request.head = connection.input.substr(0, connection.head.size());
        connection.input.erase(0, connection.head.size());
        // A large head's buffer would otherwise stay that large for every later request.
        if (connection.input.capacity() > freeHeadBytes)
            connection.input.shrink_to_fit();
        connection.framing = readFraming(request.head, limits_.maxBodyBytes);
        // What httplib would do on its own for these fields (answer an expectation ahead of any
        // refusal, cut ranges from a reply, compress it) the transport settles itself.
        if (connection.framing.transportFields)
            request.parserHead = headForParser(request.head);
        if (connection.framing.refusal != 0)
            return refuse(connection, connection.framing.refusal);
        if (const Next next = startBody(connection); next != Next::Wait)
            return next;
        enter(connection, Connection::Phase::Body);
    }
    return readBody(connection);
}

// A head larger than any client of ours sends counts in the budget, with what its handling holds,
// as a stranger's (whose it is shows only once it has come whole), until its request has been
// answered: thousands of connections sending heads near their bound would otherwise hold
// gigabytes that no budget saw. False when the strangers' part has no room for it.
bool ConnectionReactor::reserveHead(Connection& connection, std::size_t bytes)
{
    if (bytes <= freeHeadBytes)
        return true;
    return connection.request.headReservation.growTo(budget_, std::string(), bytes * headHeldPerByte)
        == MemoryBudget::Shortage::None;
}

// Everything that can be decided about the body from the head is decided before any of it is read
// (and before "100 Continue"): its route's bound, whose it is, and its room in the budget.
ConnectionReactor::Next ConnectionReactor::startBody(Connection& connection)
{
    const Framing& framing = connection.framing;
    if (framing.body == Framing::Body::None)
        return Next::Wait;
    connection.bound = bounds_(framing);
    if (owners_)
        connection.owner = owners_(framing);
    if (framing.body == Framing::Body::Chunked) {
        connection.chunks.emplace(std::min(connection.bound.maxBytes, limits_.maxBodyBytes));
        return Next::Wait;
    }
    const auto length = static_cast<std::size_t>(framing.length);
    if (length > connection.bound.maxBytes)
        return refuse(connection, 413, connection.bound.refusal);
    // The body grows as it comes: memory set aside for a body that never comes (whose client sends
    // a byte now and then, say) would cost a mapping of its whole size for nothing.
    if (!reserveBody(connection, heldFor(connection, length)))
        return refuse(connection, 503);
    return Next::Wait;
}

// What a body of `bytes` holds while it is read and answered, its handling included.
std::size_t ConnectionReactor::heldFor(const Connection& connection, std::size_t bytes)
{
    return bytes * std::max<std::size_t>(connection.bound.heldPerByte, 1);
}

ConnectionReactor::Next ConnectionReactor::readBody(Connection& connection)
{
    std::string& body = connection.request.body;
    if (connection.chunks) {
        connection.input.erase(0, connection.chunks->feed(connection.input, body));
        switch (connection.chunks->state()) {
        case ChunkedDecoder::State::Reading:
            break;
        case ChunkedDecoder::State::Complete:
            return reserveBody(connection, heldFor(connection, body.capacity())) ? Next::Serve : refuse(connection, 503);
        case ChunkedDecoder::State::Malformed:
            return refuse(connection, 400);
        case ChunkedDecoder::State::TooLarge:
            return refuse(connection, 413, connection.bound.refusal);
        }
        // A body without a length takes its share as it grows.
        if (!reserveBody(connection, heldFor(connection, body.capacity())))
            return refuse(connection, 503);
    } else {
        const std::size_t wanted = static_cast<std::size_t>(connection.framing.length) - body.size();
        const std::size_t taken = std::min(wanted, connection.input.size());
        appendWithin(body, std::string_view(connection.input).substr(0, taken), static_cast<std::size_t>(connection.framing.length));
        connection.input.erase(0, taken);
        if (taken == wanted)
            return Next::Serve;
    }
    if (connection.framing.expectsContinue && !connection.continued) {
        sendContinue(connection.socket);
        connection.continued = true;
    }
    return Next::Wait;
}

// Widens the body's share of the budget to `bytes`. When the budget, or its owner's part of it,
// has no room, bodies and replies behind their pace give way, the furthest behind first; false
// when that does not make room, or when this body is itself the furthest behind.
bool ConnectionReactor::reserveBody(Connection& connection, std::size_t bytes)
{
    for (;;) {
        const auto shortage = connection.request.reservation.growTo(budget_, connection.owner, bytes);
        if (shortage == MemoryBudget::Shortage::None)
            return true;
        const std::optional<int> lagging = laggingToMakeRoom(connection.owner, shortage, connection.socket);
        if (!lagging)
            return false;
        giveWay(*lagging);
    }
}

// The connection furthest behind its pace, of those that hold memory of the budget (a body being
// read, a reply being sent), whose going makes room for `owner`'s: another of the same owner when
// the owner's part is full; when the whole budget is, any for a member, and only a stranger's for
// a stranger. None when the furthest behind is `self`, or keeps its pace; but when the owner's
// part is full, the owner's slowest reply gives way however it keeps its pace.
std::optional<int> ConnectionReactor::laggingToMakeRoom(const std::string& owner, MemoryBudget::Shortage shortage, int self) const
{
    stall("giving-way");
    const auto now = Clock::now();
    auto body = bodies_.begin();
    auto reader = readers_.begin();
    while (body != bodies_.end() || reader != readers_.end()) {
        const bool isBody = reader == readers_.end() || (body != bodies_.end() && *body < *reader);
        const auto& [rank, credited, socket] = isBody ? *body++ : *reader++;
        if (socket == self || credited >= now)
            break;
        const Connection& holder = *held_.at(socket);
        const MemoryReservation& held = isBody ? holder.request.reservation : holder.replyHold;
        if (held.bytes() == 0)
            continue;
        const bool makesRoom = shortage == MemoryBudget::Shortage::Share ? held.owner() == owner
                                                                         : !owner.empty() || held.owner().empty();
        if (makesRoom && !waitsOnThisThread(holder))
            return socket;
    }
    if (shortage != MemoryBudget::Shortage::Share)
        return std::nullopt;
    // Within an owner's part his newest request comes first: his replies give way to it, the
    // slowest first, whatever their pace (a stalled reader of an old version of his workspace
    // would otherwise keep his next upload out).
    for (const auto& [rank, credited, socket] : readers_) {
        const MemoryReservation& held = held_.at(socket)->replyHold;
        if (socket != self && held.bytes() != 0 && held.owner() == owner)
            return socket;
    }
    return std::nullopt;
}

// The refusal is answered by a worker like any request, from what had come of it.
ConnectionReactor::Next ConnectionReactor::refuse(Connection& connection, int status, std::string text)
{
    ReceivedRequest& request = connection.request;
    request.refusal = status;
    request.refusalText = std::move(text);
    // A client may send its body whole before it reads a reply: what is left of a body of a
    // declared length is drained after the refusal, within the time the request had to come.
    if (!request.head.empty() && connection.framing.body == Framing::Body::Length) {
        const auto length = static_cast<std::size_t>(connection.framing.length);
        connection.drainBytes = length - std::min(length, request.body.size() + connection.input.size());
    }
    connection.drainUntil = connection.since + limits_.requestReadTime + connection.readTimeOwed;
    std::string().swap(request.body); // its memory goes now, not when the client stops sending
    request.reservation.reset();
    if (request.head.empty()) {
        // Cut short in its head: what had come of it. Nothing after it is read.
        request.head = std::move(connection.input);
        connection.input.clear();
    }
    // The refusal needs the method and the path, for the log; nothing of the rest.
    request.parserHead = requestLineHead(request.head);
    return Next::Serve;
}

void ConnectionReactor::enter(Connection& connection, Connection::Phase phase)
{
    // A request's read time and pace run from its first byte, through its head and its body.
    if (phase != Connection::Phase::Body) {
        connection.since = Clock::now();
        connection.readTimeOwed = {};
        // A request's first bytes may have come with the one before it.
        connection.received = phase == Connection::Phase::Head ? connection.input.size() : 0;
        connection.taken = 0;
    }
    connection.phase = phase;
    if (phase == Connection::Phase::Lingering || phase == Connection::Phase::Idle || phase == Connection::Phase::Sending)
        connection.lastByte = connection.since;
    updateDeadline(connection);
    updateStanding(connection);
}

void ConnectionReactor::updateDeadline(Connection& connection)
{
    deadlines_.erase({ connection.deadline, connection.socket });
    const auto silent = connection.lastByte + limits_.silence;
    switch (connection.phase) {
    case Connection::Phase::Idle:
        connection.deadline = connection.since + limits_.idleTime;
        break;
    case Connection::Phase::Lingering:
        connection.deadline = std::min(connection.drainUntil + connection.readTimeOwed, silent);
        break;
    case Connection::Phase::Sending:
        // However long a reply takes, its client is to take a byte of it now and then.
        connection.deadline = silent;
        break;
    default:
        connection.deadline = std::min(connection.since + limits_.requestReadTime + connection.readTimeOwed, silent);
        break;
    }
    deadlines_.insert({ connection.deadline, connection.socket });
}

// The time by which the connection would have sent what it has, at its pace, since its request
// (or its idling, or its reply) began and its grace was over: the earlier, the further behind; it
// is behind its pace once that time has passed. Reading a head, its bytes
// count; reading a body, the body's; sending a reply, what the client has taken of it. A
// connection draining a refused body is owed nothing and ranks before all.
Connection::Standing ConnectionReactor::standingOf(const Connection& connection) const
{
    double pace = static_cast<double>(std::max<std::size_t>(limits_.minimumRate, 1));
    std::size_t sent = 0;
    if (connection.phase == Connection::Phase::Sending) {
        sent = connection.reply.sent();  // taken by the client rather than sent by it
    } else if (connection.phase == Connection::Phase::Head) {
        sent = connection.received;
    } else if (connection.phase == Connection::Phase::Body) {
        sent = connection.request.body.size();
        if (connection.framing.body == Framing::Body::Length) {
            const double readSeconds = std::chrono::duration<double>(limits_.requestReadTime).count();
            pace = std::max(pace, static_cast<double>(connection.framing.length) / std::max(readSeconds, 0.001));
        }
    }
    const auto credit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(sent) / pace));
    const int rank = connection.phase == Connection::Phase::Lingering ? 0 : 1;
    return { rank, connection.since + limits_.paceGrace + credit, connection.socket };
}

void ConnectionReactor::updateStanding(Connection& connection)
{
    forgetStanding(connection);
    connection.standing = standingOf(connection);
    switch (connection.phase) {
    case Connection::Phase::Body:
        bodies_.insert(connection.standing);
        break;
    case Connection::Phase::Sending:
        readers_.insert(connection.standing);
        break;
    default:
        standings_.insert(connection.standing);
        break;
    }
}

void ConnectionReactor::forgetStanding(const Connection& connection)
{
    standings_.erase(connection.standing);
    bodies_.erase(connection.standing);
    readers_.erase(connection.standing);
}

void ConnectionReactor::expire()
{
    stall("deadlines");
    const auto now = Clock::now();
    if (acceptResumes_ && now >= *acceptResumes_)
        acceptResumes_ = watch(epoll_, listener_) ? std::nullopt : std::optional(now + acceptPause);
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const int socket = deadlines_.begin()->second;
        Connection& connection = *held_.at(socket);
        if (connection.phase == Connection::Phase::Sending && tookMoreOfItsReply(connection)) {
            connection.lastByte = now;
            updateDeadline(connection);
            continue;
        }
        const bool underWay = connection.phase == Connection::Phase::Head || connection.phase == Connection::Phase::Body;
        const bool draining = connection.phase == Connection::Phase::Lingering;
        if ((underWay || draining) && hasUnreadBytes(connection)) {
            // The client sent them in time; the wait is this thread's. The bytes waiting count as
            // sent, and the request (or what is drained of it) gets the silence's length again
            // from now to send the rest, rather than be judged on what this thread had not read yet.
            const auto end = draining ? connection.drainUntil : connection.since + limits_.requestReadTime;
            connection.lastByte = now;
            connection.readTimeOwed = std::max(connection.readTimeOwed,
                                               std::chrono::duration_cast<Clock::duration>(now + limits_.silence - end));
            updateDeadline(connection);
            continue;
        }
        if (connection.phase == Connection::Phase::Idle && hasUnreadBytes(connection)) {
            // Its next request came within the idle time, and waits for this thread: it is read
            // in the next round rather than lost with the connection.
            connection.since = now;
            updateDeadline(connection);
            continue;
        }
        apply(socket, underWay ? refuse(connection, 408) : Next::Close);
    }
}

// Whether the client has sent bytes this thread has not read yet: its last turn ended at its share,
// or the socket holds more.
bool ConnectionReactor::hasUnreadBytes(const Connection& connection)
{
    if (connection.turnCut)
        return true;
    int waiting = 0;
    return ::ioctl(connection.socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Whether what keeps the connection where it stands is this thread's doing, not its client's:
// bytes the client sent wait unread, or the client has taken all of its reply that this thread
// has handed to the socket so far.
bool ConnectionReactor::waitsOnThisThread(const Connection& connection)
{
    if (connection.phase != Connection::Phase::Sending)
        return hasUnreadBytes(connection);
    int waiting = 0;
    return ::ioctl(connection.socket, SIOCOUTQ, &waiting) == 0 && waiting == 0;
}

void ConnectionReactor::apply(int socket, Next next)
{
    switch (next) {
    case Next::Wait:
        break;
    case Next::Serve:
        handOver(socket);
        break;
    case Next::Close:
        close(socket);
        break;
    }
}

void ConnectionReactor::handOver(int socket)
{
    auto found = held_.find(socket);
    std::unique_ptr<Connection> connection = std::move(found->second);
    held_.erase(found);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
    deadlines_.erase({ connection->deadline, socket });
    forgetStanding(*connection);
    ++withWorkers_;
    serve_(std::move(connection));
}

void ConnectionReactor::close(int socket)
{
    auto found = held_.find(socket);
    if (found == held_.end())
        return;
    const Connection& connection = *found->second;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
    deadlines_.erase({ connection.deadline, socket });
    forgetStanding(connection);
    held_.erase(found);
}

} // namespace zd::server
