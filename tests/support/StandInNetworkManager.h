#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

// NetworkManager as the location watcher sees it, on a private bus: its
// connection profiles and the primary connection, which the test switches.
// It answers on a thread of its own, so that code under test may call it
// with blocking calls from the main thread.
class StandInNetworkManager
{
public:
    struct Profile
    {
        // An empty name or UUID is left out of the profile's settings.
        QString name;
        QString uuid;
    };

    explicit StandInNetworkManager(const QByteArray& busAddress);
    ~StandInNetworkManager();
    StandInNetworkManager(const StandInNetworkManager&) = delete;
    StandInNetworkManager& operator=(const StandInNetworkManager&) = delete;

    // Owns org.freedesktop.NetworkManager on the bus.
    bool isRunning() const { return m_running; }
    // The profiles in the order ListConnections gives them.
    void setProfiles(const QList<Profile>& profiles);
    // The profile of the primary connection; "" for none ("/").
    void setPrimary(const QString& uuid);

private:
    class Responder;
    QString m_connectionName;
    QThread m_thread;
    Responder* m_responder = nullptr;
    bool m_running = false;
};
