#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <QByteArray>
#include <QIcon>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConcurrentQueue;
class TLService;

// The sibling packet-filter firewall's library of outbound services: read
// from its file at start into tolvaneServices, and replaced by each library
// the sibling broadcasts. The agent never writes the library. Also the one
// place that knows how to find the sibling and how to hand it addresses.
// Main thread only; a broadcast library is built on `work`, a worker pool.
class PATolvaneController : public QObject
{
    Q_OBJECT

public:
    explicit PATolvaneController(ConcurrentQueue& work, QObject* parent = nullptr);
    ~PATolvaneController() override;

    // The sibling's own file; another program writes it.
    static constexpr QLatin1String kLibraryPath{"/Library/Preferences/zz.tolvane.tolvanelibrary.plist"};
    // A library holds a few hundred services; a file or a broadcast beyond
    // this is no library and is not read.
    static constexpr qint64 kLargestLibrary = qint64(16) << 20;
    // The name a running sibling goes by, exactly.
    static constexpr QLatin1String kSiblingName{"Tolvane"};
    // The object of every notification to the sibling, and of its broadcasts.
    static constexpr QLatin1String kSiblingObject{"zz.tolvane"};
    static constexpr QLatin1String kUpdateObject{"zz.tolvane.palisor"};

    // Loads the library file into tolvaneServices, then listens for the
    // sibling's "updateServices", whether or not the co-operation is on.
    void awakeFromNib();
    void initTolvaneInteraction();
    // A broadcast library replaces tolvaneServices whenever it comes; one
    // without an array under "services" is ignored. The services are built
    // on the worker pool and replace the list on the main thread once built,
    // in the order the broadcasts came: a library that a later one overtook
    // is dropped.
    void updateServices(const DistributedNotificationCenter::Notification& notification);
    // Whether the latest broadcast has yet to be taken.
    bool isUpdating() const { return m_appliedUpdate != m_latestUpdate->load(); }

    // The services of the library file under PALISOR_ROOT; none when it is
    // missing, too large or no array property list.
    static std::vector<std::shared_ptr<TLService>> loadAllServicesFromTolvanePlist();
    // The services of a library file's bytes (a property list array).
    static std::vector<std::shared_ptr<TLService>> servicesFromLibraryData(const QByteArray& data);
    // The services among `records`, in order: dictionaries of kind "TLService"
    // with a name and at least one port. Anything else is skipped.
    static std::vector<std::shared_ptr<TLService>> getServices(const QVariantList& records);
    // A ports text as the entries are made from it: commas become blanks,
    // and every way of joining a range's two ends becomes ":".
    static QString normalizedPorts(const QString& ports);
    // Whether one of the service's entries holds `port`: an entry equal to it,
    // or a range low:high with low <= port <= high.
    static bool serviceContainsPort(const TLService& service, qint64 port);

    // Whether an application named exactly "Tolvane" runs (under our root).
    // The sibling is not brought to the front: Linux has no portable way.
    static bool checkTolvane();
    // Posts `name` ("PblacklistIPs" or "PaddToGroup") with {"addresses":
    // addresses} to the sibling, delivered immediately, when it runs; false,
    // posting nothing, when it does not.
    static bool sendAddresses(const QString& name, const QStringList& addresses);

signals:
    // tolvaneServices holds a broadcast library.
    void servicesUpdated();

private:
    // The three status images, made on the main thread and shared with the
    // workers, which never make a picture themselves.
    struct StatusImages
    {
        QIcon passed;
        QIcon blocked;
        QIcon mixed;
        static StatusImages load();
    };
    // Services built anywhere: each one's own image is left to the main
    // thread, which gives it by name (`images`: index, existing image name).
    struct BuiltServices
    {
        std::vector<std::shared_ptr<TLService>> services;
        std::vector<std::pair<size_t, QString>> images;
    };
    // None when `stop` says so before the end.
    static std::optional<BuiltServices> m_buildServices(const QVariantList& records,
                                                        const StatusImages& status,
                                                        const std::function<bool()>& stop);
    static void m_giveImages(BuiltServices& built);

    ConcurrentQueue& m_work;
    std::optional<StatusImages> m_statusImages;
    // The number of the latest broadcast, shared with the workers so that
    // an overtaken build stops; the latest one applied.
    std::shared_ptr<std::atomic<quint64>> m_latestUpdate = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_appliedUpdate = 0;
    DistributedNotificationCenter* m_center = nullptr;
    DistributedNotificationCenter::ObserverToken m_observer = 0;
};
