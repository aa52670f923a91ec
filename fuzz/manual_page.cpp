// A page of the manual as the web could serve it, with a first line that is
// an address the page names: which addresses count as the manual's own, and
// what the page's document reads while it is laid out. The bundled manual's
// folder holds a picture, a FIFO and a link to an endless device, so a read
// that waits or never ends shows as a hang.

#include "FuzzCheck.h"
#include "core/ManualDocument.h"
#include "core/ManualPageShape.h"
#include "platform/ConcurrentQueue.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

namespace {

QTemporaryDir* manualFolder;
ConcurrentQueue* pictures;

// The document, noting each resource it gave.
class NotingDocument : public ManualDocument
{
public:
    explicit NotingDocument(ConcurrentQueue& pictures)
        : ManualDocument(pictures)
    {
    }

    QList<QUrl> given;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        const QVariant value = ManualDocument::loadResource(type, name);
        // The blank stand-in is what a refused picture shows.
        if (value.isValid() && !ManualDocument::isBlank(value))
            given.append(baseUrl().resolved(name));
        return value;
    }
};

void checkAdmission(const QUrl& manual, const QUrl& url)
{
    if (!ManualDocument::admits(manual, url))
        return;
    if (manual.isLocalFile()) {
        const QString folder = QFileInfo(manual.toLocalFile()).path() + u'/';
        FUZZ_CHECK(url.isLocalFile() && url.host().isEmpty());
        FUZZ_CHECK(QDir::cleanPath(url.toLocalFile()).startsWith(folder));
    } else {
        FUZZ_CHECK(url.scheme().toLower() == manual.scheme());
        FUZZ_CHECK(url.host().toLower() == manual.host());
        FUZZ_CHECK(url.port(443) == 443);
    }
}

} // namespace

// The font library keeps what it learns of each font it is first asked for,
// for the life of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    // Pictures are decoded on a worker and taken on the main thread.
    pictures = new ConcurrentQueue(QStringLiteral("fuzz.pictures"), 1);
    manualFolder = new QTemporaryDir;
    const QString folder = manualFolder->path();
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(folder + QStringLiteral("/a.png"));
    ::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.png")).constData(), 0600);
    ::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.css")).constData(), 0600);
    QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.png"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString named = QString::fromUtf8(bytes.left(newline < 0 ? 0 : newline));
    const QString page = QString::fromUtf8(bytes.mid(newline + 1).left(ManualDocument::kLargestPage));
    // A page the agent would not lay out is not laid out here either.
    const bool laidOut = ManualPageShape::tooCostly(page, true).isEmpty();
    const QUrl web(QStringLiteral("https://manual.example/helper22"));
    const QUrl bundled = QUrl::fromLocalFile(manualFolder->path() + QStringLiteral("/helper22.html"));
    for (const QUrl& manual : {web, bundled}) {
        checkAdmission(manual, manual.resolved(QUrl(named)));
        checkAdmission(manual, QUrl(named));
        if (!laidOut)
            continue;
        NotingDocument document(*pictures);
        document.setManual(manual);
        document.showPage(manual, page);
        (void)document.documentLayout()->documentSize();
        // Once the pictures it asked for are decoded, the page is laid out
        // again with them.
        // A few at a time: each hand-over starts the next.
        for (int turn = 0; turn <= ManualDocument::kMostPictures / ManualDocument::kDecodesAtOnce; ++turn) {
            pictures->waitForDone();
            QCoreApplication::processEvents();
        }
        document.markContentsDirty(0, document.characterCount());
        (void)document.documentLayout()->documentSize();
        for (const QUrl& url : document.given) {
            FUZZ_CHECK(url.scheme() == QLatin1String("data") || ManualDocument::admits(manual, url));
            checkAdmission(manual, url);
        }
    }
    return 0;
}
