#include "platform/CommandRunner.h"

#include "platform/Log.h"

#include <QByteArrayList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const QString scriptErrorResult = QStringLiteral("ERROR");
const char* const pkexecPaths[] = {"/usr/bin/pkexec", "/bin/pkexec"};

std::atomic<CommandRunner*> installedRunner{nullptr};

enum class StandardError { IntoOutput, Discarded };

struct Outcome
{
    bool started = false;
    int status = 0;
    QByteArray output;
    // Ended by us: it wrote more than was taken, or ran past its time.
    bool cut = false;
    bool timedOut = false;
};

// The process groups of the programs running under limits, not yet reaped:
// a group is ended only while its leader is still ours to wait for, so no
// number here can name a stranger's group.
std::mutex g_limitedMutex;
std::set<pid_t> g_limitedRuns;

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left before `deadline`, at least 0; -1 for no deadline.
int millisecondsLeft(const std::optional<SteadyClock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now());
    return static_cast<int>(std::max<qint64>(0, left.count()));
}

// A child must find our pipe above its standard descriptors; when one of those
// is closed in our process the pipe may have landed there.
bool moveAboveStandardDescriptors(int& fd)
{
    if (fd > STDERR_FILENO)
        return true;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
    return moved >= 0;
}

Outcome spawnAndCollect(QByteArrayList argv, StandardError standardError, CommandRunner::Limits limits = {})
{
    const bool limited = limits.outputBytes >= 0 || limits.milliseconds >= 0;
    std::optional<SteadyClock::time_point> deadline;
    if (limits.milliseconds >= 0)
        deadline = SteadyClock::now() + std::chrono::milliseconds(limits.milliseconds);
    Outcome outcome;
    // Close-on-exec from the start: a run on another thread must not hand our
    // write end to its child, or our read would wait for that child too.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return outcome;
    if (!moveAboveStandardDescriptors(fds[0]) || !moveAboveStandardDescriptors(fds[1])) {
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (standardError == StandardError::IntoOutput)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever else we hold open (sockets, files opened without O_CLOEXEC) is
    // none of the child's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with default signal handling, whatever we ignore or
    // block (an ignored SIGPIPE would break its own pipelines).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigaddset(&signalSet, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (limited) {
        // A group of its own, so that ending it ends what it started too.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (QByteArray& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = 0;
    {
        // Registered as it starts: endLimitedRuns() never misses a run.
        std::unique_lock lock(g_limitedMutex, std::defer_lock);
        if (limited)
            lock.lock();
        spawnError = posix_spawn(&pid, arguments.front(), &actions, &attributes, arguments.data(), environ);
        if (limited && spawnError == 0)
            g_limitedRuns.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawnError != 0) {
        close(fds[0]);
        return outcome;
    }
    outcome.started = true;

    // Read to end of file before waiting, so a program that prints more than
    // the pipe holds keeps going. Under limits, one byte past the bound tells
    // that there was more.
    const qint64 room = limits.outputBytes >= 0 ? limits.outputBytes + 1 : -1;
    char buffer[65536];
    for (;;) {
        if (limited) {
            pollfd readable{fds[0], POLLIN, 0};
            const int ready = poll(&readable, 1, millisecondsLeft(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                outcome.timedOut = true;
                break;
            }
        }
        size_t wanted = sizeof buffer;
        if (room >= 0)
            wanted =
                static_cast<size_t>(std::min<qint64>(qint64(sizeof buffer), room - outcome.output.size()));
        const ssize_t count = read(fds[0], buffer, wanted);
        if (count > 0) {
            outcome.output.append(buffer, count);
            if (room >= 0 && outcome.output.size() >= room) {
                outcome.output.truncate(limits.outputBytes);
                outcome.cut = true;
                break;
            }
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);

    if (limited) {
        // A program that closed its output may still run: its end is waited
        // for within the same time, without reaping it, so that it stays in
        // the list until then.
        while (!outcome.cut && !outcome.timedOut) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
                errno != EINTR)
                break;
            if (info.si_pid == pid)
                break;
            if (millisecondsLeft(deadline) == 0) {
                outcome.timedOut = true;
                break;
            }
            const int nap = millisecondsLeft(deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(nap < 0 || nap > 10 ? 10 : nap));
        }
        std::lock_guard lock(g_limitedMutex);
        if (outcome.cut || outcome.timedOut)
            kill(-pid, SIGKILL);
        g_limitedRuns.erase(pid);
    }

    while (waitpid(pid, &outcome.status, 0) < 0) {
        if (errno != EINTR) {
            outcome.status = -1;
            break;
        }
    }
    return outcome;
}

} // namespace

QString CommandRunner::run(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return QString();
    QByteArrayList argv{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        argv.append(argument.toLocal8Bit());
    const Outcome outcome = spawnAndCollect(argv, StandardError::IntoOutput);
    return QString::fromUtf8(outcome.output);
}

namespace {

// pkexec clears the environment; our root has to travel with the command so
// that an administrator run inside a test or demo root stays inside it.
bool elevate(QByteArrayList& argv)
{
    if (geteuid() == 0)
        return true;
    const char* pkexec = nullptr;
    for (const char* candidate : pkexecPaths) {
        if (access(candidate, X_OK) == 0) {
            pkexec = candidate;
            break;
        }
    }
    if (!pkexec)
        return false;
    const QByteArray root = qgetenv("PALISOR_ROOT");
    if (!root.isEmpty()) {
        argv.prepend("PALISOR_ROOT=" + root);
        argv.prepend("/usr/bin/env");
    }
    argv.prepend(pkexec);
    return true;
}

enum class LineEnds { Returns, Kept };

QString scriptResult(const Outcome& outcome, LineEnds lineEnds = LineEnds::Returns)
{
    if (!outcome.started || !WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0)
        return scriptErrorResult;
    QString result = QString::fromUtf8(outcome.output);
    if (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    if (lineEnds == LineEnds::Returns)
        result.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return result;
}

QByteArrayList argumentVector(const QString& program, const QStringList& arguments)
{
    QByteArrayList argv{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        argv.append(argument.toLocal8Bit());
    return argv;
}

} // namespace

QString CommandRunner::doShellScript(const QString& command, bool withAdministratorPrivileges)
{
    QByteArrayList argv{"/bin/sh", "-c", command.toLocal8Bit()};
    if (withAdministratorPrivileges && !elevate(argv))
        return scriptErrorResult;
    return scriptResult(spawnAndCollect(argv, StandardError::Discarded));
}

QString CommandRunner::runChecked(const QString& program, const QStringList& arguments, Limits limits)
{
    if (program.isEmpty())
        return scriptErrorResult;
    Outcome outcome = spawnAndCollect(argumentVector(program, arguments), StandardError::Discarded, limits);
    if (outcome.timedOut) {
        qCWarning(lcPlatform, "%s ran past %d ms and was ended", qUtf8Printable(program),
                  limits.milliseconds);
        return scriptErrorResult;
    }
    if (outcome.cut) {
        // What it wrote within the bound is its answer; we ended it, so
        // its status says nothing.
        qCWarning(lcPlatform, "%s wrote more than %lld bytes; the rest was not read and it was ended",
                  qUtf8Printable(program), static_cast<long long>(limits.outputBytes));
        outcome.status = 0;
    }
    return scriptResult(outcome, LineEnds::Kept);
}

void CommandRunner::endLimitedRuns()
{
    std::lock_guard lock(g_limitedMutex);
    for (const pid_t group : g_limitedRuns)
        kill(-group, SIGKILL);
}

QString CommandRunner::runAsAdministrator(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return scriptErrorResult;
    QByteArrayList argv = argumentVector(program, arguments);
    if (!elevate(argv))
        return scriptErrorResult;
    return scriptResult(spawnAndCollect(argv, StandardError::Discarded));
}

CommandRunner& CommandRunner::shared()
{
    static CommandRunner realRunner;
    CommandRunner* runner = installedRunner.load();
    return runner ? *runner : realRunner;
}

void CommandRunner::setShared(CommandRunner* runner)
{
    installedRunner.store(runner);
}
