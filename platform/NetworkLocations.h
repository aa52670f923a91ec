#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// One of the system's network sets: what the user picks as a location. The ID
// stays when the user renames the set.
struct NetworkSet
{
    QString name;
    QString setID;
};

// The network sets of the machine and the one in force. Every call reads the
// store afresh and keeps nothing between calls; a set that lacks a name or an
// ID is left out of the listing.
class NetworkLocations
{
public:
    virtual ~NetworkLocations();

    // Every set, in the store's own order; none when the store cannot be read.
    virtual std::optional<QList<NetworkSet>> copyAll() const = 0;
    // The set in force; none when there is none or it cannot be told.
    virtual std::optional<NetworkSet> copyCurrent() const = 0;
    // Only the ID of the set in force, for a watcher that compares IDs;
    // stores that can tell it with less work than copyCurrent() do.
    virtual std::optional<QString> currentSetID() const;
    // The same without waiting: `answer` runs on `context`'s thread once the
    // ID is known, never after `context` has gone. A store that is read at
    // once answers from the event loop as well.
    using SetIDAnswer = std::function<void(std::optional<QString>)>;
    virtual void askCurrentSetID(QObject* context, SetIDAnswer answer) const;
    // Every set, as copyAll() gives them, without waiting, in the same way.
    using SetsAnswer = std::function<void(std::optional<QList<NetworkSet>>)>;
    virtual void askAll(QObject* context, SetsAnswer answer) const;

    // NetworkManager's connection profiles while NetworkManager is on the
    // system bus, otherwise the file store at its usual place; which one is
    // decided at each call, so a NetworkManager started later is used.
    static std::shared_ptr<NetworkLocations> system();
};

// NetworkManager: its connection profiles (name and UUID) are the sets, and
// the profile of the primary active connection is the current one.
class NetworkManagerLocations : public NetworkLocations
{
public:
    explicit NetworkManagerLocations(QDBusConnection bus = QDBusConnection::systemBus(),
                                     int timeoutMilliseconds = 1000);

    // Whether NetworkManager owns its name on the bus.
    bool isAvailable() const;
    std::optional<QList<NetworkSet>> copyAll() const override;
    std::optional<NetworkSet> copyCurrent() const override;
    // The primary connection's UUID, without reading its profile.
    std::optional<QString> currentSetID() const override;
    void askCurrentSetID(QObject* context, SetIDAnswer answer) const override;
    // The profiles are asked for all at once, and the whole listing waits no
    // longer than one question may.
    void askAll(QObject* context, SetsAnswer answer) const override;
    // The question's first step, whether NetworkManager is there at all.
    void askIsAvailable(QObject* context, std::function<void(bool)> answer) const;

private:
    QDBusConnection m_bus;
    int m_timeout;
};

// The sets kept in a property list, for machines without NetworkManager (and
// for the demo and the tests): a dictionary with "Sets", an array of
// dictionaries with "Name" and "SetID" in order, and "CurrentSet", the ID of
// the set in force.
class FileNetworkLocations : public NetworkLocations
{
public:
    explicit FileNetworkLocations(QString path = defaultPath());

    // "/etc/palisor/network-locations.plist" under the root.
    static QString defaultPath();
    std::optional<QList<NetworkSet>> copyAll() const override;
    std::optional<NetworkSet> copyCurrent() const override;

private:
    QString m_path;
};
