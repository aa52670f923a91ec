/*
 * Blocking POSIX helpers. listen binds an IPv4 stream socket to loopback port 0 and reads the
 * chosen port back with getsockname. readHead loops over recv until a head's blank line has
 * arrived.
 */
#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

int LoopbackSockets::listen(quint16* port, int backlog)
{
    // SOCK_CLOEXEC keeps the descriptor out of any child process the test starts.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, backlog);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

QByteArray LoopbackSockets::readHead(int peer)
{
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n")) {
        const ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
        // 0 (the peer closed) or -1 (an error) ends the loop with whatever has arrived so far.
        if (count <= 0)
            break;
        request.append(buffer, count);
    }
    return request;
}
