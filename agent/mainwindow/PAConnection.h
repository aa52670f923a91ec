#pragma once

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PAConnectionsModel;
class PAWorkQueues;
struct PAConnectionProcess;

// One row of the live connections log: a reported outbound connection and
// what the log shows of it. Made and read on the main thread; the icon and
// the host name arrive later from look-ups and are stored on the main thread,
// which sends changed() so that the rows showing it redraw.
//
// A busy process reports thousands of connections that differ only in their
// address, port, time and verdict: what its rows have in common (paths,
// names, user, icon) is kept once, in a record the rows of that process
// share, and only the rest is kept per row.
class PAConnection : public QObject
{
    Q_OBJECT

public:
    // The most addresses whose host names wait to be looked up at once.
    static constexpr qsizetype kMostAddressesWaiting = 1024;

    // The designated initialiser: every property at its default, the text
    // as both connString and connIPAddress.
    PAConnection(const QString& connString, qint64 connCount, QObject* parent = nullptr);
    // A reported connection. Attribution to a responsible application is
    // given by a non-empty viaApp (with its executable path in xpcPath).
    PAConnection(const QString& processName, const QString& ipAddress, qint64 port, qint64 pid,
                 const QString& uid, bool blocked, const QString& viaApp, const QString& xpcPath,
                 bool otherUser, QObject* parent = nullptr);
    ~PAConnection() override;

    QString connIPAddress;
    qint64 connPort = 0;
    // The date as shown; rows of one second share one text.
    QString connDate;
    QString connHostname;
    QDateTime connRealDate;
    bool connIsBlocked = false;
    // Invalid for a passed row: the view's own text colour, light or dark.
    QColor connColor;

    // What the rows of one process share.
    const QString& connString() const;
    qint64 connCount() const;
    const QString& connProcessName() const;
    const QString& connSimpleName() const;
    qint64 connPID() const;
    const QString& connUID() const;
    const QString& connViaApp() const;
    const QString& xpcPath() const;
    const QString& connRepresentedPID() const;
    const QString& connRepresentedXPC() const;
    bool connBelongsToOtherUser() const;
    bool connIsRoot() const;
    // Null until the look-up of the process's icon has answered.
    const QIcon& connImage() const;
    QString connRepresentedPORT() const { return QString::number(connPort); }

    // Starts the icon's look-up, once for all the rows of a process, and the
    // host name's when showHostnames is on, on the pools of the log that
    // takes the row; updateRecord() looks up on them too. Called once, by
    // the log.
    void startLookUps(PAWorkQueues& queues);
    // The host name for the current showHostnames: the address at once when
    // off, a reverse look-up on the log's host-name pool when on (none for a
    // row no log has taken, nor while kMostAddressesWaiting others wait).
    void updateRecord();
    // A reverse look-up of the address on the calling thread; the first name
    // found is stored through the main queue, none leaves the host name as it
    // is. The caller keeps the connection alive for the call.
    void resolveHostname();

    // The icon that stands for the executable at `path`: for one inside an
    // application bundle the outermost bundle's, else the file's own. Main
    // thread only.
    static QIcon getIcon(const QString& path);

    // The path whose icon stands for the connection: the responsible
    // application's when attributed, else the process's own.
    QString iconPath() const;
    // The locale's short date and medium time (with seconds, without zone).
    static QString dateText(const QDateTime& when);

    // Main thread: store a look-up's result and tell the rows. The icon is
    // the process's, so every row of it that waits for the icon redraws.
    void setConnImage(const QIcon& image);
    void setConnHostname(const QString& hostname);

signals:
    void changed();

private:
    friend class PAConnectionsModel;
    friend struct PAConnectionProcess;

    void m_lookUpHostnameLater();
    // Sends changed() and redraws the row in the log that holds it.
    void m_changed();

    std::shared_ptr<PAConnectionProcess> m_process;
    PAWorkQueues* m_queues = nullptr;
    // The log that shows the row, and the row's serial in it: set by the log.
    PAConnectionsModel* m_log = nullptr;
    quint64 m_serial = 0;
};
