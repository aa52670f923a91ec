#pragma once

#include "platform/NotificationCenter.h"
#include "setup/PALocation.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class NetworkLocations;
class Reachability;

// Whether a location change may be announced: the watcher's first report only
// arms it, so the location in force at start never switches a preset. Main
// thread only.
extern bool locationChangeArmed;

// Lists the network locations and, in the one instance the composition root
// wakes, watches for a change of the current one: each reachability report
// compares the current set ID with the last one seen, and a new one is posted
// as "locationID" {"locationID": ID} on appNotificationCenter.
class PALocationController : public QObject
{
    Q_OBJECT

public:
    using ReachabilityFactory = std::function<std::unique_ptr<Reachability>()>;

    // Watches nothing until awakeFromNib(): a plain instance only lists.
    explicit PALocationController(QObject* parent = nullptr);
    // The store of sets and the maker of the reachability watcher (tests give stand-ins).
    PALocationController(std::shared_ptr<NetworkLocations> locations, ReachabilityFactory makeReachability,
                         QObject* parent = nullptr);
    ~PALocationController() override;

    QStringList currentStoredLocationID() const { return m_currentStoredLocationID; }
    void setCurrentStoredLocationID(const QStringList& value) { m_currentStoredLocationID = value; }
    Reachability* reachability() const { return m_reachability.get(); }
    void setReachability(std::unique_ptr<Reachability> value);

    // Starts watching; without a reachability watcher nothing is watched, silently.
    void awakeFromNib();
    // Observer of "ReachabilityChangedNotification"; the content is not used.
    // The current set is asked for without waiting; reports that come while a
    // question is out make one more question once it is answered.
    void reachabilityChanged(const NotificationCenter::Notification& notification);
    // None when there is no current set or it cannot be described.
    std::optional<PALocation> getCurrentLocation() const;
    // Every location in the system's order; a set that cannot be described is left out.
    QList<PALocation> getLocations() const;
    // The same without waiting: `answer` runs on `context`'s thread once the
    // store has answered (empty when it cannot be read), never after
    // `context` has gone.
    void askLocations(QObject* context, std::function<void(QList<PALocation>)> answer) const;
    // Arms the watcher the first time, afterwards asks for the current set ID
    // and posts it.
    void locationHasChanged();

private:
    void m_askCurrentSetID();
    void m_currentSetIDRead(const std::optional<QString>& id);
    void m_announce(const QString& id);
    bool m_asking = false;
    bool m_askAgain = false;

    QStringList m_currentStoredLocationID;
    std::unique_ptr<Reachability> m_reachability;
    std::shared_ptr<NetworkLocations> m_locations;
    ReachabilityFactory m_makeReachability;
    NotificationCenter::ObserverToken m_observer = 0;
};
