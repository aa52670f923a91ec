// Large "updateServices" posts on a bus every user may post on, as the system
// bus is: how long the main thread stalls while the centre and the services
// controller take them, and how much the peak memory grows. Posts of another
// user (arg 1) and of our own (arg 0). Needs root, to post as "nobody".
#include "AgentBenchmarkMain.h"
#include "PeakMemory.h"
#include "core/PAConfigurationRecords.h"
#include "core/SharedState.h"
#include "daemonlink/PATolvaneController.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each iteration sends five posts of the large library, both from the posting child and on our own
// connection, so the stall and the memory growth are measured over the same load in both cases.
constexpr int kPosts = 5;

// A library of services of about 13.8 MB as a binary property list.
QByteArray largeLibrary()
{
    // The loop stops on the list's size, so exactly 110,000 service records are built; the first
    // port wraps at 65535, so record 70000 gets port 4465.
    QVariantList services;
    for (int i = 0; services.size() < 110000; ++i)
        services.append(QVariantMap{
            {QStringLiteral("tolvaneClassName"), QStringLiteral("TLService")},
            {QStringLiteral("serviceName"), QStringLiteral("service number %1").arg(i)},
            {QStringLiteral("servicePorts"), QStringLiteral("%1, %2-%3").arg(i % 65535).arg(1000).arg(2000)},
            {QStringLiteral("serviceDescription"), QStringLiteral("a description of %1").arg(i)},
            {QStringLiteral("serviceOutGroups"), QVariantList{QStringLiteral("Everyone")}}});
    // The whole list goes under one "services" key, and the binary format keeps the posted user
    // info to a single byte array.
    return PropertyList::toData(QVariantMap{{QStringLiteral("services"), services}},
                                PropertyList::Format::Binary);
}

// Pads `to` with zero bytes up to a multiple of `align`, then adds `bytes`. For example, a size of
// 13 with align 8 gets three zeros, reaching 16. With empty `bytes` it only pads.
void append(QByteArray& to, const QByteArray& bytes, int align)
{
    while (to.size() % align)
        to.append('\0');
    to.append(bytes);
}

// The four bytes are copied in host order, so the 'l' (little-endian) marker that `message` writes
// holds only on a little-endian host.
QByteArray u32(quint32 value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// A D-Bus string is a 32-bit length that does not count the terminator, then the bytes, then a
// NUL. "Hello" becomes 4 + 5 + 1 = 10 bytes.
QByteArray dbusString(const QByteArray& text)
{
    return u32(quint32(text.size())) + text + QByteArray(1, '\0');
}

// A signature carries a one-byte length, so its text must stay under 256 bytes.
QByteArray dbusSignature(const QByteArray& text)
{
    return QByteArray(1, char(text.size())) + text + QByteArray(1, '\0');
}

// One D-Bus message, little-endian, written by hand: the child that sends it
// runs no Qt after fork().
QByteArray message(int type, quint32 serial, const QList<std::tuple<int, char, QByteArray>>& fields,
                   const QByteArray& signature, const QByteArray& body)
{
    QByteArray header;
    // Copied so that the signature field (code 8, type 'g') can be added after the caller's fields
    // only when the body has one.
    auto all = fields;
    if (!signature.isEmpty())
        all.append({8, 'g', signature});
    for (const auto& [code, kind, value] : all) {
        // Each header field is a struct aligned to 8: its code byte, then the one-letter signature
        // of the variant that holds its value.
        append(header, QByteArray(1, char(code)) + dbusSignature(QByteArray(1, kind)), 8);
        // Object paths ('o') are encoded like strings; only a 'g' value uses the one-byte-length
        // signature form.
        header.append(kind == 'g' ? dbusSignature(value) : dbusString(value));
    }
    // Fixed header: endianness 'l', message type (1 method call, 4 signal), flags 0, protocol
    // version 1.
    QByteArray bytes("l");
    bytes.append(char(type)).append('\0').append(char(1));
    // The header field length counts only the fields. They start at offset 16, already 8-aligned,
    // so no padding comes before them.
    bytes += u32(quint32(body.size())) + u32(serial) + u32(quint32(header.size())) + header;
    // The body must start on an 8-byte boundary, so the header is padded after its last field.
    append(bytes, QByteArray(), 8);
    return bytes + body;
}

// Posts `count` times as the user `uid` from a child; returns once the bus
// has routed them (it stays on the bus a while after, as a program
// would), meanwhile running the main thread's events, which the measurement
// is about. False when the child could not post.
bool postAs(uid_t uid, const QByteArray& socketPath, const QByteArray& userInfo, int count)
{
    // The body matches signature "ssay": two strings, then a byte array whose 32-bit length is
    // aligned to 4. The offsets count from the body's start, which is itself 8-aligned.
    QByteArray body = dbusString("updateServices");
    append(body, dbusString("zz.tolvane.palisor"), 4);
    append(body, u32(quint32(userInfo.size())) + userInfo, 4);
    // Hello must be the first call on a fresh connection; it carries serial 1 and goes to the bus
    // itself (field 6, destination).
    const QByteArray hello = message(1, 1,
                                     {{1, 'o', "/org/freedesktop/DBus"},
                                      {2, 's', "org.freedesktop.DBus"},
                                      {3, 's', "Hello"},
                                      {6, 's', "org.freedesktop.DBus"}},
                                     {}, {});
    // The signal has no destination field, so the bus routes it to every connection whose match
    // rules take it.
    const QByteArray post = message(4, 2,
                                    {{1, 'o', "/zz/tolvane/DistributedNotifications"},
                                     {2, 's', "zz.tolvane.DistributedNotifications"},
                                     {3, 's', "Post"}},
                                    "ssay", body);
    // Answered only once the bus has taken every message before it.
    const QByteArray getId = message(1, 3,
                                     {{1, 'o', "/org/freedesktop/DBus"},
                                      {2, 's', "org.freedesktop.DBus"},
                                      {3, 's', "GetId"},
                                      {6, 's', "org.freedesktop.DBus"}},
                                     {}, {});
    // EXTERNAL names the user by the hex of its decimal uid.
    const QByteArray auth = QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(uid).toHex() + "\r\n";
    // The child writes one byte into the pipe once its posts are routed; the parent waits on the
    // read end.
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    // If fork fails, `child` is -1: the wait loop below is skipped and the function returns false.
    const pid_t child = ::fork();
    if (child == 0) {
        const auto sendAll = [](int fd, const char* data, size_t size) {
            while (size > 0) {
                const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
                if (sent <= 0)
                    return false;
                data += sent;
                size -= size_t(sent);
            }
            return true;
        };
        // Groups are dropped and the gid is set before the uid, since a process that has left root
        // can no longer change its groups. The group id is set to the same number as the uid.
        if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            _exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-initialised, so the copied path keeps its terminator as long as it
        // is shorter than sun_path.
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(2);
        char answer[256];
        // One recv is taken as the whole reply to AUTH, and only its first two characters are
        // checked for "OK".
        if (!sendAll(fd, auth.constData(), size_t(auth.size())) || ::recv(fd, answer, sizeof answer, 0) < 2 ||
            std::strncmp(answer, "OK", 2) != 0 || !sendAll(fd, "BEGIN\r\n", 7) ||
            !sendAll(fd, hello.constData(), size_t(hello.size())))
            _exit(3);
        // The posts follow Hello without waiting for its reply. The bus keeps a connection's
        // messages in order, so this is allowed.
        for (int i = 0; i < count; ++i)
            if (!sendAll(fd, post.constData(), size_t(post.size())))
                _exit(4);
        if (!sendAll(fd, getId.constData(), size_t(getId.size())))
            _exit(5);
        // The bus answers Hello, says NameAcquired, then answers GetId: the
        // second reply means the posts are routed, ahead of the marker.
        int replies = 0;
        while (replies < 2) {
            unsigned char head[16];
            size_t got = 0;
            while (got < sizeof head) {
                const ssize_t n = ::recv(fd, head + got, sizeof head - got, 0);
                if (n <= 0)
                    _exit(6);
                got += size_t(n);
            }
            // The 16-byte fixed header holds the body length at bytes 4–7 and the field array
            // length at bytes 12–15.
            quint32 bodyLength = 0, fieldsLength = 0;
            std::memcpy(&bodyLength, head + 4, 4);
            std::memcpy(&fieldsLength, head + 12, 4);
            // The fields are padded to 8 before the body. For example, 61 bytes of fields and a
            // body of 20 leave 64 + 20 = 84 bytes to skip.
            size_t rest = ((fieldsLength + 7) & ~7u) + bodyLength;
            char skip[4096];
            while (rest > 0) {
                const ssize_t n = ::recv(fd, skip, std::min(rest, sizeof skip), 0);
                if (n <= 0)
                    _exit(7);
                rest -= size_t(n);
            }
            // Only replies count, type 2 (method return) or type 3 (error); the NameAcquired
            // signal, type 4, is read and skipped.
            if (head[1] == 2 || head[1] == 3)
                ++replies;
        }
        (void)!::write(ready[1], "x", 1);
        ::sleep(3);
        // _exit leaves without running the destructors or atexit handlers copied from the Qt
        // parent.
        _exit(0);
    }
    ::close(ready[1]);
    // The parent has closed its write end, so the notifier also fires on end-of-file when the
    // child exits without writing.
    QSocketNotifier notifier(ready[0], QSocketNotifier::Read);
    bool sent = false;
    bool ended = false;
    // A child that gave up closes the pipe unwritten.
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        // The read returns 1 only if the child wrote its byte; end-of-file gives 0 and leaves
        // `sent` false.
        sent = ::read(ready[0], &byte, 1) == 1;
        ended = true;
        notifier.setEnabled(false);
    });
    QDeadlineTimer deadline(120000);
    // The main thread's events keep running while waiting, so the centre takes the posts as they
    // arrive. The wait is capped at 120 s, and the child is not reaped here.
    while (!ended && child > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::close(ready[0]);
    return sent;
}

void strangersPosts(benchmark::State& state)
{
    // Arg 1 posts as uid 65534 from a forked child, which needs root; arg 0 posts on our own Qt
    // connection.
    const bool stranger = state.range(0) != 0;
    if (stranger && ::geteuid() != 0) {
        state.SkipWithError("posting as another user needs root");
        return;
    }
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    config.open(QIODevice::WriteOnly);
    // A bus of its own that listens on a socket in the temporary folder and lets every user
    // connect, as the system bus does.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                 "<listen>unix:path=" +
                 dir.filePath(QStringLiteral("bus")).toLocal8Bit() +
                 "</listen><policy context=\"default\"><allow user=\"*\"/></policy></busconfig>\n");
    config.close();
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    daemon.waitForStarted(5000);
    QDeadlineTimer deadline(5000);
    while (!daemon.canReadLine() && !deadline.hasExpired())
        daemon.waitForReadyRead(100);
    const QByteArray address = daemon.readLine().trimmed();
    const QByteArray socketPath = dir.filePath(QStringLiteral("bus")).toLocal8Bit();
    // Set before any centre is made below, and unset once the bus is gone.
    qputenv("PALISOR_DBUS_ADDRESS", address);

    const QByteArray library = largeLibrary();
    state.counters["userinfo_mb"] = double(library.size()) / 1e6;
    for (auto _ : state) {
        DBusDistributedNotificationCenter center;
        // The centre is declared outside the inner block, so it outlives the controller and queue.
        // The default is cleared only after both are destroyed.
        DistributedNotificationCenter::setDefaultCenter(&center);
        {
            ConcurrentQueue work(QStringLiteral("bench work"), 2);
            PATolvaneController controller(work);
            controller.awakeFromNib();
            int updates = 0;
            QObject::connect(&controller, &PATolvaneController::servicesUpdated, [&] { ++updates; });
            center.flush();
            int heard = 0;
            center.addObserver(QStringLiteral("marker"), QString(),
                               [&](const DistributedNotificationCenter::Notification&) { ++heard; });
            center.flush();

            // A 1 ms timer: the largest gap between its ticks is the longest time the main thread
            // was held.
            qint64 longestGapMs = 0;
            QElapsedTimer sinceTick;
            sinceTick.start();
            QTimer tick;
            tick.setInterval(1);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
                sinceTick.restart();
            });
            // Peak memory only rises, so the growth counts only how far the posts pushed past
            // every earlier peak.
            const double peakBefore = peakResidentMegabytes();
            QElapsedTimer total;
            total.start();
            tick.start();
            QDBusConnection own =
                QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("bench-own"));
            if (stranger) {
                if (!postAs(65534, socketPath, library, kPosts)) {
                    state.SkipWithError("the posting child could not post");
                    QDBusConnection::disconnectFromBus(QStringLiteral("bench-own"));
                    break;
                }
            } else {
                for (int i = 0; i < kPosts; ++i) {
                    QDBusMessage post = QDBusMessage::createSignal(
                        QStringLiteral("/zz/tolvane/DistributedNotifications"),
                        QStringLiteral("zz.tolvane.DistributedNotifications"), QStringLiteral("Post"));
                    post << QStringLiteral("updateServices") << QStringLiteral("zz.tolvane.palisor")
                         << library;
                    own.send(post);
                }
                // Packing the posts held the main thread before the centre
                // had any of them: that is the sender's time, not the taking.
                sinceTick.restart();
                // The gap caused by packing our own posts is discarded; only the taking is
                // measured.
                longestGapMs = 0;
            }
            // The posts are ahead of the marker: a stranger's are routed,
            // our own go out on the marker's connection.
            QDBusMessage marker = QDBusMessage::createSignal(
                QStringLiteral("/zz/tolvane/DistributedNotifications"),
                QStringLiteral("zz.tolvane.DistributedNotifications"), QStringLiteral("Post"));
            marker << QStringLiteral("marker") << QString() << QByteArray();
            own.send(marker);
            QDeadlineTimer done(120000);
            // The marker comes after the posts, so once it is heard every post before it has
            // reached the centre.
            while (heard == 0 && !done.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Our own posts are taken once their services are built: the
            // stall counts until the last of them is in the list.
            while (!stranger && (updates == 0 || controller.isUpdating()) && !done.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            tick.stop();
            state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
            state.counters["main_thread_stall_ms"] = double(longestGapMs);
            state.counters["peak_growth_mb"] = peakResidentMegabytes() - peakBefore;
            // The count of services the controller put in the shared list, which shows whether the
            // posts were taken.
            state.counters["services_taken"] = double(tolvaneServices.size());
            QDBusConnection::disconnectFromBus(QStringLiteral("bench-own"));
        }
        DistributedNotificationCenter::setDefaultCenter(nullptr);
        // Cleared so that the next iteration's count starts from an empty list.
        tolvaneServices.clear();
        // Reaps every child that has already ended, without blocking, including the posting child
        // once its 3 s on the bus are over.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    daemon.kill();
    daemon.waitForFinished(5000);
    qunsetenv("PALISOR_DBUS_ADDRESS");
}
BENCHMARK(strangersPosts)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"stranger"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 100,000 apps, with arg matches each, as the configuration the agent posts
// at its end: its size against the one bound, and whether a reader on the
// bus hears the whole of it when it was posted.
void publishedRules(benchmark::State& state)
{
    // Builds 100,000 app records with `matches` addresses each, wrapped as the configuration
    // posted at the end.
    QVariantList array{PAConfigurationRecords::preferencesRecord()};
    for (int i = 0; i < 100000; ++i) {
        QVariantList matches;
        for (int m = 0; m < state.range(0); ++m)
            matches.append(QStringLiteral("@10.%1.%2.%3").arg(i % 256).arg(m).arg((i * 7 + m) % 256));
        array.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                                 {"appName", QStringLiteral("Application %1.app").arg(i)},
                                 {"appPath", QStringLiteral("/Applications/Application %1.app").arg(i)},
                                 {"appBinaries", QVariantList{QStringLiteral("Application %1.app/").arg(i)}},
                                 {"appIsBundle", true},
                                 {"appIsBlockedOrAllowed", qlonglong(i % 5)},
                                 {"appMatches", matches}});
    }
    const QByteArray userInfo =
        PropertyList::toData(PAConfigurationRecords::wrapper(array), PropertyList::Format::Binary);
    PrivateBus bus;
    if (!bus.isRunning()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    for (auto _ : state) {
        DBusDistributedNotificationCenter agent;
        DBusDistributedNotificationCenter daemon;
        // -1 means nothing heard yet, 0 means the marker came with no configuration before it, and
        // any other value is the archive's size as heard.
        qsizetype heardBytes = -1;
        daemon.addObserver(
            QStringLiteral("writePalisorConfiguration"), QString(),
            [&](const DistributedNotificationCenter::Notification& n) {
                heardBytes = n.userInfo.value(QStringLiteral("PalisorConfiguration")).toByteArray().size();
            });
        daemon.addObserver(QStringLiteral("marker"), QString(),
                           [&](const DistributedNotificationCenter::Notification&) {
                               // Posts reach the observer in order, so a configuration that was
                               // heard has already set the size, and the marker leaves it alone.
                               if (heardBytes < 0)
                                   heardBytes = 0;
                           });
        daemon.flush();
        // A user info over the bound is not posted at all; the marker then reports 0 heard bytes.
        const bool fits = DistributedNotificationCenter::userInfoFits(userInfo.size());
        if (fits)
            agent.postNotificationData(QStringLiteral("writePalisorConfiguration"),
                                       QStringLiteral("zz.palisor.writePalisorConfiguration"), userInfo, 3);
        agent.postNotificationName(QStringLiteral("marker"), QString());
        agent.flush();
        QDeadlineTimer done(120000);
        while (heardBytes < 0 && !done.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.counters["userinfo_mb"] = double(userInfo.size()) / 1e6;
        state.counters["bound_mb"] = double(DistributedNotificationCenter::kMaxUserInfoBytes) / 1e6;
        // Recorded as 1 or 0.
        state.counters["posted"] = fits;
        state.counters["heard_archive_mb"] = double(heardBytes) / 1e6;
    }
}
BENCHMARK(publishedRules)
    ->Arg(0)
    ->Arg(10)
    ->ArgNames({"matches"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

// Runs every benchmark registered above through the shared benchmark runner.
int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
