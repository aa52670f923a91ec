#include "ManualViewer.h"
#include "platform/BoundedLines.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A command is a few words and an address; a longer line is no command.
constexpr qsizetype kLongestLine = 16 * 1024;

// Reads the agent's commands from standard input, a line at a time, within
// the bound; the end of the input is the end of the agent.
class CommandReader : public QObject
{
public:
    explicit CommandReader(ManualViewer& viewer)
        : m_viewer(viewer)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { m_read(); });
    }

private:
    void m_read()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0) {
                m_notifier.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            m_lines.feed(chunk, got, [this](const QByteArray& line) {
                m_viewer.command(line);
                return true;
            });
        }
    }

    ManualViewer& m_viewer;
    QSocketNotifier m_notifier;
    BoundedLines m_lines{kLongestLine};
};

} // namespace

// PalisorManual <agent's process id> [bundled page]
int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("PalisorManual is started by the Palisor agent\n", stderr);
        return 2;
    }
    // The viewer lives no longer than the agent that started it, however the
    // agent ends; one that has already gone is not waited for.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != pid_t(std::strtol(argv[1], nullptr, 10)))
        return 0;
    // The answers go to an agent that may end at any time.
    signal(SIGPIPE, SIG_DFL);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PalisorManual"));
    // The proxy of the environment, as the update check takes it.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    const QUrl bundled =
        argc > 2 && argv[2][0] == '/' ? QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])) : QUrl();
    ManualViewer viewer(bundled);
    QObject::connect(&viewer, &ManualViewer::said, [](const QByteArray& line) {
        fwrite(line.constData(), 1, size_t(line.size()), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    });
    CommandReader reader(viewer);
    return app.exec();
}
