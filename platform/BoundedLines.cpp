#include "platform/BoundedLines.h"

#include <QByteArray>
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

} // namespace

bool BoundedLines::read(const QString& path, qint64 largestFile, qsizetype longestLine,
                        const std::function<bool(QByteArrayView line)>& line)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It changes nothing for the regular file that is read below.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return false;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largestFile)
        return false;

    QByteArray pending;
    bool skipping = false;
    qint64 total = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return true;
        if (count == 0)
            break;
        total += count;
        // A file that grew past the bound after it was measured: what came
        // in time has been given, the rest is not read.
        if (total > largestFile)
            return true;
        QByteArrayView rest(buffer, count);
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
            if (!skipping && !line(pending))
                return true;
            skipping = false;
            pending.clear();
        }
    }
    if (!skipping && !pending.isEmpty())
        line(pending);
    return true;
}
