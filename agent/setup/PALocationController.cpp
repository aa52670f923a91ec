#include "setup/PALocationController.h"

#include "core/SharedState.h"
#include "platform/NetworkLocations.h"
#include "platform/Reachability.h"

bool locationChangeArmed = false;

PALocationController::PALocationController(QObject* parent)
    : PALocationController(
          NetworkLocations::system(), [] { return Reachability::reachabilityForInternetConnection(); },
          parent)
{
}

PALocationController::PALocationController(std::shared_ptr<NetworkLocations> locations,
                                           ReachabilityFactory makeReachability, QObject* parent)
    : QObject(parent)
    , m_locations(std::move(locations))
    , m_makeReachability(std::move(makeReachability))
{
}

PALocationController::~PALocationController()
{
    if (m_observer && m_reachability)
        m_reachability->notificationCenter->removeObserver(m_observer);
}

void PALocationController::setReachability(std::unique_ptr<Reachability> value)
{
    m_reachability = std::move(value);
}

void PALocationController::awakeFromNib()
{
    if (m_reachability || !m_makeReachability)
        return;
    m_reachability = m_makeReachability();
    if (!m_reachability)
        return;
    m_observer = m_reachability->notificationCenter->addObserver(
        ReachabilityChangedNotification, m_reachability.get(), this,
        [this](const NotificationCenter::Notification& notification) { reachabilityChanged(notification); });
    // A notifier that cannot start sends no reports: watching is off for this run.
    (void)m_reachability->startNotifier();
}

void PALocationController::reachabilityChanged(const NotificationCenter::Notification&)
{
    const std::optional<QString> id = m_currentSetID();
    // A set ID that cannot be read is no location to switch to.
    if (!id)
        return;
    if (m_currentStoredLocationID.contains(*id))
        return;
    m_currentStoredLocationID = QStringList{*id};
    locationHasChanged();
}

void PALocationController::locationHasChanged()
{
    if (!locationChangeArmed) {
        locationChangeArmed = true;
        return;
    }
    const std::optional<QString> id = m_currentSetID();
    if (!id)
        return;
    appNotificationCenter().post(QStringLiteral("locationID"), {{QStringLiteral("locationID"), *id}});
}

std::optional<QString> PALocationController::m_currentSetID() const
{
    if (!m_locations)
        return std::nullopt;
    const std::optional<QString> id = m_locations->currentSetID();
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

std::optional<PALocation> PALocationController::getCurrentLocation() const
{
    if (!m_locations)
        return std::nullopt;
    const std::optional<NetworkSet> current = m_locations->copyCurrent();
    if (!current)
        return std::nullopt;
    return PALocation(current->name, current->setID);
}

QList<PALocation> PALocationController::getLocations() const
{
    QList<PALocation> locations;
    if (!m_locations)
        return locations;
    const auto sets = m_locations->copyAll();
    if (!sets)
        return locations;
    for (const NetworkSet& set : *sets)
        locations.append(PALocation(set.name, set.setID));
    return locations;
}
