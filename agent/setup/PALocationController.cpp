/*
 * Turns reachability reports into "locationID" posts, and lists the network locations from the
 * injected store. Each report asks the store for the current set ID without waiting; reports that
 * come while a question is out only mark one more question. A new, non-empty ID is stored and
 * handed to m_announce. The first call of m_announce or locationHasChanged only arms
 * locationChangeArmed and posts nothing.
 */
#include "setup/PALocationController.h"

#include "core/SharedState.h"
#include "platform/NetworkLocations.h"
#include "platform/Reachability.h"

// Shared by every instance: whichever call first reaches an arming check consumes it.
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
    // A zero token means no observer was added, so there is nothing to remove.
    if (m_observer && m_reachability)
        m_reachability->notificationCenter->removeObserver(m_observer);
}

void PALocationController::setReachability(std::unique_ptr<Reachability> value)
{
    m_reachability = std::move(value);
}

void PALocationController::awakeFromNib()
{
    // A watcher already held, from an earlier call or from setReachability, is kept as it is and
    // no observer is added, so a second call never observes twice.
    if (m_reachability || !m_makeReachability)
        return;
    m_reachability = m_makeReachability();
    if (!m_reachability)
        return;
    // Only reports sent by this watcher reach reachabilityChanged.
    m_observer = m_reachability->notificationCenter->addObserver(
        ReachabilityChangedNotification, m_reachability.get(), this,
        [this](const NotificationCenter::Notification& notification) { reachabilityChanged(notification); });
    // A notifier that cannot start sends no reports: watching is off for this run.
    (void)m_reachability->startNotifier();
}

void PALocationController::reachabilityChanged(const NotificationCenter::Notification&)
{
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_askCurrentSetID();
}

void PALocationController::m_askCurrentSetID()
{
    if (!m_locations)
        return;
    // m_askAgain is cleared before asking, so only reports that arrive during this question cause
    // another; ten reports during one question make a single re-ask.
    m_asking = true;
    m_askAgain = false;
    m_locations->askCurrentSetID(this, [this](const std::optional<QString>& id) {
        m_asking = false;
        m_currentSetIDRead(id);
        if (m_askAgain)
            m_askCurrentSetID();
    });
}

void PALocationController::m_currentSetIDRead(const std::optional<QString>& id)
{
    // A set ID that cannot be read is no location to switch to.
    if (!id || id->isEmpty())
        return;
    // The same ID as the one stored is no change, and nothing is posted.
    if (m_currentStoredLocationID.contains(*id))
        return;
    // Stored before announcing, so the first ID, which only arms, is remembered and is not posted
    // by the next report either.
    m_currentStoredLocationID = QStringList{*id};
    // The ID just read is the current one: asking again would only add a
    // second wait.
    m_announce(*id);
}

void PALocationController::locationHasChanged()
{
    if (!locationChangeArmed) {
        locationChangeArmed = true;
        return;
    }
    if (!m_locations)
        return;
    m_locations->askCurrentSetID(this, [this](const std::optional<QString>& id) {
        if (id && !id->isEmpty())
            m_announce(*id);
    });
}

void PALocationController::m_announce(const QString& id)
{
    if (!locationChangeArmed) {
        locationChangeArmed = true;
        return;
    }
    appNotificationCenter().post(QStringLiteral("locationID"), {{QStringLiteral("locationID"), id}});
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

void PALocationController::askLocations(QObject* context, std::function<void(QList<PALocation>)> answer) const
{
    if (!m_locations) {
        // Without a store, the answer runs at once on the caller's thread, with an empty list.
        answer({});
        return;
    }
    m_locations->askAll(context, [answer = std::move(answer)](const std::optional<QList<NetworkSet>>& sets) {
        QList<PALocation> locations;
        // A store that cannot be read gives an empty list.
        for (const NetworkSet& set : sets.value_or(QList<NetworkSet>()))
            locations.append(PALocation(set.name, set.setID));
        answer(locations);
    });
}
