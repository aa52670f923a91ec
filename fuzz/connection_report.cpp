// The connection-report extension's record, as the agent receives it on its
// socket, down to the line its connections log gets. Input: the datagram (the
// first KernelEventSocket::kLargestEvent bytes, as a receive cuts it); past
// it, eight bytes of the log line's time and what the system's look-ups
// answer about the process ("<path>\0<service description>"), which other
// users' programs choose too.

#include "FuzzCheck.h"
#include "daemonlink/ConnectionEvent.h"
#include "platform/KernelEventSocket.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr qint64 kMe = 501;

// Whatever the input says, for any pid but 0, which is gone.
class InputLookups : public ConnectionLookups
{
public:
    QString path;
    QString description;
    int uid = int(kMe);

    QString infoprocess(quint32 pid) const override { return pid == 0 ? QStringLiteral("error") : path; }
    int infoRootProcess(quint32 pid) const override { return pid == 0 ? -1 : (pid % 2 ? uid : 0); }
    QString xpcpid(quint32 pid) const override { return pid == 0 ? QString() : description; }
};

bool holdsControlCharacter(const QString& line)
{
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) || code == 0x2028 || code == 0x2029)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype received = qsizetype(std::min<size_t>(size, KernelEventSocket::kLargestEvent));
    const std::optional<KernelEventSocket::Event> event = KernelEventSocket::decode(bytes, received);
    FUZZ_CHECK(event.has_value() == (received >= KernelEventSocket::kHeaderSize));
    if (!event)
        return 0;
    FUZZ_CHECK(event->data.size() <= KernelEventSocket::kDataSize);
    FUZZ_CHECK(event->data.size() <= received - KernelEventSocket::kHeaderSize);
    const QByteArray text = KernelEventSocket::text(event->data);
    FUZZ_CHECK(!text.contains('\0'));
    // What was read encodes back to the fields the extension sets.
    const QByteArray again =
        KernelEventSocket::encode(event->eventCode, event->data, event->id, event->vendorCode);
    FUZZ_CHECK(again.mid(4, 4) == QByteArray(bytes + 4, 4));
    FUZZ_CHECK(again.mid(16, 8) == QByteArray(bytes + 16, 8));
    FUZZ_CHECK(again.mid(KernelEventSocket::kHeaderSize) == event->data);

    double seconds = 1797000000.0;
    InputLookups lookups;
    lookups.path = QStringLiteral("/usr/bin/curl");
    if (size >= size_t(received) + sizeof seconds) {
        std::memcpy(&seconds, data + received, sizeof seconds);
        const QByteArray rest = QByteArray::fromRawData(bytes + received + sizeof seconds,
                                                        qsizetype(size - size_t(received) - sizeof seconds));
        const qsizetype nul = rest.indexOf('\0');
        lookups.path = QString::fromUtf8(nul < 0 ? rest : rest.left(nul));
        lookups.description = nul < 0 ? QString() : QString::fromUtf8(rest.mid(nul + 1));
        lookups.uid = rest.size() % 3 ? int(kMe) : -1;
    }

    const std::optional<QStringList> fields = connectionEventFields(QString::fromUtf8(text));
    if (!fields)
        return 0;
    FUZZ_CHECK(fields->size() >= 4 && fields->at(0) == QLatin1String("0"));
    const ParsedConnection parsed = parseConnectionEvent(*fields, lookups, kMe);
    FUZZ_CHECK(parsed.port >= 0 && parsed.port <= 65535);
    FUZZ_CHECK(QString::number(parsed.port) == fields->at(2) || fields->at(2).startsWith(QLatin1Char('0')));
    const QString line = connectionLogLine(parsed, seconds);
    FUZZ_CHECK(!holdsControlCharacter(line));
    // The time is decimal seconds, never in exponent form.
    const QString time = line.section(QLatin1Char('#'), 1, 1);
    FUZZ_CHECK(!std::isfinite(seconds) || !time.contains(QLatin1Char('e')));
    return 0;
}
