/*
 * Plays the daemon's end of a Unix datagram socket pair: the constructor binds the daemon's path,
 * send and sendRaw post datagrams to the agent's path, and the readers pull answers without
 * blocking. Every reader goes through m_receive on the one descriptor. When binding fails m_fd
 * stays -1; sends and waits then return false and readers collect nothing.
 */
#include "support/DaemonPeer.h"

#include "daemonlink/managesocketagent.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// A path as long as sun_path or longer is refused, since a terminating zero must fit; the length
// counts the header, the bytes and that zero, so a 20-byte path gives offsetof(sun_path) + 21.
bool addressOf(const QString& path, sockaddr_un& address, socklen_t& length)
{
    const QByteArray bytes = path.toLocal8Bit();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(bytes.size()) + 1);
    return true;
}

} // namespace

DaemonPeer::DaemonPeer()
{
    const QString path = managesocketagent::daemonSocketPath();
    // Both folders are made up front, since bind needs the daemon path's folder to exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QDir().mkpath(QFileInfo(managesocketagent::agentSocketPath()).absolutePath());
    sockaddr_un address{};
    socklen_t length = 0;
    if (!addressOf(path, address, length))
        return;
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A file left at the path by an earlier run would make bind fail, so it is removed first.
    unlink(address.sun_path);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

DaemonPeer::~DaemonPeer()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool DaemonPeer::send(const QString& text)
{
    // The text gets a terminating zero, is padded with zeros to kDatagramSize and is cut to it; a
    // text that long or longer loses its tail and its zero.
    QByteArray datagram = text.toUtf8();
    datagram.append('\0');
    if (datagram.size() < managesocketagent::kDatagramSize)
        datagram.append(QByteArray(managesocketagent::kDatagramSize - datagram.size(), '\0'));
    return sendRaw(datagram.left(managesocketagent::kDatagramSize));
}

bool DaemonPeer::sendRaw(const QByteArray& bytes)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (m_fd < 0 || !addressOf(managesocketagent::agentSocketPath(), address, length))
        return false;
    // True only when the whole buffer went out as one datagram.
    return sendto(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                  reinterpret_cast<const sockaddr*>(&address), length) == bytes.size();
}

bool DaemonPeer::waitUntilRead(int timeoutMs)
{
    // A datagram stays charged to its sender until the receiver takes it.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int unread = 0;
        // SIOCOUTQ gives the bytes still queued on this socket's sending side.
        if (m_fd < 0 || ioctl(m_fd, SIOCOUTQ, &unread) != 0)
            return false;
        if (unread == 0)
            return true;
        if (clock.hasExpired(timeoutMs))
            return false;
        QThread::msleep(1);
    }
}

std::optional<QString> DaemonPeer::m_receive()
{
    // The extra byte is never written by recv and stays zero, so fromUtf8 finds an end even in a
    // datagram without one.
    char buffer[managesocketagent::kDatagramSize + 1] = {};
    // MSG_DONTWAIT returns at once when nothing is queued, giving nullopt and ending the callers'
    // inner loops.
    const ssize_t received = recv(m_fd, buffer, managesocketagent::kDatagramSize, MSG_DONTWAIT);
    if (received <= 0)
        return std::nullopt;
    // EXPECT marks a wrong size as a failure yet keeps collecting.
    EXPECT_EQ(received, managesocketagent::kDatagramSize) << "every datagram is 128 bytes";
    return QString::fromUtf8(buffer);
}

QStringList DaemonPeer::answers(int count, int timeoutMs)
{
    QStringList result;
    // Each check drains everything queued before counting, so more than count answers can come
    // back; fewer come back on timeout.
    processEventsUntil(
        [&] {
            while (const auto answer = m_receive())
                result.append(*answer);
            return result.size() >= count;
        },
        timeoutMs);
    return result;
}

QStringList DaemonPeer::answersWithoutEvents(int count, int timeoutMs)
{
    QStringList result;
    QDeadlineTimer deadline(timeoutMs);
    while (result.size() < count && !deadline.hasExpired()) {
        while (const auto answer = m_receive())
            result.append(*answer);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}

QStringList DaemonPeer::drain(int quietMs)
{
    QStringList result;
    QDeadlineTimer deadline(quietMs);
    // Always runs the whole quietMs, turning events in slices of up to 10 ms between reads.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (const auto answer = m_receive())
            result.append(*answer);
    }
    return result;
}
