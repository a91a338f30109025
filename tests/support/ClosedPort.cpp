#include "support/ClosedPort.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zd::test {

namespace {

// Without SO_REUSEADDR: a socket that sets it may share a port with another that does, as long as
// neither listens, and could then be the first to listen on it.
quint16 bindWithoutListening()
{
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (holder < 0 || ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port could be held closed");
    // The descriptor stays open until the program ends, and the port with it.
    return ntohs(address.sin_port);
}

} // namespace

quint16 closedPort()
{
    static const quint16 port = bindWithoutListening();
    return port;
}

} // namespace zd::test
