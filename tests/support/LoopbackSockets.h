#pragma once

#include <QByteArray>
#include <QtGlobal>

// Plain sockets for the servers and proxies that tests and benches run on
// 127.0.0.1 on threads of their own, where Qt's sockets would need an event
// loop.
namespace LoopbackSockets {

// A listening TCP socket on 127.0.0.1 and a port of the system's choice,
// told in `port`.
int listen(quint16* port, int backlog = 16);
// What `peer` sends up to the end of a request's head (and what came with
// it), or up to its end or failure.
QByteArray readHead(int peer);

} // namespace LoopbackSockets
