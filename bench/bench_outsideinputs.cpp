#include "PeakMemory.h"
#include "alerts/PANotifyLookups.h"
#include "bench/AgentBenchmarkMain.h"
#include "core/PAWorkQueues.h"
#include "platform/AppPictures.h"
#include "platform/CommandRunner.h"
#include "platform/DesktopEntries.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"
#include "setup/PACustomPresetsWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

// What other users and other programs can hand the agent: a shared presets
// folder crowded by another user, a whois that never stops writing or never
// ends, and apps whose desktop entries name huge pictures. Each reports its
// time and the process's peak resident memory (peak_MB); run one case per
// process for its own peak, as root for the other user's files.
namespace {

// The process's resident memory now, in MB.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

// BM_CrowdedPresetsFolder/N: N preset-named files of uid 4242 at the top of
// the shared folder, then one preset of ours; the listing and the look-up by
// location find ours (found = 1).
void BM_CrowdedPresetsFolder(benchmark::State& state)
{
    const int crowd = static_cast<int>(state.range(0));
    const QString folder = PACustomPresetsWindowController::thePath();
    QDir().mkpath(folder);
    const QByteArray prefix = QFile::encodeName(folder);
    for (int i = 0; i < crowd; ++i) {
        const QByteArray name = prefix + "crowd" + QByteArray::number(i) + ".plist";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::fchown(fd, 4242, 4242) != 0) {
            state.SkipWithError("cannot give files to another user (needs root)");
            return;
        }
        ::close(fd);
    }
    const QVariantMap preferences{{QStringLiteral("PalisorClassName"), QStringLiteral("PAPreferences")},
                                  {QStringLiteral("presetName"), QStringLiteral("Mine")},
                                  {QStringLiteral("presetDescription"), QString()},
                                  {QStringLiteral("presetLocationID"), QStringLiteral("H")},
                                  {QStringLiteral("presetLocationName"), QString()}};
    QFile mine(folder + QStringLiteral("mine.plist"));
    PropertyList::writeFile(mine.fileName(), QVariantList{preferences});

    double found = 0;
    for (auto _ : state) {
        PACustomPresetsWindowController presets;
        QEventLoop loop;
        QObject::connect(&presets, &PACustomPresetsWindowController::presetsListed, &loop, &QEventLoop::quit);
        presets.displayAllCustomPresets();
        loop.exec();
        found = 0;
        for (const auto& preset : presets.customPresetsLibrary)
            found += preset->presetFile() == mine.fileName();
        found += presets.getPathOfPresetWithLocationID(QStringLiteral("H")) == mine.fileName() ? 1 : 0;
    }
    state.counters["found_listed_and_by_location"] = found;
    state.counters["peak_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_CrowdedPresetsFolder)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real runner with a script in place of whois.
class StandInWhois : public CommandRunner
{
public:
    explicit StandInWhois(QString script)
        : m_script(std::move(script))
    {
    }
    QString runChecked(const QString& program, const QStringList& arguments, Limits limits) override
    {
        return CommandRunner::runChecked(program == QLatin1String("/usr/bin/whois") ? m_script : program,
                                         arguments, limits);
    }

private:
    const QString m_script;
};

// BM_Whois/0: a whois that never stops writing, asked 8 times; /1: one that
// never ends, and the pools ended (as at quit) one second after it started:
// quit_ms is how long their end took.
void BM_Whois(benchmark::State& state)
{
    const bool neverEnds = state.range(0) == 1;
    const QString script = Paths::root() + QStringLiteral("/whois-stand-in");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write(neverEnds ? "#!/bin/sh\nprintf partial\nexec sleep 100000\n"
                         : "#!/bin/sh\nexec tr '\\0' x </dev/zero\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    StandInWhois standIn(script);
    CommandRunner::setShared(&standIn);
    // The records go nowhere.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int formerOutput = ::dup(STDOUT_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    double quitMs = 0;
    for (auto _ : state) {
        auto queues = std::make_unique<PAWorkQueues>();
        for (int i = 0; i < (neverEnds ? 1 : 8); ++i)
            PANotifyLookups::clickWhois(*queues, QStringLiteral("192.0.2.1"));
        if (neverEnds)
            ::usleep(1000000);
        else
            queues->lookUps().waitForDone();
        QElapsedTimer quit;
        quit.start();
        queues.reset();
        quitMs = static_cast<double>(quit.nsecsElapsed()) / 1e6;
    }
    std::fflush(stdout);
    ::dup2(formerOutput, STDOUT_FILENO);
    ::close(formerOutput);
    ::close(devNull);
    CommandRunner::setShared(nullptr);
    state.counters["quit_ms"] = quitMs;
    state.counters["peak_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_Whois)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_LargeIcons/12: twelve apps whose entries name 4096 by 4096 PNGs (about
// 60 KB each), each drawn at 64 and 32 pixels as the alert and the lists draw
// them; longest_ms is the longest single drawing on the main thread, decoded
// the number of drawings decoded away from it.
void BM_LargeIcons(benchmark::State& state)
{
    const int apps = static_cast<int>(state.range(0));
    const QString root = Paths::root();
    QDir().mkpath(root + QStringLiteral("/opt/icons"));
    QDir().mkpath(root + QStringLiteral("/usr/share/applications"));
    // The pictures are made by a child, whose memory is not ours.
    const pid_t painter = ::fork();
    if (painter == 0) {
        for (int i = 0; i < apps; ++i) {
            QImage picture(4096, 4096, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
            picture.save(root + QStringLiteral("/opt/icons/app%1.png").arg(i));
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(painter, &status, 0);
    for (int i = 0; i < apps; ++i) {
        QFile entry(root + QStringLiteral("/usr/share/applications/app%1.desktop").arg(i));
        entry.open(QIODevice::WriteOnly);
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nExec=/opt/app%1/app\n"
                                   "Icon=/opt/icons/app%1.png\n")
                        .arg(i)
                        .toUtf8());
    }
    DesktopEntries::reset();
    DesktopEntries::iconNameForExecutable(QStringLiteral("/"));
    const double before = peakResidentMegabytes();
    int ready = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&AppPictures::shared(), &AppPictures::changed, [&ready] { ++ready; });
    double longest = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // The pictures decoded away from the main thread come in between
            // the rounds, as they would between two drawings of a window.
            QElapsedTimer waited;
            waited.start();
            while (round > 0 && ready < 2 * apps && waited.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            for (int i = 0; i < apps; ++i) {
                for (const int size : {64, 32}) {
                    QElapsedTimer drawing;
                    drawing.start();
                    const QIcon icon = Workspace::iconForApplication(QStringLiteral("/opt/app%1/app").arg(i));
                    benchmark::DoNotOptimize(icon.pixmap(size, size));
                    longest = std::max(longest, static_cast<double>(drawing.nsecsElapsed()) / 1e6);
                }
            }
        }
    }
    QObject::disconnect(counting);
    state.counters["decoded"] = ready;
    state.counters["longest_ms"] = longest;
    state.counters["resident_MB"] = residentMegabytes();
    state.counters["before_MB"] = before;
    state.counters["peak_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_LargeIcons)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
