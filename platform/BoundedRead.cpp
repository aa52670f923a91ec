#include "platform/BoundedRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// `path` opened when it is a regular file of at most `largestFile` bytes,
// with its size in `measured`; -1 otherwise, with the reason in `error`.
int openRegular(const QString& path, qint64 largestFile, QString* error, qint64* measured,
                BoundedRead::Links links = BoundedRead::Links::Follow)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It changes nothing for the regular file that is read.
    const int noFollow = links == BoundedRead::Links::Refuse ? O_NOFOLLOW : 0;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow);
    if (fd < 0) {
        if (error)
            *error = qt_error_string(errno);
        return -1;
    }
    struct stat info;
    QString refusal;
    if (::fstat(fd, &info) != 0)
        refusal = qt_error_string(errno);
    else if (!S_ISREG(info.st_mode))
        refusal = QStringLiteral("not a regular file");
    else if (info.st_size > largestFile)
        refusal = QStringLiteral("larger than %1 bytes").arg(largestFile);
    if (refusal.isEmpty()) {
        *measured = info.st_size;
        return fd;
    }
    ::close(fd);
    if (error)
        *error = refusal;
    return -1;
}

// Reads the open file in chunks, handing each to `chunk` while it returns
// true; false when more than `measured` bytes came or reading failed. A file
// that gives more than its size is growing, or endless as some files of the
// kernel's are (/proc/self/pagemap has size 0 and goes on through the whole
// address space): it is given up at once, not read up to the bound.
template <class Chunk> bool readChunks(int fd, qint64 measured, Chunk chunk)
{
    char buffer[64 * 1024];
    qint64 total = 0;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        total += count;
        if (total > measured)
            return false;
        if (!chunk(QByteArrayView(buffer, count)))
            return true;
    }
}

} // namespace

bool BoundedRead::lines(const QString& path, qint64 largestFile, qsizetype longestLine,
                        const std::function<bool(QByteArrayView line)>& line)
{
    qint64 measured = 0;
    const Descriptor fd(openRegular(path, largestFile, nullptr, &measured));
    if (fd.get() < 0)
        return false;
    QByteArray pending;
    bool skipping = false;
    bool stopped = false;
    // What came in time has been given when the file ends early or grows
    // past its size; the unfinished line of a cut file is not.
    const bool ended = readChunks(fd.get(), measured, [&](QByteArrayView rest) {
        while (!rest.isEmpty()) {
            const qsizetype newline = rest.indexOf('\n');
            const QByteArrayView piece = newline < 0 ? rest : rest.first(newline);
            if (!skipping && pending.size() + piece.size() > longestLine) {
                skipping = true;
                pending.clear();
            }
            if (!skipping)
                pending.append(piece);
            if (newline < 0)
                break;
            rest = rest.sliced(newline + 1);
            if (!skipping && !line(pending)) {
                stopped = true;
                return false;
            }
            skipping = false;
            pending.clear();
        }
        return true;
    });
    if (ended && !stopped && !skipping && !pending.isEmpty())
        line(pending);
    return true;
}

std::optional<QByteArray> BoundedRead::whole(const QString& path, qint64 largestFile, QString* error,
                                             Links links)
{
    qint64 measured = 0;
    const Descriptor fd(openRegular(path, largestFile, error, &measured, links));
    if (fd.get() < 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(measured);
    if (!readChunks(fd.get(), measured, [&](QByteArrayView chunk) {
            bytes.append(chunk);
            return true;
        })) {
        if (error)
            *error = QStringLiteral("could not be read within its %1 bytes").arg(measured);
        return std::nullopt;
    }
    return bytes;
}
