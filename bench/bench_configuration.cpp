/*
 * Benchmarks the decoding, loading, writing and publishing of a generated Palisor configuration.
 * records() builds the rule set: 200 folders, 1,000 global rules and 10,000 apps. It is encoded
 * once in two ways and cached: a binary plist wrapping a keyed archive, and a plain XML plist. The
 * benchmarks time parsing into checked records, full loads and writes through a MainInterface, and
 * the publication and saving of a 100,000-app model. They also compare the checked decode against
 * python3's plistlib. Benchmarks that install an EncodingCenter as the default centre reset it to
 * null before returning, and several clear the shared lists so that the next one starts from an
 * empty model.
 */
#include "app/MainInterface.h"
#include "bench/AgentBenchmarkMain.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAConfigurationRecords.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

// checkedRecords treats a decoded app count other than applicationCount as a failed decode.
constexpr int applicationCount = 10000;
constexpr int globalRuleCount = 1000;
constexpr int managedFolderCount = 200;
// Both the Python script and our timed loop decode this many times and report the mean of one
// decode.
constexpr int pythonIterations = 3;

// The preferences record comes first, then folders, then global rules, then apps. Every value is
// derived from the loop index, so each call yields the same records.
QVariantList records()
{
    QVariantList array;
    array.append(PAConfigurationRecords::preferencesRecord());
    // Folder i gets rule i % 2 and is ignored when i is a multiple of 3: folder 3 has rule 1 and
    // is ignored.
    for (int i = 0; i < managedFolderCount; ++i)
        array.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAExclusion")},
                                 {"path", QStringLiteral("/Users/Shared/Folder %1").arg(i)},
                                 {"rule", qlonglong(i % 2)},
                                 {"ignored", i % 3 == 0},
                                 {"hardcoded", false}});
    for (int i = 0; i < globalRuleCount; ++i)
        array.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAManagedRecords")},
                                 {"record", QStringLiteral("172.%1.%2.0/24").arg(i / 256).arg(i % 256)},
                                 {"type", qlonglong(1)},
                                 {"rule", qlonglong(i % 2)}});
    for (int i = 0; i < applicationCount; ++i) {
        const QString path = QStringLiteral("/Applications/Application %1.app").arg(i);
        QVariantList matches;
        for (int m = 0; m < 10; ++m)
            matches.append(m % 2 == 0
                               ? QStringLiteral("@10.%1.%2.%3").arg(i % 256).arg(m).arg((i * 7 + m) % 256)
                               : QStringLiteral("#_range%1:%2").arg(1000 * m).arg(1000 * m + i % 1000));
        array.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                                 {"appName", QStringLiteral("Application %1.app").arg(i)},
                                 {"appPath", path},
                                 {"appBinaries", QVariantList{QStringLiteral("Application %1.app/").arg(i)}},
                                 {"appIsBundle", true},
                                 {"appIsBlockedOrAllowed", qlonglong(i % 5)},
                                 {"appMatches", matches}});
    }
    return array;
}

// The static is built on the first call only, so records() runs once and its cost stays out of the
// timed loops. The result is one wrapper dictionary whose PalisorConfiguration entry holds the
// keyed archive.
const QByteArray& encodedFile()
{
    static const QByteArray file = PropertyList::toData(
        QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                                 {"PalisorConfiguration", KeyedArchive::archive(records())},
                                 {"PalisorVersion", QStringLiteral("1.0.0")}}},
        PropertyList::Format::Binary);
    return file;
}

const QByteArray& plainFile()
{
    // The record list goes straight into an XML property list, with no archive and no wrapper.
    static const QByteArray file = PropertyList::toData(records(), PropertyList::Format::Xml);
    return file;
}

// A failed open is not reported; the path is returned all the same. The file lasts only as long as
// dir does.
QString writeSample(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Posting the rule set costs its encoding for the bus; that is measured, the
// bus is not.
class EncodingCenter : public DistributedNotificationCenter
{
public:
    // Each post adds the size of userInfo's binary plist encoding; nothing is sent, and the name,
    // object and flags are ignored.
    void postNotificationName(const QString&, const QString&, const QVariantMap& userInfo, int) override
    {
        bytes += PropertyList::toData(userInfo, PropertyList::Format::Binary).size();
    }
    // As the bus centre does, these bytes go out as they are.
    void postNotificationData(const QString&, const QString&, const QByteArray& userInfo, int) override
    {
        bytes += userInfo.size();
    }
    // No observer is ever registered: the token is always 0, and removal does nothing.
    ObserverToken addObserver(const QString&, const QString&, Handler) override { return 0; }
    void removeObserver(ObserverToken) override {}
    // This total covers every post since construction; callers divide it by the iteration count.
    qint64 bytes = 0;
};

// The loop stops at the first parse that fails or yields the wrong app count, and the run is
// marked with the error.
void checkedRecords(benchmark::State& state, const QByteArray& file)
{
    for (auto _ : state) {
        const auto configuration = PAConfigurationRecords::parseData(file);
        if (!configuration || configuration->apps.size() != applicationCount) {
            state.SkipWithError("the configuration did not decode");
            break;
        }
        // DoNotOptimize keeps the parse result from being discarded as unused.
        benchmark::DoNotOptimize(configuration->apps.data());
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}

void decodeEncodedIntoCheckedRecords(benchmark::State& state)
{
    checkedRecords(state, encodedFile());
}
BENCHMARK(decodeEncodedIntoCheckedRecords)->Unit(benchmark::kMillisecond);

void decodePlainXmlIntoCheckedRecords(benchmark::State& state)
{
    checkedRecords(state, plainFile());
}
BENCHMARK(decodePlainXmlIntoCheckedRecords)->Unit(benchmark::kMillisecond);

// The whole load: checked records, the apps, folders and rules built, the
// editors filled and the rule set encoded for the daemon.
void loadConf(benchmark::State& state, const QByteArray& bytes)
{
    // The temporary folder and the file in it live until loadConf returns.
    QTemporaryDir dir;
    const QString path = writeSample(dir, QStringLiteral("palisor.conf"), bytes);
    EncodingCenter center;
    // The centre is installed before the MainInterface is built and removed only after the loop,
    // so every post made during the loads is counted.
    DistributedNotificationCenter::setDefaultCenter(&center);
    MainInterface interface;
    for (auto _ : state) {
        // Each iteration loads the same file again into the same interface.
        if (!interface.configuration()->loadConf(path)) {
            state.SkipWithError("the configuration did not load");
            break;
        }
    }
    // This gives bytes per load: 3 loads posting 30 MB in total report 10 MB.
    state.counters["published_bytes"] =
        static_cast<double>(center.bytes) / static_cast<double>(state.iterations());
    // This is a fixed reference value shown beside the measured time; nothing checks it.
    state.counters["goal_ms"] = 100;
    DistributedNotificationCenter::setDefaultCenter(nullptr);
    // The next benchmark starts from an empty model, not this one's 10,000 apps.
    sharedAppsLibrary.clear();
    exclusionsList.clear();
    recordsList.clear();
}

void loadConfEncoded(benchmark::State& state)
{
    loadConf(state, encodedFile());
}
BENCHMARK(loadConfEncoded)->Unit(benchmark::kMillisecond)->Iterations(3);

void loadConfPlainXml(benchmark::State& state)
{
    loadConf(state, plainFile());
}
BENCHMARK(loadConfPlainXml)->Unit(benchmark::kMillisecond)->Iterations(3);

void writeConf(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = writeSample(dir, QStringLiteral("source.conf"), encodedFile());
    EncodingCenter center;
    DistributedNotificationCenter::setDefaultCenter(&center);
    MainInterface interface;
    // The source is loaded once, outside the timed loop, and its result is not checked.
    interface.configuration()->loadConf(source);
    // The registration runs this benchmark with Arg 0 and Arg 1; a nonzero value selects the
    // encoded form.
    const bool encoded = state.range(0) != 0;
    const QString target = dir.filePath(QStringLiteral("written.conf"));
    for (auto _ : state)
        interface.configuration()->writeConf(target, encoded, false);
    DistributedNotificationCenter::setDefaultCenter(nullptr);
}
BENCHMARK(writeConf)->Arg(0)->Arg(1)->ArgNames({"encoded"})->Unit(benchmark::kMillisecond);

// The model of a large rule set: 100,000 apps of 10 matches each, straight
// into the shared list (the load is measured above). Its rule set fits on the
// bus, but the configuration saved from it does not.
constexpr int largeApplicationCount = 100000;

// Apps are pushed straight into sharedAppsLibrary, each with rule 4 and ten address matches. The
// list is cleared first, so repeated calls do not stack.
void fillLargeModel()
{
    sharedAppsLibrary.clear();
    for (int i = 0; i < largeApplicationCount; ++i) {
        QStringList matches;
        for (int m = 0; m < 10; ++m)
            matches.append(QStringLiteral("@10.%1.%2.%3").arg(i % 256).arg(m).arg((i * 7 + m) % 256));
        auto app =
            std::make_shared<PAApplication>(QStringLiteral("Application %1.app").arg(i),
                                            QStringList{QStringLiteral("Application %1.app/").arg(i)}, true,
                                            false, QStringLiteral("/Applications/Application %1.app").arg(i));
        app->setRule(4);
        app->setAppMatches(matches);
        sharedAppsLibrary.push_back(app);
    }
}

// A change's publication, on the main thread: the rule set encoded and posted,
// then the configuration to be saved taken for the pool. The pool's sizing
// runs between the timed runs, not during them.
void publishLargeRuleSet(benchmark::State& state)
{
    EncodingCenter center;
    DistributedNotificationCenter::setDefaultCenter(&center);
    MainInterface interface;
    fillLargeModel();
    for (auto _ : state) {
        // Only sendConf is timed. The wait for the pool's work and the pending events runs with
        // timing paused, so each iteration starts with nothing left queued.
        interface.configuration()->sendConf();
        state.PauseTiming();
        interface.workQueues().work().waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["published_mb"] =
        static_cast<double>(center.bytes) / 1e6 / static_cast<double>(state.iterations());
    DistributedNotificationCenter::setDefaultCenter(nullptr);
    sharedAppsLibrary.clear();
}
BENCHMARK(publishLargeRuleSet)->Unit(benchmark::kMillisecond)->Iterations(5);

// The part of that publication that sizing adds to the main thread: taking
// the configuration as it would be saved (its texts are shared, not copied).
void takeLargeStoredConfiguration(benchmark::State& state)
{
    fillLargeModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(PAConfigurationRecords::stored().apps.size());
    sharedAppsLibrary.clear();
}
BENCHMARK(takeLargeStoredConfiguration)->Unit(benchmark::kMillisecond);

// The pool's part: the saved configuration built from what was taken and
// encoded as "writePalisorConfiguration" carries it, which is what quitting
// costs as well.
void sizeLargeSavedConfiguration(benchmark::State& state)
{
    fillLargeModel();
    // The configuration is taken once, outside the loop, so only building the record array and
    // encoding it are timed.
    const PAConfigurationRecords::Configuration stored = PAConfigurationRecords::stored();
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes =
            PropertyList::toData(PAConfigurationRecords::wrapper(PAConfigurationRecords::recordArray(stored)),
                                 PropertyList::Format::Binary)
                .size();
    // This is the size produced by the last iteration.
    state.counters["saved_mb"] = static_cast<double>(bytes) / 1e6;
    // The bus's bound is reported next to the saved size so the two can be compared.
    state.counters["bound_mb"] = static_cast<double>(DistributedNotificationCenter::kMaxUserInfoBytes) / 1e6;
    sharedAppsLibrary.clear();
}
BENCHMARK(sizeLargeSavedConfiguration)->Unit(benchmark::kMillisecond)->Iterations(3);

// Python's plistlib doing the same decode (outer plist, inner plist, every
// UID resolved into lists and dictionaries) on the same bytes: our checked
// decode should take at most half its time. (The bare archive decode is in
// bench_keyedarchive.)
const char pythonDecode[] = R"(
import plistlib, sys, time
def decode(raw):
    outer = plistlib.loads(raw)
    archive = plistlib.loads(outer[0]["PalisorConfiguration"])
    objects = archive["$objects"]
    done = {}
    def resolve(uid):
        index = uid.data
        if index in done:
            return done[index]
        obj = objects[index]
        if isinstance(obj, dict):
            if "NS.keys" in obj:
                value = {resolve(k): resolve(v) for k, v in zip(obj["NS.keys"], obj["NS.objects"])}
            elif "NS.objects" in obj:
                value = [resolve(v) for v in obj["NS.objects"]]
            elif "NS.string" in obj:
                value = obj["NS.string"]
            else:
                value = obj.get("NS.data")
        else:
            value = obj
        done[index] = value
        return value
    return resolve(archive["$top"]["root"])
raw = open(sys.argv[1], "rb").read()
count = int(sys.argv[2])
decode(raw)
start = time.perf_counter()
for _ in range(count):
    decode(raw)
print((time.perf_counter() - start) / count)
)";

// python3 runs once per iteration, then our parser decodes the same file the same number of times.
void checkedDecodeAgainstPython(benchmark::State& state)
{
    // Without python3 the benchmark is skipped with an error rather than run without its
    // comparison.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        state.SkipWithError("python3 is not installed: no plistlib comparison");
        return;
    }
    QTemporaryDir dir;
    const QString path = writeSample(dir, QStringLiteral("palisor.conf"), encodedFile());
    for (auto _ : state) {
        QProcess process;
        // The script is passed with -c; sys.argv[1] is the sample path and sys.argv[2] the decode
        // count.
        process.start(python, {QStringLiteral("-c"), QString::fromLatin1(pythonDecode), path,
                               QString::number(pythonIterations)});
        // A timeout of -1 waits for the process with no time limit.
        bool ok = process.waitForFinished(-1) && process.exitCode() == 0;
        const double pythonSeconds = process.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("python3 printed no time");
            return;
        }
        // This untimed warm-up parse matches the script's first decode(raw), which runs before its
        // timer.
        PAConfigurationRecords::parseData(encodedFile());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < pythonIterations; ++i)
            benchmark::DoNotOptimize(PAConfigurationRecords::parseData(encodedFile()));
        const std::chrono::duration<double> ours = std::chrono::steady_clock::now() - start;
        const double oursSeconds = ours.count() / pythonIterations;
        // With manual time, the reported time is our mean per decode, not the iteration's wall
        // time including Python.
        state.SetIterationTime(oursSeconds);
        state.counters["ours_s"] = oursSeconds;
        state.counters["python_s"] = pythonSeconds;
        // A value below 1 means our decode is faster: 0.02 s against 0.2 s gives 0.1.
        state.counters["ours_over_python"] = oursSeconds / pythonSeconds;
        // This is a reference value reported beside the ratio; nothing enforces it.
        state.counters["ours_over_python_goal"] = 0.15;
    }
}
BENCHMARK(checkedDecodeAgainstPython)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
