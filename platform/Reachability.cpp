#include "platform/Reachability.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInformation>
#include <QPointer>

#include <arpa/inet.h>

namespace {

// The system's network information (NetworkManager's view on Linux) turned
// into flags. It knows no target of its own: every target gets the machine's
// view of the internet.
class NetworkInformationSource : public ReachabilitySource
{
public:
    explicit NetworkInformationSource(QNetworkInformation* information)
        : m_information(information)
    {
    }
    ~NetworkInformationSource() override { setDelivery(false); }

    std::optional<ReachabilityFlags> flags() const override
    {
        if (!m_information)
            return std::nullopt;
        ReachabilityFlags flags = 0;
        switch (m_information->reachability()) {
        case QNetworkInformation::Reachability::Online:
            flags = ReachabilityFlag::reachable;
            break;
        case QNetworkInformation::Reachability::Site:
            // The local network only: nothing beyond it through a gateway.
            flags = ReachabilityFlag::reachable | ReachabilityFlag::isDirect;
            break;
        case QNetworkInformation::Reachability::Local:
            flags = ReachabilityFlag::isLocalAddress;
            break;
        case QNetworkInformation::Reachability::Disconnected:
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
        if (flags & ReachabilityFlag::reachable && m_information->isBehindCaptivePortal())
            flags |= ReachabilityFlag::interventionRequired;
        return flags;
    }

    bool setCallback(Callback callback) override
    {
        m_callback = std::move(callback);
        return true;
    }

    bool setDelivery(bool on) override
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
        m_connections.clear();
        if (!on)
            return true;
        if (!m_information)
            return false;
        // The information object lives on the main thread, so its signals
        // and these calls come there.
        const auto report = [this] {
            if (m_callback)
                m_callback(flags().value_or(0));
        };
        m_connections.append(
            QObject::connect(m_information, &QNetworkInformation::reachabilityChanged, report));
        m_connections.append(
            QObject::connect(m_information, &QNetworkInformation::isBehindCaptivePortalChanged, report));
        return true;
    }

private:
    QPointer<QNetworkInformation> m_information;
    Callback m_callback;
    QList<QMetaObject::Connection> m_connections;
};

std::unique_ptr<ReachabilitySource> systemSource(const ReachabilityTarget&)
{
    // The backend is loaded once for the process; a machine without one
    // (no NetworkManager) gives no source.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return nullptr;
    return std::make_unique<NetworkInformationSource>(information);
}

QMutex factoryMutex;
ReachabilitySourceFactory& sourceFactory()
{
    static ReachabilitySourceFactory factory;
    return factory;
}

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
    m_previousFlags = flags;
}
