/*
 * Drives one soak or measurement run against the agent and turns what it sees into a pass or a
 * list of failures. The command line is parsed into Options first. SoakSystem then sets up the
 * root and starts the agent, and SoakDaemon binds, connects and sends numbered requests with at
 * most a window of them waiting. A SoakReporter floods the report socket alongside, and a
 * MemorySampler follows the agent's memory. All these share the agent's pid, which look() polls
 * through /proc so a death ends every wait. After the run come the figures and checks, then a few
 * fresh requests, SIGTERM, and a last count of answers that should never have come.
 */
#include "soak/SoakSystem.h"
#include "soak/SoakTraffic.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

// palisor-soak: the real PalisorAgent in a root of its own, with saved rules,
// fed by the daemon's requests (valid and junk, at most a window of them
// waiting, as a daemon with waiting connections has) while a second sender
// floods its report socket (valid and junk records). It checks that every
// request due an answer gets exactly one, the right one; that the agent
// lives through it in bounded memory; that it still answers a fresh request
// promptly at the end and quits cleanly. Exits 1 on any failure.
namespace {

// Filled in argument order, so the presets of --measure and --burst overwrite anything given
// before them, while options given after them win.
struct Options
{
    // Set only by --measure, which also makes parse set the window to the request count so the
    // window never holds a request back.
    bool measure = false;
    // Requests sent as fast as the socket takes them, none waited for.
    bool burst = false;
    // parse accepts this only together with --burst; it turns alerts on and adds a 500 ms pause
    // after the first request.
    bool behindAlert = false;
    // Three answers a request, for a daemon that reads them slowly.
    bool slowReader = false;
    // The run's requests carry serials 1 to this count; the fresh requests of the end take the
    // next kFresh serials.
    uint64_t requests = 100000;
    uint64_t reports = 1000000;
    // The most requests left waiting at once. Under --measure or --burst it is replaced by the
    // request count.
    int window = 256;
    // Set only by --measure. Request n is due at started + (n - 1) * intervalMs; at 10 ms, serial
    // 3 is due 20 ms after the start.
    int intervalMs = 0;
    // Passed to soakRequest for the run's requests only; the fresh requests of the end are always
    // built with false.
    bool junk = true;
    // A bound on growth in MB, compared in KB (times 1024) against the peak above the idle start.
    int64_t rssBoundMb = 100;
    int64_t promptMs = 100;
    // The goal for every answer under the flood: checked in the measurement,
    // and in the soak only when asked for (it states its figures).
    int64_t slowestMs = -1;
    int answerTimeoutS = 10;
    // May come from the build's PALISOR_SOAK_AGENT_PATH; if it is still empty after parsing, main
    // prints usage and exits 2.
    QString agent;
    bool keep = false;
};

// Printed to stdout for --help and to stderr for bad arguments.
void usage(FILE* to)
{
    std::fprintf(to, "usage: palisor-soak [--requests N] [--reports N] [--window N] [--rss-bound-mb N]\n"
                     "                    [--prompt-ms N] [--slowest-ms N] [--answer-timeout-s N]\n"
                     "                    [--agent PATH] [--keep]\n"
                     "       palisor-soak --measure [options as above]\n"
                     "       palisor-soak --burst [--behind-alert [--slow-reader]] [options as above]\n"
                     "The soak sends --requests daemon requests (100000; saved-rule ones, bad pids and\n"
                     "malformed texts, at most --window (256) waiting) while --reports connection\n"
                     "reports (1000000) go to the report socket as fast as it takes them. It fails\n"
                     "when a request due an answer does not get exactly one, the right one, within\n"
                     "--answer-timeout-s (10); when resident memory peaks more than --rss-bound-mb\n"
                     "(100) above the idle start; when a fresh request at the end takes more than\n"
                     "--prompt-ms (100); when an answer takes more than --slowest-ms (not checked\n"
                     "unless given); or when the agent crashes or quits with another status than 0.\n"
                     "--measure: 200 saved-rule requests 10 ms apart during 300000 reports (two valid,\n"
                     "one junk), with --slowest-ms 100. --keep leaves the temporary root in place.\n"
                     "--burst: --requests (20000) sent as fast as the agent's socket takes them, none\n"
                     "waited for, half for saved programs and half for a process that has ended,\n"
                     "alerts off, no reports. --behind-alert: alerts on; the first request asks about\n"
                     "a program no rule names, and a third of the rest are for it and wait for its\n"
                     "alert to run out (3 s), which passes it. --slow-reader: behind the alert, eight\n"
                     "of every ten requests draw three answers each (an asking program's address,\n"
                     "port and network matches), one is for the asked program and one for a process\n"
                     "that has ended, and the daemon reads its answers slowly (about 10,000 a\n"
                     "second): every answer of every request must still come.\n");
}

// Returns false on an unknown argument, on a missing, non-numeric or negative number, on zero for
// --requests, --window or --answer-timeout-s, and on a mode combination that is not allowed.
bool parse(const QStringList& arguments, Options* options)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        // Steps i past the value, so the loop does not read the value as an option. A missing
        // value comes back from value() as an empty string, which fails toLongLong and so fails
        // the argument.
        const auto number = [&](auto* value) {
            bool ok = false;
            const qlonglong parsed = arguments.value(++i).toLongLong(&ok);
            if (!ok || parsed < 0)
                return false;
            *value = std::remove_reference_t<decltype(*value)>(parsed);
            return true;
        };
        bool ok = true;
        // Presets of the measurement: "--measure --requests 50" sends 50 requests, but "--requests
        // 50 --measure" sends 200.
        if (name == QLatin1String("--measure")) {
            options->measure = true;
            options->requests = 200;
            options->reports = 300000;
            options->intervalMs = 10;
            options->junk = false;
            options->slowestMs = 100;
        } else if (name == QLatin1String("--burst")) {
            options->burst = true;
            options->requests = 20000;
            options->reports = 0;
            options->junk = false;
        } else if (name == QLatin1String("--behind-alert"))
            options->behindAlert = true;
        else if (name == QLatin1String("--slow-reader"))
            options->slowReader = true;
        else if (name == QLatin1String("--requests"))
            ok = number(&options->requests) && options->requests > 0;
        else if (name == QLatin1String("--reports"))
            ok = number(&options->reports);
        else if (name == QLatin1String("--window"))
            ok = number(&options->window) && options->window > 0;
        else if (name == QLatin1String("--rss-bound-mb"))
            ok = number(&options->rssBoundMb);
        else if (name == QLatin1String("--prompt-ms"))
            ok = number(&options->promptMs);
        else if (name == QLatin1String("--slowest-ms"))
            ok = number(&options->slowestMs);
        else if (name == QLatin1String("--answer-timeout-s"))
            ok = number(&options->answerTimeoutS) && options->answerTimeoutS > 0;
        else if (name == QLatin1String("--agent") && i + 1 < arguments.size())
            options->agent = arguments[++i];
        else if (name == QLatin1String("--keep"))
            options->keep = true;
        else
            ok = false;
        if (!ok)
            return false;
    }
    // std::min keeps a request count above INT_MAX from overflowing the int window.
    if (options->measure || options->burst)
        options->window = int(std::min<uint64_t>(options->requests, INT_MAX));
    // --behind-alert needs --burst, and --slow-reader needs --behind-alert; "--burst
    // --slow-reader" alone is rejected.
    return (!options->behindAlert || options->burst) && (!options->slowReader || options->behindAlert);
}

// Alive and not a zombie: QProcess hears of an end only in an event loop.
bool alive(qint64 pid)
{
    // The state letter sits two characters after the closing parenthesis of the command name.
    // lastIndexOf finds that parenthesis even when the name itself contains ')'. A missing file,
    // as for a reaped process, counts as not alive.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Nanoseconds to milliseconds for printing: 2500000 ns gives 2.5.
double ms(int64_t ns)
{
    return double(ns) / 1e6;
}

// Collects failure texts; the run passes only when none were added.
struct Verdict
{
    QStringList failures;
    void check(bool ok, const QString& failure)
    {
        if (!ok)
            failures << failure;
    }
};

} // namespace

// Exits 0 on a pass, 1 on a failed set-up or check, and 2 on bad arguments.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Options options;
#ifdef PALISOR_SOAK_AGENT_PATH
    options.agent = QStringLiteral(PALISOR_SOAK_AGENT_PATH);
#endif
    // Checked before parse, so --help works next to any other argument.
    if (application.arguments().contains(QStringLiteral("--help"))) {
        usage(stdout);
        return 0;
    }
    if (!parse(application.arguments(), &options) || options.agent.isEmpty()) {
        usage(stderr);
        return 2;
    }
    // Line-buffered, so each figure line goes out as soon as it is written, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A reader of the figures that goes away (`| head`) costs lines, not the
    // run and its clean-up.
    std::signal(SIGPIPE, SIG_IGN);

    SoakSystem system;
    if (options.keep)
        system.keepRoot();
    constexpr double kAlertTimeoutS = 3.0;
    // Alerts are configured only for bursts, with the 3 s timeout the usage text gives.
    if (options.burst)
        system.setAlerts(options.behindAlert, kAlertTimeoutS);
    // The slow reader's three-answer requests take precedence over burst requests, and burst
    // requests over the mixed soak requests.
    const auto requestOf = [&options, &system](uint64_t serial, bool junk) {
        if (options.slowReader)
            return soakThreeAnswerRequest(serial, system.programs());
        return options.burst ? soakBurstRequest(serial, options.behindAlert, system.programs())
                             : soakRequest(serial, junk, system.programs());
    };
    // Past the run's requests, the fresh ones of the end.
    constexpr uint64_t kFresh = 3;
    // Sized for the run's serials plus the fresh ones, so the fresh requests of the end are
    // tracked too.
    SoakDaemon daemon(options.requests + kFresh, options.slowReader);
    QString error;
    // Short-circuits at the first step that fails; the root, the daemon's socket, the agent and
    // the connection are needed in that order. The error is printed with the agent's last 20
    // lines.
    if (!system.setUp(&error) || !daemon.bind(&error) || !system.startAgent(options.agent, 30000, &error) ||
        !daemon.connectToAgent(&error)) {
        std::fprintf(stderr, "palisor-soak: %s\n%s\n", qUtf8Printable(error),
                     qUtf8Printable(system.agentOutputTail(20)));
        return 1;
    }
    const qint64 pid = system.agent().processId();
    std::printf("palisor-soak: agent %lld in %s; %llu requests (%s), %llu reports\n", pid,
                qUtf8Printable(system.root()), static_cast<unsigned long long>(options.requests),
                options.measure ? "saved-rule, 10 ms apart"
                : options.burst
                    ? (options.slowReader ? "a burst of three answers each behind an open alert, read slowly"
                       : options.behindAlert ? "a burst behind an open alert"
                                             : "a burst, alerts off")
                    : qPrintable(QStringLiteral("valid and junk, window %1").arg(options.window)),
                static_cast<unsigned long long>(options.reports));

    // The memory it holds once started, idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // -1 marks a value that was not read; the memory check later demands startKb > 0, so a failed
    // read fails it.
    int64_t startKb = -1;
    int64_t hwmKb = -1;
    MemorySampler::read(pid, &startKb, &hwmKb);

    Verdict verdict;
    bool died = false;
    // The answer timeout in ns, e.g. 10 s gives 10000000000.
    const int64_t timeoutNs = int64_t(options.answerTimeoutS) * 1000000000;
    const int64_t started = soakNow();
    uint64_t sent = 0;
    uint64_t unsent = 0;
    int64_t lastProgress = started;
    uint64_t lastReports = 0;
    std::string reportFailure;
    uint64_t duplicatesAtTheEnd = 0;
    uint64_t junkAtTheEnd = 0;
    uint64_t straysAtTheEnd = 0;
    uint64_t answersAtTheEnd = 0;
    {
        MemorySampler sampler(pid);
        SoakReporter reporter(options.reports, system.programs());
        reporter.start();
        // Starting at 0 makes the first look() do its checks at once.
        int64_t lastLook = 0;
        // Every so often: is the agent there, and is the report socket still
        // taking records? Returns false to stop.
        const auto look = [&] {
            const int64_t now = soakNow();
            // Rate-limits the checks to once every 50 ms; calls in between just return true.
            if (now - lastLook < 50000000)
                return true;
            lastLook = now;
            if (!alive(pid)) {
                died = true;
                return false;
            }
            // Sending new records, or having finished, counts as progress. After 30 s with
            // neither, the reporter is stopped and the stall is recorded, but the run goes on.
            if (reporter.sent() != lastReports || reporter.finished()) {
                lastReports = reporter.sent();
                lastProgress = now;
            } else if (now - lastProgress > 30 * int64_t(1000000000)) {
                reportFailure = "the report socket took nothing for 30 s";
                reporter.stop();
            }
            return true;
        };

        // The loop ends early once look() finds the agent gone.
        for (uint64_t serial = 1; serial <= options.requests && !died; ++serial) {
            if (options.intervalMs > 0) {
                const int64_t due = started + int64_t(serial - 1) * options.intervalMs * 1000000;
                while (soakNow() < due && look())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Holds the next request while the window is full, calling expire with the timeout on
            // every pass; look() ends the wait if the agent died.
            while (daemon.outstanding() >= options.window && look()) {
                daemon.expire(timeoutNs);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            // The waits above may have ended because the agent died, not because it was time to
            // send.
            if (died)
                break;
            // A request that could not be sent is counted, and any such request fails the verdict.
            if (daemon.send(serial, requestOf(serial, options.junk)))
                ++sent;
            else
                ++unsent;
            // The alert opens before the burst comes.
            if (options.behindAlert && serial == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            daemon.expire(timeoutNs);
            look();
        }
        // Drains until every request is settled and the reporter has finished; only a death
        // (look() returning false) ends this early.
        while (!died && (!daemon.settled() || !reporter.finished()) && look()) {
            daemon.expire(timeoutNs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A stall seen by look() takes precedence over the reporter's own failure text.
        if (reportFailure.empty())
            reportFailure = reporter.failure();
        reporter.stop();
        // Only serials up to the run's count, so the fresh requests sent later are not in these
        // figures.
        const SoakDaemon::Figures figures = daemon.figures(options.requests);
        const double seconds = double(soakNow() - started) / 1e9;
        std::printf(
            "requests: %llu sent (%llu valid, %llu bad pid, %llu malformed), all settled in %.1f s; %llu "
            "could not be sent\n",
            static_cast<unsigned long long>(sent), static_cast<unsigned long long>(figures.sent[0]),
            static_cast<unsigned long long>(figures.sent[1]),
            static_cast<unsigned long long>(figures.sent[2]), seconds,
            static_cast<unsigned long long>(unsent));
        std::printf("answers: %llu once and right, %llu unanswered, %llu only in part, %llu after %d s, %llu "
                    "duplicates, %llu wrong, %llu to malformed requests, %llu to nothing sent\n",
                    static_cast<unsigned long long>(figures.answeredOnce),
                    static_cast<unsigned long long>(figures.unanswered),
                    static_cast<unsigned long long>(figures.partly),
                    static_cast<unsigned long long>(figures.late), options.answerTimeoutS,
                    static_cast<unsigned long long>(figures.duplicates),
                    static_cast<unsigned long long>(figures.wrong),
                    static_cast<unsigned long long>(figures.junkAnswered),
                    static_cast<unsigned long long>(figures.strays));
        std::printf("answer time: p50 %.2f ms, p99 %.2f ms, slowest %.2f ms\n", ms(figures.p50Ns),
                    ms(figures.p99Ns), ms(figures.slowestNs));
        std::printf("reports: %llu sent (%llu valid) in %.1f s, %llu full-socket waits of 1 s\n",
                    static_cast<unsigned long long>(reporter.sent()),
                    static_cast<unsigned long long>(reporter.validSent()), reporter.seconds(),
                    static_cast<unsigned long long>(reporter.stalls()));
        if (!figures.firstWrong.empty())
            std::printf("first wrong answer: %s\n", figures.firstWrong.c_str());

        // Valid and bad-pid requests are due an answer; malformed ones are not, and any answer to
        // one is counted in junkAnswered instead.
        const uint64_t due = figures.sent[0] + figures.sent[1];
        verdict.check(unsent == 0, QStringLiteral("%1 requests could not be sent").arg(unsent));
        verdict.check(figures.answeredOnce == due,
                      QStringLiteral("%1 of %2 requests answered once, right and within %3 s")
                          .arg(figures.answeredOnce)
                          .arg(due)
                          .arg(options.answerTimeoutS));
        // Kept so the final count can show what arrived after this point.
        duplicatesAtTheEnd = figures.duplicates;
        junkAtTheEnd = figures.junkAnswered;
        straysAtTheEnd = figures.strays;
        answersAtTheEnd = duplicatesAtTheEnd + junkAtTheEnd + straysAtTheEnd;
        verdict.check(reportFailure.empty() && reporter.sent() == options.reports,
                      QStringLiteral("%1 of %2 reports sent%3")
                          .arg(reporter.sent())
                          .arg(options.reports)
                          .arg(reportFailure.empty()
                                   ? QString()
                                   : QStringLiteral(": ") + QString::fromStdString(reportFailure)));
        // On only when --slowest-ms was given or --measure set it to 100.
        if (options.slowestMs >= 0)
            verdict.check(figures.slowestNs <= options.slowestMs * 1000000,
                          QStringLiteral("slowest answer %1 ms, more than %2 ms")
                              .arg(ms(figures.slowestNs), 0, 'f', 1)
                              .arg(options.slowestMs));

        // At the end, a fresh request is answered promptly: one at a time,
        // the slowest of a few counts.
        int64_t freshNs = 0;
        // Fresh requests go one at a time and the slowest counts: answers in 3, 7 and 5 ms give 7
        // ms. INT64_MAX marks a send failure or timeout and fails the prompt check.
        for (uint64_t serial = options.requests + 1; serial <= options.requests + kFresh && !died; ++serial) {
            const int64_t askedAt = soakNow();
            if (!daemon.send(serial, requestOf(serial, false))) {
                freshNs = INT64_MAX;
                break;
            }
            int64_t answerNs = 0;
            // Ends on an answer, on the timeout, or when look() finds the agent gone.
            while (!daemon.answeredWithin(serial, &answerNs) && soakNow() - askedAt < timeoutNs && look())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            // Asked again because the loop may have ended by timeout or death rather than by an
            // answer.
            if (!daemon.answeredWithin(serial, &answerNs)) {
                freshNs = INT64_MAX;
                break;
            }
            freshNs = std::max(freshNs, answerNs);
        }
        // After a death the fresh check is skipped; the death is reported as a failure of its own
        // below.
        if (!died) {
            const SoakDaemon::Figures fresh = daemon.figures(options.requests + kFresh);
            if (freshNs == INT64_MAX)
                std::printf("fresh request at the end: unanswered within %d s\n", options.answerTimeoutS);
            else
                std::printf("fresh request at the end: answered in %.2f ms (limit %lld ms)\n", ms(freshNs),
                            static_cast<long long>(options.promptMs));
            // Besides speed, the wrong count must not have grown, so a fresh answer that was wrong
            // also fails.
            verdict.check(freshNs <= options.promptMs * 1000000 && fresh.wrong == figures.wrong,
                          QStringLiteral("a fresh request at the end is not answered right within %1 ms")
                              .arg(options.promptMs));
        }

        int64_t endKb = -1;
        // Also refreshes hwmKb; the peak is the larger of the sampler's peak and that reading.
        MemorySampler::read(pid, &endKb, &hwmKb);
        const int64_t peakKb = std::max(sampler.peakKb(), hwmKb);
        std::printf(
            "memory: %.1f MB at start, %.1f MB at the end, peak %.1f MB (VmHWM %.1f MB), growth %.1f MB "
            "(bound %lld MB)\n",
            double(startKb) / 1024, double(std::max<int64_t>(endKb, 0)) / 1024, double(peakKb) / 1024,
            double(std::max<int64_t>(hwmKb, 0)) / 1024, double(peakKb - startKb) / 1024,
            static_cast<long long>(options.rssBoundMb));
        // E.g. 20480 KB at the start and a peak of 112640 KB is growth of 90 MB, within the
        // default 100.
        verdict.check(startKb > 0 && peakKb - startKb <= options.rssBoundMb * 1024,
                      QStringLiteral("resident memory grew by %1 MB, more than %2 MB")
                          .arg(double(peakKb - startKb) / 1024, 0, 'f', 1)
                          .arg(options.rssBoundMb));
    }

    if (died) {
        // Waiting lets QProcess pick up the exit status and code that the message reports.
        system.agent().waitForFinished(5000);
        verdict.check(false,
                      QStringLiteral("the agent ended during the run (%1, status %2)")
                          .arg(system.agent().exitStatus() == QProcess::NormalExit ? QStringLiteral("exit")
                                                                                   : QStringLiteral("crash"))
                          .arg(system.agent().exitCode()));
    } else {
        // Ended as the session ends it.
        system.agent().terminate();
        const bool ended = system.agent().waitForFinished(60000);
        verdict.check(ended, QStringLiteral("the agent did not end within 60 s of SIGTERM"));
        if (ended)
            std::printf("quit: %s, status %d\n",
                        system.agent().exitStatus() == QProcess::NormalExit ? "normal exit" : "crashed",
                        system.agent().exitCode());
    }
    // Clean means not running, a normal exit and status 0.
    const bool clean = system.agent().state() == QProcess::NotRunning &&
                       system.agent().exitStatus() == QProcess::NormalExit && system.agent().exitCode() == 0;
    // A death is already a failure of its own, so it is not reported here a second time.
    verdict.check(died || clean, QStringLiteral("the agent did not quit with status 0"));

    // Whatever the agent sent until it ended counts too: a second answer may
    // come long after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Counts over every serial, including answers that came in the 200 ms after the agent ended.
    const SoakDaemon::Figures last = daemon.figures(options.requests + kFresh);
    const uint64_t extra = last.duplicates + last.junkAnswered + last.strays;
    // Prints only what grew since the snapshot; the check below still counts the whole run.
    if (extra > answersAtTheEnd)
        std::printf("after the end: %llu more duplicates, %llu more answers to malformed requests, %llu more "
                    "to nothing sent\n",
                    static_cast<unsigned long long>(last.duplicates - duplicatesAtTheEnd),
                    static_cast<unsigned long long>(last.junkAnswered - junkAtTheEnd),
                    static_cast<unsigned long long>(last.strays - straysAtTheEnd));
    // Any duplicate, stray answer, or answer to a malformed request fails the run, whenever it
    // came.
    verdict.check(extra == 0, QStringLiteral("%1 answers that are duplicates, or to requests never made or "
                                             "malformed")
                                  .arg(extra));

    if (verdict.failures.isEmpty()) {
        std::printf("palisor-soak: passed\n");
        return 0;
    }
    for (const QString& failure : verdict.failures)
        std::printf("FAILED: %s\n", qUtf8Printable(failure));
    // The agent's last 15 lines are shown only on a failure.
    std::printf("the agent's last lines:\n%s\n", qUtf8Printable(system.agentOutputTail(15)));
    return 1;
}
