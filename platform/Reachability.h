#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>

// The reachability flags of a network target, with the values the agent has
// always used for them.
using ReachabilityFlags = quint32;
namespace ReachabilityFlag {
inline constexpr ReachabilityFlags transientConnection = 0x1;
inline constexpr ReachabilityFlags reachable = 0x2;
inline constexpr ReachabilityFlags connectionRequired = 0x4;
inline constexpr ReachabilityFlags connectionOnTraffic = 0x8;
inline constexpr ReachabilityFlags interventionRequired = 0x10;
inline constexpr ReachabilityFlags connectionOnDemand = 0x20;
inline constexpr ReachabilityFlags isLocalAddress = 0x10000;
inline constexpr ReachabilityFlags isDirect = 0x20000;
} // namespace ReachabilityFlag

enum class NetworkStatus { notReachable = 0, reachableViaWiFi = 1, reachableViaWWAN = 2 };
// "No Connection", "WiFi" or "Cellular".
QString networkStatusDescription(NetworkStatus status);

struct ReachabilityError
{
    enum class Kind {
        failedToCreateWithAddress,
        failedToCreateWithHostname,
        unableToSetCallback,
        unableToSetDispatchQueue
    };
    Kind kind;
    // The address tried (failedToCreateWithAddress).
    sockaddr_in address{};
    // The host name tried (failedToCreateWithHostname).
    QString hostname;
};

inline const QString ReachabilityChangedNotification = QStringLiteral("ReachabilityChangedNotification");

// Where a Reachability reads its flags and learns of their changes: the
// system's network information, or a stand-in of the tests. Callbacks come on
// the main thread once delivery is on.
class ReachabilitySource
{
public:
    using Callback = std::function<void(ReachabilityFlags)>;
    virtual ~ReachabilitySource();
    // None when the flags cannot be read.
    virtual std::optional<ReachabilityFlags> flags() const = 0;
    // An empty callback removes it. False when it cannot be set.
    virtual bool setCallback(Callback callback) = 0;
    // Starts or stops delivering changes. False when it cannot.
    virtual bool setDelivery(bool on) = 0;
};

// NetworkManager's State and Connectivity turned into flags: the internet
// reachable (70), the local network only (60: reachable and direct), a link
// without an address beyond it (50: a local address), nothing else; behind a
// portal (Connectivity 2) intervention is required. It is asked without
// waiting, at once and again at each change it signals; the flags cannot be
// read until its first answer. While a question is out, changes only make one
// more question once it is answered, so a burst costs two.
std::unique_ptr<ReachabilitySource> networkManagerReachabilitySource(QDBusConnection bus,
                                                                     int timeoutMilliseconds = 1000);

// What a source is made for: a host name, or an IPv4 address.
struct ReachabilityTarget
{
    QString hostname;
    std::optional<sockaddr_in> address;
};
// None when no source can be made for the target.
using ReachabilitySourceFactory =
    std::function<std::unique_ptr<ReachabilitySource>(const ReachabilityTarget&)>;

// Watches whether a target can be reached and reports each change of its
// flags: by calling whenReachable or whenUnreachable and by posting
// "ReachabilityChangedNotification" with itself as the object. Every report,
// the first one after starting included, comes on the main thread, one at a
// time, so the change test needs no lock.
class Reachability : public QObject
{
    Q_OBJECT

public:
    using Closure = std::function<void(Reachability&)>;

    explicit Reachability(std::unique_ptr<ReachabilitySource> reachabilityRef, QObject* parent = nullptr);
    ~Reachability() override;

    // None, with the reason in *error, when no source can be made.
    static std::unique_ptr<Reachability> withHostname(const QString& hostname,
                                                      std::optional<ReachabilityError>* error = nullptr);
    // The internet connection: the address 0.0.0.0.
    static std::unique_ptr<Reachability>
    reachabilityForInternetConnection(std::optional<ReachabilityError>* error = nullptr);
    // The link-local network 169.254.0.0.
    static std::unique_ptr<Reachability>
    reachabilityForLocalWiFi(std::optional<ReachabilityError>* error = nullptr);
    // Replaces how sources are made (tests); an empty factory restores the
    // system's network information.
    static void setSourceFactory(ReachabilitySourceFactory factory);

    Closure whenReachable;
    Closure whenUnreachable;
    bool reachableOnWWAN = true;
    NotificationCenter* notificationCenter = &NotificationCenter::defaultCenter();
    bool isRunningOnDevice = true;

    // Starting a running notifier does nothing. On failure the notifier is
    // stopped again and the reason returned.
    std::optional<ReachabilityError> startNotifier();
    void stopNotifier();
    bool notifierRunning() const { return m_notifierRunning; }

    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    static bool isConnectionOnTrafficOrDemand(ReachabilityFlags flags);
    static bool isReachableWithFlags(ReachabilityFlags flags);
    virtual NetworkStatus currentNetworkStatus() const;
    QString currentReachabilityString() const;
    // Ten characters: "-" (or "X" off a device), R, a space, then c t i C D l d;
    // "-" for each flag that is absent.
    QString description() const;

protected:
    // One report: nothing when the flags are those of the last report.
    virtual void notifyFlagsChange(ReachabilityFlags flags);

private:
    static std::unique_ptr<Reachability> m_create(const ReachabilityTarget& target, ReachabilityError error,
                                                  std::optional<ReachabilityError>* errorOut);
    std::optional<ReachabilityFlags> m_flags() const;

    std::optional<ReachabilityFlags> m_previousFlags;
    bool m_notifierRunning = false;
    std::unique_ptr<ReachabilitySource> m_reachabilityRef;
};
