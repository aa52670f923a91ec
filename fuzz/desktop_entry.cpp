// A desktop entry in the user's applications folder, which the user (or any
// program the user runs) writes: read as the agent reads every entry when it
// looks for an executable's icon, and its Exec= line as the agent reads it.

#include "FuzzCheck.h"
#include "platform/DesktopEntries.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_root;
QString g_entry;

} // namespace

// A system root of its own with one link on PATH, so that entries naming a
// bare program are looked for there; the entry under test is the user's.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/palisor-fuzz-XXXXXX"));
    FUZZ_CHECK(g_root->isValid());
    const QString root = g_root->path();
    QDir().mkpath(root + QStringLiteral("/usr/bin"));
    QDir().mkpath(root + QStringLiteral("/usr/lib/viewer"));
    QDir().mkpath(root + QStringLiteral("/home/.local/share/applications"));
    QFile program(root + QStringLiteral("/usr/lib/viewer/viewer-bin"));
    FUZZ_CHECK(program.open(QIODevice::WriteOnly));
    program.close();
    FUZZ_CHECK(
        QFile::link(QStringLiteral("../lib/viewer/viewer-bin"), root + QStringLiteral("/usr/bin/viewer")));
    qputenv("PALISOR_ROOT", QFile::encodeName(root));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    qputenv("PATH", "/usr/bin:/bin");
    g_entry = root + QStringLiteral("/home/.local/share/applications/fuzz.desktop");
    std::atexit([] { g_root.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : bytes.split('\n'))
        (void)DesktopEntries::programOfExec(QString::fromUtf8(line));

    QFile entry(g_entry);
    FUZZ_CHECK(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(entry.write(bytes) == bytes.size());
    entry.close();
    DesktopEntries::reset();
    for (const char* path :
         {"/usr/bin/viewer", "/usr/lib/viewer/viewer-bin", "/opt/x/program", "/usr/bin/python3"})
        (void)DesktopEntries::iconNameForExecutable(QString::fromLatin1(path));
    return 0;
}
