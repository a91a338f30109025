#pragma once

#include <QtGlobal>

namespace zd::test {

// A loopback port that refuses every connection for as long as the test program runs. It is
// bound and never listened on: the kernel answers a connection with a reset, and no other socket,
// of this program or another, can take the port meanwhile. (A port that was free a moment ago is
// no such thing: any server or client started since may have been given it.)
quint16 closedPort();

} // namespace zd::test
