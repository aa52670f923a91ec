// The sibling firewall's services library, which another program writes to
// its file and any process on the bus may broadcast: read as the agent reads
// the file at start, and as it takes a broadcast's userInfo. Input: the bytes
// of the file, which are also the broadcast's userInfo.

#include "FuzzCheck.h"
#include "core/SharedState.h"
#include "daemonlink/PATolvaneController.h"
#include "daemonlink/TLService.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/Resources.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

namespace {

// What every service the reader keeps holds, wherever it came from.
void checkServices(const std::vector<std::shared_ptr<TLService>>& services)
{
    for (const std::shared_ptr<TLService>& service : services) {
        FUZZ_CHECK(!service->serviceName().isEmpty());
        FUZZ_CHECK(service->serviceTitle() == TLService::capitalized(service->serviceName()));
        FUZZ_CHECK(!service->servicePorts().isEmpty());
        for (const QString& entry : service->servicePorts())
            FUZZ_CHECK(!entry.isEmpty() && !entry.contains(QLatin1Char(' ')) &&
                       !entry.contains(QLatin1Char(',')));
        // A port test answers for any port, in range or not.
        for (const qint64 port : {qint64(-1), qint64(0), qint64(80), qint64(65535), qint64(1) << 40})
            (void)PATolvaneController::serviceContainsPort(*service, port);
    }
}

} // namespace

ConcurrentQueue* work = nullptr;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A broadcast's services are built on a worker and handed to the main
    // thread, where their pictures are made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    work = new ConcurrentQueue(QStringLiteral("fuzz.services"), 1);
    // No images: the fuzzer has no bundle, and a name must never reach
    // outside the resources.
    Resources::setResourcesPath(QDir::tempPath() + QStringLiteral("/palisor-fuzz-no-resources"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    checkServices(PATolvaneController::servicesFromLibraryData(bytes));

    QString reason;
    if (const std::optional<QVariantMap> userInfo =
            DBusDistributedNotificationCenter::readUserInfo(bytes, true, &reason)) {
        tolvaneServices.clear();
        PATolvaneController controller(*work);
        controller.updateServices(
            {QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"), *userInfo});
        for (int turn = 0; turn < 100 && controller.isUpdating(); ++turn) {
            work->waitForDone();
            QCoreApplication::processEvents();
        }
        FUZZ_CHECK(!controller.isUpdating());
        checkServices(tolvaneServices);
        // The library it replaced is freed on the worker.
        work->waitForDone();
        tolvaneServices.clear();
    }
    return 0;
}
