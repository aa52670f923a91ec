/* The plainest server a round trip can be timed against: bound to a UNIX
 * datagram socket at the path it is given, as the agent's is, it sends every
 * datagram back to its sender, in a process of its own. It runs until it is
 * killed.
 *
 * Given a count after the path, it is the plainest reader of reports
 * instead: it receives that many datagrams, answers none, and exits. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || strlen(argv[1]) >= sizeof(((struct sockaddr_un*)0)->sun_path)) {
        fprintf(stderr, "usage: %s SOCKET-PATH [COUNT] (the path shorter than a socket address holds)\n",
                argv[0]);
        return 2;
    }
    struct sockaddr_un own;
    memset(&own, 0, sizeof own);
    own.sun_family = AF_UNIX;
    strcpy(own.sun_path, argv[1]);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unlink(own.sun_path);
    if (fd < 0 || bind(fd, (const struct sockaddr*)&own, sizeof own) != 0) {
        perror("datagram_echo");
        return 1;
    }
    chmod(own.sun_path, 0777);
    char buffer[65536];
    if (argc == 3) {
        for (long left = strtol(argv[2], NULL, 10); left > 0;)
            if (recv(fd, buffer, sizeof buffer, 0) >= 0)
                --left;
        return 0;
    }
    for (;;) {
        struct sockaddr_un from;
        socklen_t fromLength = sizeof from;
        const ssize_t received = recvfrom(fd, buffer, sizeof buffer, 0, (struct sockaddr*)&from, &fromLength);
        if (received < 0)
            continue;
        sendto(fd, buffer, (size_t)received, 0, (const struct sockaddr*)&from, fromLength);
    }
}
