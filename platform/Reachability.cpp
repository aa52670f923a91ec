/*
 * Reports whether the network can be reached, using NetworkManager on the system D-Bus.
 * NetworkManagerWatch asks NetworkManager for its State and then its Connectivity whenever one of
 * its signals arrives, and turns the pair into reachability flags. NetworkManagerSource puts the
 * watch behind ReachabilitySource and passes the flags to a callback only while delivery is on.
 * Reachability gets its source from a replaceable factory or from the system bus. startNotifier
 * links the source's callback to notifyFlagsChange, which runs the reachable or unreachable
 * handler and posts a notification only when the flags differ from the last ones reported.
 */
#include "platform/Reachability.h"

#include "platform/DBusCalls.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <arpa/inet.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");

// NetworkManager's states and connectivity that the flags tell apart.
constexpr uint kConnectedLocal = 50;
constexpr uint kConnectedSite = 60;
constexpr uint kConnectedGlobal = 70;
constexpr uint kConnectivityPortal = 2;

// A missing answer, or one whose D-Bus type is not UInt, gives nullopt rather than a conversion,
// so a failed call leaves the state unknown instead of zero.
std::optional<uint> unsignedValue(const std::optional<QVariant>& value)
{
    if (!value || value->typeId() != QMetaType::UInt)
        return std::nullopt;
    return value->toUInt();
}

} // namespace

// Lives on the thread that made it (the main thread), where its questions'
// answers and NetworkManager's signals come.
class NetworkManagerWatch : public QObject
{
    Q_OBJECT

public:
    // The signals are connected before the first question, so a change that happens while it is
    // asked still sets m_askAgain. Until that question is answered, flags() stays nullopt.
    NetworkManagerWatch(QDBusConnection bus, int timeout)
        : m_bus(std::move(bus))
        , m_timeout(timeout)
    {
        // Only NetworkManager's own signals: the bus tells who owns its name.
        m_bus.connect(kService, kManagerPath, kService, QStringLiteral("StateChanged"), this,
                      SLOT(changed()));
        m_bus.connect(kService, kManagerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"), this, SLOT(changed()));
        changed();
    }
    // Each disconnect repeats exactly the service, path, interface, name and slot that the
    // constructor connected, which is what the bus matches on.
    ~NetworkManagerWatch() override
    {
        m_bus.disconnect(kService, kManagerPath, kService, QStringLiteral("StateChanged"), this,
                         SLOT(changed()));
        m_bus.disconnect(kService, kManagerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this, SLOT(changed()));
    }

    // nullopt only while the state is unknown. A known state that is none of the three gives 0.
    // For example, state 70 with connectivity 2 gives reachable | interventionRequired, while
    // state 50 gives isLocalAddress alone.
    std::optional<ReachabilityFlags> flags() const
    {
        if (!m_state)
            return std::nullopt;
        ReachabilityFlags flags = 0;
        switch (*m_state) {
        case kConnectedGlobal:
            flags = ReachabilityFlag::reachable;
            break;
        case kConnectedSite:
            // The local network only: nothing beyond it through a gateway.
            flags = ReachabilityFlag::reachable | ReachabilityFlag::isDirect;
            break;
        case kConnectedLocal:
            flags = ReachabilityFlag::isLocalAddress;
            break;
        default:
            break;
        }
        // The portal mark is added only to a reachable state. That is why 50 with connectivity 2
        // stays isLocalAddress and nothing more.
        if (flags & ReachabilityFlag::reachable && m_connectivity == kConnectivityPortal)
            flags |= ReachabilityFlag::interventionRequired;
        return flags;
    }

    // Called after each answer has been stored, so flags() already returns the new value inside
    // it.
    std::function<void()> onAnswer;

public slots:
    // What the signal says is not taken: the answer to a question of our own is.
    void changed()
    {
        // At most one pair of questions is in flight at a time. Signals that come during it are
        // folded into a single further round, asked once the answer arrives.
        if (m_asking) {
            m_askAgain = true;
            return;
        }
        m_asking = true;
        m_askAgain = false;
        // Connectivity is asked only after State has answered, and the two results reach
        // m_answered together. A reader therefore never sees a new state alongside an old
        // connectivity.
        DBusCalls::propertyAsync(m_bus, m_timeout, kService, kManagerPath, kService, QStringLiteral("State"),
                                 this, [this](const std::optional<QVariant>& state) {
                                     DBusCalls::propertyAsync(
                                         m_bus, m_timeout, kService, kManagerPath, kService,
                                         QStringLiteral("Connectivity"), this,
                                         [this, state](const std::optional<QVariant>& connectivity) {
                                             m_answered(unsignedValue(state), unsignedValue(connectivity));
                                         });
                                 });
    }

private:
    // m_asking is cleared before onAnswer runs, so a changed() made from inside onAnswer starts a
    // fresh question. That call also clears m_askAgain, so the check below does not ask a second
    // time.
    void m_answered(std::optional<uint> state, std::optional<uint> connectivity)
    {
        m_state = state;
        m_connectivity = connectivity;
        m_asking = false;
        if (onAnswer)
            onAnswer();
        if (m_askAgain)
            changed();
    }

    QDBusConnection m_bus;
    int m_timeout;
    std::optional<uint> m_state;
    std::optional<uint> m_connectivity;
    bool m_asking = false;
    bool m_askAgain = false;
};

namespace {

class NetworkManagerSource : public ReachabilitySource
{
public:
    NetworkManagerSource(QDBusConnection bus, int timeout)
        : m_watch(std::make_unique<NetworkManagerWatch>(std::move(bus), timeout))
    {
        // Answers that arrive while delivery is off, or before a callback is set, are dropped. An
        // unknown state is reported as 0 flags.
        m_watch->onAnswer = [this] {
            if (m_delivering && m_callback)
                m_callback(m_watch->flags().value_or(0));
        };
    }

    std::optional<ReachabilityFlags> flags() const override { return m_watch->flags(); }

    // Storing the callback cannot fail here, so this returns true every time. An empty callback is
    // how stopNotifier detaches.
    bool setCallback(Callback callback) override
    {
        m_callback = std::move(callback);
        return true;
    }

    bool setDelivery(bool on) override
    {
        m_delivering = on;
        return true;
    }

private:
    std::unique_ptr<NetworkManagerWatch> m_watch;
    Callback m_callback;
    bool m_delivering = false;
};

// The target is ignored on purpose: every target gets the machine's view of the internet.
std::unique_ptr<ReachabilitySource> systemSource(const ReachabilityTarget&)
{
    // NetworkManager knows no target of its own: every target gets the
    // machine's view of the internet. Without a system bus there is nothing
    // to ask.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return nullptr;
    return networkManagerReachabilitySource(bus);
}

// Guards the factory. m_create copies the factory under the lock and calls the copy after
// releasing it, so a slow factory does not hold the mutex.
QMutex factoryMutex;
ReachabilitySourceFactory& sourceFactory()
{
    static ReachabilitySourceFactory factory;
    return factory;
}

// Port 0 and a zeroed struct; the address serves only as a target and in error reports. The result
// of inet_pton is not checked.
sockaddr_in ipv4Address(const char* text)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

} // namespace

QString networkStatusDescription(NetworkStatus status)
{
    switch (status) {
    case NetworkStatus::reachableViaWiFi:
        return QStringLiteral("WiFi");
    case NetworkStatus::reachableViaWWAN:
        return QStringLiteral("Cellular");
    case NetworkStatus::notReachable:
        break;
    }
    return QStringLiteral("No Connection");
}

ReachabilitySource::~ReachabilitySource() = default;

std::unique_ptr<ReachabilitySource> networkManagerReachabilitySource(QDBusConnection bus,
                                                                     int timeoutMilliseconds)
{
    return std::make_unique<NetworkManagerSource>(std::move(bus), timeoutMilliseconds);
}

// The source may be null. startNotifier and m_flags both check for that instead of assuming a
// source exists.
Reachability::Reachability(std::unique_ptr<ReachabilitySource> reachabilityRef, QObject* parent)
    : QObject(parent)
    , m_reachabilityRef(std::move(reachabilityRef))
{
}

Reachability::~Reachability()
{
    // The source must not call into a destroyed watcher.
    stopNotifier();
}

void Reachability::setSourceFactory(ReachabilitySourceFactory factory)
{
    QMutexLocker lock(&factoryMutex);
    sourceFactory() = std::move(factory);
}

// On failure *errorOut receives the error built by the caller and the result is null. On success
// *errorOut is reset, so an old error does not linger.
std::unique_ptr<Reachability> Reachability::m_create(const ReachabilityTarget& target,
                                                     ReachabilityError error,
                                                     std::optional<ReachabilityError>* errorOut)
{
    ReachabilitySourceFactory factory;
    {
        QMutexLocker lock(&factoryMutex);
        factory = sourceFactory();
    }
    std::unique_ptr<ReachabilitySource> source = factory ? factory(target) : systemSource(target);
    if (!source) {
        if (errorOut)
            *errorOut = error;
        return nullptr;
    }
    if (errorOut)
        errorOut->reset();
    return std::make_unique<Reachability>(std::move(source));
}

std::unique_ptr<Reachability> Reachability::withHostname(const QString& hostname,
                                                         std::optional<ReachabilityError>* error)
{
    ReachabilityError failure{ReachabilityError::Kind::failedToCreateWithHostname, {}, hostname};
    return m_create({hostname, std::nullopt}, failure, error);
}

std::unique_ptr<Reachability>
Reachability::reachabilityForInternetConnection(std::optional<ReachabilityError>* error)
{
    const sockaddr_in address = ipv4Address("0.0.0.0");
    ReachabilityError failure{ReachabilityError::Kind::failedToCreateWithAddress, address, {}};
    return m_create({{}, address}, failure, error);
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi(std::optional<ReachabilityError>* error)
{
    const sockaddr_in address = ipv4Address("169.254.0.0");
    ReachabilityError failure{ReachabilityError::Kind::failedToCreateWithAddress, address, {}};
    return m_create({{}, address}, failure, error);
}

// A second call while running is a no-op. The QPointer keeps a report that is still in flight from
// reaching a Reachability that has been destroyed.
std::optional<ReachabilityError> Reachability::startNotifier()
{
    if (m_notifierRunning)
        return std::nullopt;
    if (!m_reachabilityRef)
        return ReachabilityError{ReachabilityError::Kind::unableToSetCallback, {}, {}};
    QPointer<Reachability> self(this);
    const bool callbackSet = m_reachabilityRef->setCallback([self](ReachabilityFlags flags) {
        if (self)
            self->notifyFlagsChange(flags);
    });
    if (!callbackSet) {
        // Undoes any partial setup, so the source is left with no callback and with delivery off.
        stopNotifier();
        return ReachabilityError{ReachabilityError::Kind::unableToSetCallback, {}, {}};
    }
    if (!m_reachabilityRef->setDelivery(true)) {
        stopNotifier();
        return ReachabilityError{ReachabilityError::Kind::unableToSetDispatchQueue, {}, {}};
    }
    // The first report comes on a later turn of the main loop, like every
    // other: whoever started the notifier has finished setting up by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_notifierRunning)
                notifyFlagsChange(m_flags().value_or(0));
        },
        Qt::QueuedConnection);
    // The flag is set before the queued first report runs. If stopNotifier runs in between, that
    // report is skipped.
    m_notifierRunning = true;
    return std::nullopt;
}

void Reachability::stopNotifier()
{
    if (m_reachabilityRef) {
        m_reachabilityRef->setCallback({});
        m_reachabilityRef->setDelivery(false);
    }
    m_notifierRunning = false;
}

std::optional<ReachabilityFlags> Reachability::m_flags() const
{
    if (!m_reachabilityRef)
        return std::nullopt;
    return m_reachabilityRef->flags();
}

// Reachable counts unless both connectionRequired and transientConnection are set. reachable |
// connectionRequired gives true, while adding transientConnection gives false.
bool Reachability::isReachableWithFlags(ReachabilityFlags flags)
{
    if (!(flags & ReachabilityFlag::reachable))
        return false;
    const ReachabilityFlags both =
        ReachabilityFlag::connectionRequired | ReachabilityFlag::transientConnection;
    return (flags & both) != both;
}

bool Reachability::isReachable() const
{
    return isReachableWithFlags(m_flags().value_or(0));
}

bool Reachability::isReachableViaWWAN() const
{
    // The flags are read as the platform's version did, and there is no
    // cellular flag here to use them for.
    (void)m_flags();
    return false;
}

bool Reachability::isReachableViaWiFi() const
{
    const auto flags = m_flags();
    return flags && (*flags & ReachabilityFlag::reachable);
}

bool Reachability::isConnectionOnTrafficOrDemand(ReachabilityFlags flags)
{
    return flags & (ReachabilityFlag::connectionOnTraffic | ReachabilityFlag::connectionOnDemand);
}

// A reachable value always ends at the WiFi branch, because isReachableViaWiFi tests only the
// reachable flag.
NetworkStatus Reachability::currentNetworkStatus() const
{
    const auto flags = m_flags();
    if (!flags || !isReachableWithFlags(*flags))
        return NetworkStatus::notReachable;
    if (isReachableViaWiFi())
        return NetworkStatus::reachableViaWiFi;
    return isRunningOnDevice ? NetworkStatus::reachableViaWWAN : NetworkStatus::notReachable;
}

QString Reachability::currentReachabilityString() const
{
    return networkStatusDescription(currentNetworkStatus());
}

// One character per flag, or '-' when it is off. For example, state 60 on a machine that is not a
// device gives "XR ------d".
QString Reachability::description() const
{
    const ReachabilityFlags flags = m_flags().value_or(0);
    const auto letter = [flags](ReachabilityFlags flag, QChar c) {
        return (flags & flag) ? c : QLatin1Char('-');
    };
    using namespace ReachabilityFlag;
    QString text;
    text += isRunningOnDevice ? QLatin1Char('-') : QLatin1Char('X');
    text += letter(reachable, QLatin1Char('R'));
    text += QLatin1Char(' ');
    text += letter(connectionRequired, QLatin1Char('c'));
    text += letter(transientConnection, QLatin1Char('t'));
    text += letter(interventionRequired, QLatin1Char('i'));
    text += letter(connectionOnTraffic, QLatin1Char('C'));
    text += letter(connectionOnDemand, QLatin1Char('D'));
    text += letter(isLocalAddress, QLatin1Char('l'));
    text += letter(isDirect, QLatin1Char('d'));
    return text;
}

// The first report always passes, since m_previousFlags starts empty. Later reports equal to the
// last one are dropped. stopNotifier does not clear m_previousFlags, so after a restart an
// unchanged first report is dropped as well.
void Reachability::notifyFlagsChange(ReachabilityFlags flags)
{
    if (m_previousFlags && *m_previousFlags == flags)
        return;
    if (isReachableWithFlags(flags)) {
        if (whenReachable)
            whenReachable(*this);
    } else if (whenUnreachable) {
        whenUnreachable(*this);
    }
    notificationCenter->post(ReachabilityChangedNotification, this, {});
    // Stored only after the handlers and the notification have run. A handler that reads this
    // object still sees the previous flags here.
    m_previousFlags = flags;
}

#include "Reachability.moc"
