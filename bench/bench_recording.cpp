#include "alerts/PANotifyController.h"
#include "app/MainInterface.h"
#include "bench/AgentBenchmarkMain.h"
#include "bench/DatagramRoundTrip.h"
#include "bench/QuietCenter.h"
#include "core/PAConfiguration.h"
#include "core/PAConfigurationRecords.h"
#include "core/PAPreferenceTable.h"
#include "core/SharedState.h"
#include "daemonlink/PAAppsIndex.h"
#include "daemonlink/PARuleSnapshot.h"
#include "daemonlink/managesocketagent.h"
#include "mainwindow/PAController.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// With alerts off, every program not yet managed is recorded as a new app on
// the main thread, and the requests behind it wait for that. Measured with
// 10,000 and 100,000 saved apps and the main window up: one recording, from
// the dispatcher's hand to the main thread being free again with the copy the
// socket's thread answers from brought up to date; and a burst of 400
// requests from 40 programs never seen before, sent at once by a daemon of
// our own, timed to the slowest answer. Goals: the figure at 100,000 apps at
// most three times the one at 10,000, and the burst's slowest answer at most
// 1.5 s.
namespace {

using roundtrip::boundDatagramSocket;
using roundtrip::datagram;
using roundtrip::datagramAddress;
using roundtrip::DatagramAddress;
using Clock = std::chrono::steady_clock;

constexpr int kBurstRequests = 400;
constexpr int kBurstPrograms = 40;

// `apps` saved apps, bundles and tools with a few matches each.
QByteArray configurationFile(int apps)
{
    QVariantList records{PAConfigurationRecords::preferencesRecord()};
    for (int i = 0; i < apps; ++i) {
        const bool bundle = i % 2 == 0;
        const QString name =
            bundle ? QStringLiteral("Application %1.app").arg(i) : QStringLiteral("tool-%1").arg(i);
        const QString path =
            bundle ? QStringLiteral("/Applications/") + name : QStringLiteral("/usr/local/bin/") + name;
        const QStringList binaries = bundle ? QStringList{name + QLatin1Char('/')} : QStringList{path};
        records.append(QVariantMap{
            {"PalisorClassName", QStringLiteral("PAApplication")},
            {"appName", name},
            {"appPath", path},
            {"appBinaries", binaries},
            {"appIsBundle", bundle},
            {"appIsBlockedOrAllowed", qlonglong(i % 5)},
            {"appMatches", QVariantList{QStringLiteral("@10.%1.%2.1").arg(i % 256).arg(i / 256 % 256),
                                        QStringLiteral("#%1").arg(1000 + i % 1000)}}});
    }
    return PropertyList::toData(records, PropertyList::Format::Binary);
}

// The agent in this process, as it runs: its configuration loaded by its own
// loader, alerts off, its main window up, its receive loop on its own thread.
class RecordingRig
{
public:
    explicit RecordingRig(int apps)
        : m_root(QStringLiteral("/tmp/palisor-bench.XXXXXX"))
    {
        qputenv("PALISOR_ROOT", m_root.path().toLocal8Bit());
        QDir().mkpath(m_root.filePath(QStringLiteral("var/run/palisor/agent")));
        DistributedNotificationCenter::setDefaultCenter(&m_center);
        m_interface = std::make_unique<MainInterface>();
        const QString configuration = m_root.filePath(QStringLiteral("palisor.conf"));
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly))
            file.write(configurationFile(apps));
        file.close();
        m_loaded =
            m_interface->configuration()->loadConf(configuration) && sharedAppsLibrary.size() == size_t(apps);
        enableNotifications = false;
        m_interface->palisorController()->window()->resize(1000, 700);
        m_interface->palisorController()->window()->show();
        settle();

        m_daemon = boundDatagramSocket(datagramAddress(managesocketagent::daemonSocketPath()));
        QString error;
        managesocketagent::setUpSocket(&error);
        managesocketagent* endpoint = m_interface->socketAgent();
        m_loop = std::thread([endpoint] { endpoint->receiveLoop(); });
    }

    ~RecordingRig()
    {
        managesocketagent::stopReceiving();
        m_loop.join();
        close(m_daemon);
        for (QProcess* program : m_programs) {
            program->kill();
            program->waitForFinished();
            delete program;
        }
        m_interface.reset();
        DistributedNotificationCenter::setDefaultCenter(nullptr);
        sharedAppsLibrary.clear();
        qunsetenv("PALISOR_ROOT");
    }

    bool loaded() const { return m_loaded; }
    PANotifyController& dispatcher() { return *m_interface->notifyController(); }

    // Until the main thread has nothing left to do: the view's layout, the
    // copy the socket's thread answers from.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // `count` running programs that no saved app names, each a copy of sleep
    // of its own; their process ids.
    std::vector<qint64> startNewPrograms(int count)
    {
        std::vector<qint64> pids;
        for (int i = 0; i < count; ++i) {
            const QString program =
                m_root.filePath(QStringLiteral("bin/new-program-%1").arg(m_programs.size()));
            QDir().mkpath(QFileInfo(program).absolutePath());
            QFile::copy(QStringLiteral("/bin/sleep"), program);
            auto* process = new QProcess;
            process->start(program, {QStringLiteral("600")});
            process->waitForStarted();
            m_programs.push_back(process);
            const qint64 pid = process->processId();
            // The exec must be through before the path is looked up.
            while (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != program)
                std::this_thread::yield();
            pids.push_back(pid);
        }
        return pids;
    }

    // The seconds from sending to the answer of the slowest of
    // kBurstRequests requests sent at once, kBurstPrograms new programs
    // asking in turn; a negative figure when an answer did not come.
    double slowestAnswerSeconds()
    {
        const std::vector<qint64> pids = startNewPrograms(kBurstPrograms);
        std::vector<QByteArray> requests;
        for (int i = 0; i < kBurstRequests; ++i)
            requests.push_back(datagram(QStringLiteral("1 10.0.0.5 %1 %2 TCP 4 0")
                                            .arg(20000 + m_burst * kBurstRequests + i)
                                            .arg(pids[size_t(i % kBurstPrograms)])));
        ++m_burst;
        std::vector<Clock::time_point> sent(requests.size());
        double slowest = 0;
        QEventLoop loop;
        const DatagramAddress agent = datagramAddress(managesocketagent::agentSocketPath());
        std::thread reader([&] {
            char answer[roundtrip::kDatagramSize];
            for (size_t received = 0; received < requests.size(); ++received) {
                const ssize_t size = recv(m_daemon, answer, sizeof answer, 0);
                if (size <= 0) {
                    slowest = -1;
                    break;
                }
                const auto now = Clock::now();
                // The answer begins with its request's text; the port tells which.
                const QList<QByteArray> fields = QByteArray(answer, size).split(' ');
                const size_t index = size_t(fields.value(2).toInt() - 20000) % requests.size();
                slowest = std::max(slowest, std::chrono::duration<double>(now - sent[index]).count());
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        std::thread sender([&] {
            for (size_t i = 0; i < requests.size(); ++i) {
                sent[i] = Clock::now();
                sendto(m_daemon, requests[i].constData(), size_t(requests[i].size()), 0,
                       reinterpret_cast<const sockaddr*>(&agent.address), agent.length);
            }
        });
        loop.exec();
        sender.join();
        reader.join();
        settle();
        return slowest;
    }

private:
    QTemporaryDir m_root;
    QuietCenter m_center;
    std::unique_ptr<MainInterface> m_interface;
    bool m_loaded = false;
    int m_daemon = -1;
    std::thread m_loop;
    std::vector<QProcess*> m_programs;
    int m_burst = 0;
};

// One recording, from the dispatcher to a main thread free again with the
// copy the socket's thread answers from up to date.
void recordOneNewApp(benchmark::State& state)
{
    RecordingRig rig(static_cast<int>(state.range(0)));
    if (!rig.loaded()) {
        state.SkipWithError("the configuration did not load");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        rig.dispatcher().recordRequest(QStringLiteral("/opt/new/program-%1").arg(next++));
        RecordingRig::settle();
        PARuleSnapshots::publish();
    }
    state.counters["apps"] = double(state.range(0));
}
BENCHMARK(recordOneNewApp)->Arg(10000)->Arg(100000)->Iterations(100)->Unit(benchmark::kMillisecond);

// The slowest answer of a burst; best of three bursts.
void burstWithNewPrograms(benchmark::State& state)
{
    RecordingRig rig(static_cast<int>(state.range(0)));
    if (!rig.loaded()) {
        state.SkipWithError("the configuration did not load");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            const double slowest = rig.slowestAnswerSeconds();
            if (slowest < 0) {
                state.SkipWithError("an answer did not come");
                return;
            }
            best = std::min(best, slowest);
        }
        state.SetIterationTime(best);
    }
    state.counters["apps"] = double(state.range(0));
    state.counters["slowest_s"] = best;
    state.counters["slowest_goal_s"] = 1.5;
}
BENCHMARK(burstWithNewPrograms)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
