#include "PeakMemory.h"
#include "bench/AgentBenchmarkMain.h"
#include "daemonlink/PAAlertLookups.h"
#include "platform/DesktopEntries.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

// The files a user controls, read within their bounds: the desktop's
// applications folders (200 entries, alone and beside a 300 MB one-line
// file) and the services file of an alert's port (the system's, and one that
// leads to /dev/zero). Each reports the process's peak resident memory after
// it (peak_MB, the largest resident size so far): a reader that took a huge
// file in would raise it by gigabytes, a bounded one leaves it where it was.
namespace {

constexpr qint64 kHugeEntry = 300'000'000;

QString applicationsFolder()
{
    return Paths::home(QStringLiteral("~/.local/share/applications"));
}

void writeEntries()
{
    QDir().mkpath(applicationsFolder());
    for (int i = 0; i < 200; ++i) {
        QFile entry(applicationsFolder() + QStringLiteral("/app%1.desktop").arg(i));
        if (entry.open(QIODevice::WriteOnly))
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nComment=An app\n"
                                       "Exec=/opt/app%1/app%1 %F\nIcon=app%1\nMimeType=text/plain;\n")
                            .arg(i)
                            .toUtf8());
    }
}

void BM_ReadApplicationsFolders(benchmark::State& state)
{
    writeEntries();
    const QString huge = applicationsFolder() + QStringLiteral("/huge.desktop");
    QFile::remove(huge);
    if (state.range(0)) {
        // One line, as the file that once took gigabytes; sparse, so that
        // making it costs no disk.
        QFile file(huge);
        if (!file.open(QIODevice::WriteOnly) || file.write("[Desktop Entry]\nName=") < 0 ||
            !file.resize(kHugeEntry)) {
            state.SkipWithError("could not make the large entry");
            return;
        }
    }
    for (auto _ : state) {
        DesktopEntries::reset();
        benchmark::DoNotOptimize(DesktopEntries::iconNameForExecutable(QStringLiteral("/opt/app7/app7")));
    }
    state.counters["peak_MB"] = peakResidentMegabytes();
    QFile::remove(huge);
}
BENCHMARK(BM_ReadApplicationsFolders)
    ->ArgName("with_300MB_line")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_ServiceOfPort(benchmark::State& state)
{
    const QString services = Paths::system(QStringLiteral("/etc/services"));
    QDir().mkpath(Paths::system(QStringLiteral("/etc")));
    QFile::remove(services);
    const bool device = state.range(0) != 0;
    if (device ? !QFile::link(QStringLiteral("/dev/zero"), services)
               : !QFile::copy(QStringLiteral("/etc/services"), services)) {
        state.SkipWithError("could not lay out the services file");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PAAlertLookups::serviceTextForPort(QStringLiteral("443")));
    state.counters["peak_MB"] = peakResidentMegabytes();
    QFile::remove(services);
}
BENCHMARK(BM_ServiceOfPort)->ArgName("dev_zero")->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
