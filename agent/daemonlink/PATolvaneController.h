#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <QByteArray>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

class TLService;

// The sibling packet-filter firewall's library of outbound services: read
// from its file at start into tolvaneServices, and replaced by each library
// the sibling broadcasts. The agent never writes the library. Also the one
// place that knows how to find the sibling and how to hand it addresses.
// Main thread only.
class PATolvaneController : public QObject
{
    Q_OBJECT

public:
    explicit PATolvaneController(QObject* parent = nullptr);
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
    // without an array under "services" is ignored.
    void updateServices(const DistributedNotificationCenter::Notification& notification);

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

private:
    DistributedNotificationCenter* m_center = nullptr;
    DistributedNotificationCenter::ObserverToken m_observer = 0;
};
