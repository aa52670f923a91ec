#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

// NetworkManager as the agent sees it, on a private bus: its connection
// profiles, the primary connection, which the test switches, and the
// manager's State and Connectivity with their change signals. It answers
// only the interfaces and members a real NetworkManager has, so a client that
// asks the wrong interface gets an error here as well. It answers on a thread
// of its own, so that code under test may call it with blocking calls from
// the main thread; while held it answers nothing, as a hung NetworkManager.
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
    // The manager's State (70 connected to the internet, 20 disconnected,
    // ...) and Connectivity (2 behind a portal); a change is signalled as
    // NetworkManager does, by StateChanged and PropertiesChanged.
    void setState(uint state);
    void setConnectivity(uint connectivity);

    // While held, questions wait unanswered; letting go answers them all
    // with what is true then, and answers at once from then on.
    void hold(bool held);
    // Questions received so far, answered or not, and those waiting now.
    int questionsAsked() const;
    int questionsWaiting() const;

private:
    class Responder;
    void m_signalChange(const QString& property, uint value);
    QString m_connectionName;
    QThread m_thread;
    Responder* m_responder = nullptr;
    bool m_running = false;
};
