#pragma once

#include "MemoryBudget.h"
#include "OutgoingReply.h"
#include "RequestFraming.h"
#include "ServerOptions.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zd::server {

// A request as the transport took it off the connection: whole, or cut short by a refusal.
struct ReceivedRequest {
    std::string head;        // as sent; for a request cut short in its head, what had come
    std::string parserHead;  // the head httplib is given when it differs from `head`
    std::string body;        // decoded
    int refusal = 0;         // the status the transport refuses the request with; 0: none
    std::string refusalText; // a route's own text for its refusal; empty: the status's general one
    MemoryReservation reservation;  // the body's share of the budget, held until the request is answered
    MemoryReservation headReservation;  // a large head's share, held as long
};

// One client connection. The reactor holds it while the client sends a request, takes a reply or
// idles; a worker holds it only while a request that has arrived whole is answered.
struct Connection {
    using Clock = std::chrono::steady_clock;
    // Sending: the reply is going out; then the connection goes on as `afterReply` says. Closing:
    // the worker is done with it. Lingering: refused before the client stopped sending; what still
    // comes is read and dropped for a while, so that the client gets to read the refusal instead of
    // a reset.
    enum class Phase { Idle, Head, Body, Sending, Lingering, Closing };

    explicit Connection(int socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int socket;
    std::string input;  // received and not yet taken by a request (a pipelined one, say)
    std::size_t served = 0;
    bool peerClosed = false;
    ReceivedRequest request;
    Phase phase = Phase::Idle;
    OutgoingReply reply;                // the worker's answer, sent by the reactor
    std::string replyOwner;             // whose the reply is: a member's id; "": a stranger's
    bool replyUncounted = false;        // the tests' own reply, outside the budget
    MemoryReservation replyHold;        // the reply's share of the budget, held until it has gone
    Phase afterReply = Phase::Closing;  // Idle, Lingering or Closing

    // The reactor's own.
    using Standing = std::tuple<int, Clock::time_point, int>;  // rank, credited time, socket
    Clock::time_point since {};     // the phase began (a request: its first byte)
    Clock::time_point lastByte {};
    Clock::time_point deadline {};
    std::size_t received = 0;       // bytes of the head so far, or drained while lingering
    std::size_t taken = 0;          // bytes of the reply the client had taken when last looked at
    bool queuedToSend = false;      // waits in the reactor's turn to send
    Standing standing {};           // where it stands among those that may have to give way
    HeadScanner head;
    Framing framing;
    BodyBound bound;                // the route's bound on the body
    std::string owner;              // whose the body is, for its part of the budget: a member's id; "": nobody's
    std::optional<ChunkedDecoder> chunks;
    bool continued = false;         // "100 Continue" sent
    bool turnCut = false;           // its last read ended at the turn's share, with more to read
    Clock::duration readTimeOwed {}; // added to the read time (the drain's time): this thread was behind on the request at its end
    // Lingering: what it reads and drops at most, and until when (the silence aside).
    std::size_t drainBytes = 0;
    Clock::time_point drainUntil {};
};

// The one thread that waits for every connection's client (epoll): it accepts connections, reads
// each request whole (head and body, with the bounds of ConnectionLimits and of its route) and
// only then hands it to `serve`, which runs it on a worker and gives the connection back with
// finish() and its reply; the reactor sends the reply as the client takes it. An idle or slow
// client, or one that reads its reply slowly or not at all, therefore costs a file descriptor and
// a bounded buffer, never a worker.
//
// Every connection the reactor holds is measured against a pace: the bytes it has sent since its
// request (or its idling) began, against the time that took. What this thread has not yet read
// counts as sent: a busy machine makes no client late (a deadline passed while its bytes wait
// unread gives it more time, and it is not behind its pace for giving way), nor does a reply whose
// client took all this thread had handed to the socket. A body with a length is paced to
// arrive within the read time, anything else at ConnectionLimits::minimumRate. Beyond
// maxConnections the connection furthest behind its pace gives way to a new one, whatever it is
// doing (draining after a refusal first of all), except a body that keeps its pace: a connection
// still sending its head never takes the place of one on pace with its body. A body that would
// pass the body budget takes the place of bodies behind their pace, or is refused with 503. A
// reply is paced at ConnectionLimits::minimumRate from its start.
class ConnectionReactor {
public:
    using Serve = std::function<void(std::unique_ptr<Connection>)>;
    // The route's bound on a body, from the request's method, target and form flag.
    using BodyBounds = std::function<BodyBound(const Framing&)>;
    // Whose a body is, from its request's head: the id of the member whose session it names, ""
    // without a valid one. Called on the reactor's thread for each request with a body, so it must
    // answer at once.
    using BodyOwners = std::function<std::string(const Framing&)>;

    ConnectionReactor(int listener, const ConnectionLimits& limits, MemoryBudget& budget, BodyBounds bounds, Serve serve);
    ~ConnectionReactor();
    ConnectionReactor(const ConnectionReactor&) = delete;
    ConnectionReactor& operator=(const ConnectionReactor&) = delete;

    // Before run(). Without it every body counts as a stranger's.
    void setBodyOwners(BodyOwners owners) { owners_ = std::move(owners); }
    // Serves until stop(); then closes every connection it holds.
    void run();
    // From any thread, also before run().
    void stop();
    // From a worker, with the connection's phase set: Sending sends its reply and goes on as its
    // afterReply says; Idle waits for the next request, Lingering drains, Closing closes. After
    // stop() the connection is closed at once.
    void finish(std::unique_ptr<Connection> connection);

private:
    using Clock = Connection::Clock;
    using Entry = std::pair<Clock::time_point, int>;
    enum class Next { Wait, Serve, Close };

    bool stopped() const;
    void acceptAll();
    void pauseAccepting();
    bool evictFurthestBehind();
    std::optional<Connection::Standing> firstToGiveWay(const std::set<Connection::Standing>& standings, bool onlyBehind,
                                                       Clock::time_point now) const;
    void giveWay(int socket);
    void stall(std::string_view moment) const;
    void add(std::unique_ptr<Connection> connection);
    void takeFinished();
    void read(int socket);
    void sendInTurn();
    Next sendReply(Connection& connection, std::size_t turn);
    Next afterReply(Connection& connection);
    bool tookMoreOfItsReply(Connection& connection);
    Next advance(Connection& connection);
    bool reserveHead(Connection& connection, std::size_t bytes);
    Next startBody(Connection& connection);
    Next readBody(Connection& connection);
    bool reserveBody(Connection& connection, std::size_t bytes);
    static std::size_t heldFor(const Connection& connection, std::size_t bytes);
    bool reserveReply(Connection& connection);
    template <class Take>
    bool makeRoomForReply(const std::string& owner, Take take);
    std::optional<int> laggingToMakeRoom(const std::string& owner, MemoryBudget::Shortage shortage, int self) const;
    Next refuse(Connection& connection, int status, std::string text = {});
    void enter(Connection& connection, Connection::Phase phase);
    void updateDeadline(Connection& connection);
    void updateStanding(Connection& connection);
    void forgetStanding(const Connection& connection);
    Connection::Standing standingOf(const Connection& connection) const;
    void expire();
    static bool hasUnreadBytes(const Connection& connection);
    static bool waitsOnThisThread(const Connection& connection);
    void apply(int socket, Next next);
    void handOver(int socket);
    void close(int socket);
    int waitMilliseconds() const;

    const int listener_;
    const ConnectionLimits limits_;
    const std::size_t maxConnections_;
    MemoryBudget& budget_;
    BodyBounds bounds_;
    BodyOwners owners_;
    Serve serve_;
    int epoll_ = -1;
    int wake_ = -1;

    std::unordered_map<int, std::unique_ptr<Connection>> held_;
    std::set<Entry> deadlines_;
    // Every connection held, the first to give way first: those reading a body, those sending a
    // reply, and all the others.
    std::set<Connection::Standing> standings_;
    std::set<Connection::Standing> bodies_;
    std::set<Connection::Standing> readers_;
    std::size_t withWorkers_ = 0;
    std::size_t sentThisRound_ = 0;
    std::deque<int> sendQueue_;  // sockets with room for more of their replies, in turn
    std::optional<Clock::time_point> acceptResumes_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> finished_;
    bool stopped_ = false;
};

} // namespace zd::server
