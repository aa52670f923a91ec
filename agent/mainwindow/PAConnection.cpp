#include "mainwindow/PAConnection.h"

#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "mainwindow/PAConnectionsModel.h"
#include "platform/Clock.h"
#include "platform/ConcurrentQueue.h"
#include "platform/HostNames.h"
#include "platform/MainQueue.h"
#include "platform/SystemColors.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The bundle whose icon stands for an executable inside it: the path rebuilt
// from the front up to its first component that ends in ".app".
QString outermostBundle(const QString& path)
{
    const QStringList components = path.split(QLatin1Char('/'));
    QString prefix = QLatin1Char('/') + components.first();
    for (qsizetype i = 1; !prefix.endsWith(QLatin1String(".app")); ++i) {
        if (i >= components.size())
            return QString();
        prefix += QLatin1Char('/') + components.at(i);
    }
    // An absolute path rebuilds with a doubled leading slash.
    prefix.replace(QLatin1String("//"), QLatin1String("/"));
    prefix.replace(QLatin1String("//"), QLatin1String("/"));
    return prefix;
}

// Many rows share a few executables; one icon per path keeps a busy log from
// asking the desktop's entries and the file manager's provider for each row.
// Main thread only.
QIcon cachedFileIcon(const QString& path)
{
    static QHash<QString, QIcon> icons;
    constexpr qsizetype kMostIcons = 512;
    auto cached = icons.constFind(path);
    if (cached != icons.constEnd())
        return cached.value();
    if (icons.size() >= kMostIcons)
        icons.clear();
    const QIcon icon = Workspace::iconForApplication(path);
    icons.insert(path, icon);
    return icon;
}

// What names a process for its rows: every field the rows read from it.
struct ProcessKey
{
    QString path;
    QString uid;
    QString viaApp;
    QString xpcPath;
    qint64 pid = 0;
    bool otherUser = false;

    bool operator==(const ProcessKey&) const = default;
};

size_t qHash(const ProcessKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.uid, key.viaApp, key.xpcPath, key.pid, key.otherUser);
}

// The date text of the last second a row was made in, for the rows that
// follow in the same second: a flood makes thousands a second, and each
// would otherwise format and keep a text of its own. Main thread only.
QString sharedDateText(const QDateTime& when)
{
    static qint64 second = std::numeric_limits<qint64>::min();
    static QLocale locale;
    static QString text;
    const qint64 now = when.toMSecsSinceEpoch();
    const qint64 nowSecond = now >= 0 ? now / 1000 : (now - 999) / 1000;
    const QLocale current;
    if (nowSecond != second || current != locale || text.isNull()) {
        text = PAConnection::dateText(when);
        second = nowSecond;
        locale = current;
    }
    return text;
}

} // namespace

struct PAConnectionProcess
{
    QString text;
    qint64 count = 0;
    QString processName;
    QString simpleName;
    QString uid;
    QString viaApp;
    QString xpcPath;
    QString representedPID;
    QString representedXPC;
    qint64 pid = 0;
    bool otherUser = false;
    bool isRoot = false;
    bool iconAsked = false;
    // Also when the icon came null: no row waits for it any more.
    bool iconCame = false;
    QIcon image;
    // The rows made before the icon came: they redraw when it does.
    QList<QPointer<PAConnection>> waitingForIcon;
    // Gone rows leave the list in sweeps, once it has doubled since the
    // last: a look-up that never answers must not make it grow for ever.
    qsizetype waitingSweepAt = 1024;

    void waitForIcon(PAConnection* row)
    {
        if (waitingForIcon.size() >= waitingSweepAt) {
            waitingForIcon.removeIf([](const QPointer<PAConnection>& waiting) { return waiting.isNull(); });
            waitingSweepAt = std::max<qsizetype>(1024, waitingForIcon.size() * 2);
        }
        waitingForIcon.append(row);
    }

    void setImage(const QIcon& icon)
    {
        image = icon;
        iconCame = true;
        const QList<QPointer<PAConnection>> rows = std::exchange(waitingForIcon, {});
        for (const QPointer<PAConnection>& row : rows)
            if (row)
                row->m_changed();
    }

    // The record of the process `key` names, shared with the rows of it
    // that still live. Main thread only.
    static std::shared_ptr<PAConnectionProcess> of(const ProcessKey& key)
    {
        // Records go with their last row; the table forgets them in sweeps,
        // once it has doubled since the last one.
        static QHash<ProcessKey, std::weak_ptr<PAConnectionProcess>> records;
        static qsizetype sweepAt = 1024;
        auto found = records.find(key);
        if (found != records.end()) {
            if (std::shared_ptr<PAConnectionProcess> record = found->lock())
                return record;
        } else if (records.size() >= sweepAt) {
            records.removeIf([](const auto& entry) { return entry.value().expired(); });
            sweepAt = std::max<qsizetype>(1024, records.size() * 2);
        }
        // Not made with make_shared: a forgotten record's strings go with
        // its last row, not with the table's last look at it.
        std::shared_ptr<PAConnectionProcess> record(new PAConnectionProcess);
        record->processName = key.path;
        record->uid = key.uid;
        record->viaApp = key.viaApp;
        record->xpcPath = key.xpcPath;
        record->pid = key.pid;
        record->otherUser = key.otherUser;
        record->representedPID = QString::number(key.pid);
        record->simpleName = key.path.section(QLatin1Char('/'), -1);
        if (!key.viaApp.isEmpty()) {
            record->representedXPC = record->simpleName;
            record->simpleName = key.viaApp;
        }
        record->isRoot = key.uid == QLatin1String("0");
        records.insert(key, record);
        return record;
    }
};

PAConnection::PAConnection(const QString& text, qint64 count, QObject* parent)
    : QObject(parent)
    , connIPAddress(text)
    , connRealDate(Clock::shared().now())
    , m_process(std::make_shared<PAConnectionProcess>())
{
    m_process->text = text;
    m_process->count = count;
}

PAConnection::PAConnection(const QString& processName, const QString& ipAddress, qint64 port, qint64 pid,
                           const QString& uid, bool blocked, const QString& viaApp,
                           const QString& responsiblePath, bool otherUser, QObject* parent)
    : QObject(parent)
    , connIPAddress(ipAddress)
    , connPort(port)
    , connHostname(ipAddress)
    , connRealDate(Clock::shared().now())
    , connIsBlocked(blocked)
    , connColor(blocked ? SystemColors::systemRed() : QColor())
    , m_process(PAConnectionProcess::of({processName, uid, viaApp, responsiblePath, pid, otherUser}))
{
    connDate = sharedDateText(connRealDate);
}

PAConnection::~PAConnection() = default;

const QString& PAConnection::connString() const
{
    return m_process->text;
}

qint64 PAConnection::connCount() const
{
    return m_process->count;
}

const QString& PAConnection::connProcessName() const
{
    return m_process->processName;
}

const QString& PAConnection::connSimpleName() const
{
    return m_process->simpleName;
}

qint64 PAConnection::connPID() const
{
    return m_process->pid;
}

const QString& PAConnection::connUID() const
{
    return m_process->uid;
}

const QString& PAConnection::connViaApp() const
{
    return m_process->viaApp;
}

const QString& PAConnection::xpcPath() const
{
    return m_process->xpcPath;
}

const QString& PAConnection::connRepresentedPID() const
{
    return m_process->representedPID;
}

const QString& PAConnection::connRepresentedXPC() const
{
    return m_process->representedXPC;
}

bool PAConnection::connBelongsToOtherUser() const
{
    return m_process->otherUser;
}

bool PAConnection::connIsRoot() const
{
    return m_process->isRoot;
}

const QIcon& PAConnection::connImage() const
{
    return m_process->image;
}

void PAConnection::startLookUps(PAWorkQueues& queues)
{
    m_queues = &queues;
    if (!m_process->iconCame)
        m_process->waitForIcon(this);
    if (!m_process->iconAsked) {
        m_process->iconAsked = true;
        // Which path stands for the process is settled off the main thread;
        // the icon itself is made on it, once for all its rows.
        std::weak_ptr<PAConnectionProcess> process = m_process;
        queues.work().async([process, path = iconPath()] {
            MainQueue::async([process, path] {
                if (const std::shared_ptr<PAConnectionProcess> record = process.lock())
                    record->setImage(getIcon(path));
            });
        });
    }
    if (showHostnames)
        m_lookUpHostnameLater();
}

void PAConnection::updateRecord()
{
    if (!showHostnames) {
        setConnHostname(connIPAddress);
        return;
    }
    m_lookUpHostnameLater();
}

void PAConnection::resolveHostname()
{
    const QStringList names = HostNames::shared().namesOfAddress(connIPAddress);
    if (names.isEmpty() || names.first().isEmpty())
        return;
    QPointer<PAConnection> self(this);
    MainQueue::async([self, name = names.first()] {
        if (self)
            self->setConnHostname(name);
    });
}

void PAConnection::m_lookUpHostnameLater()
{
    if (!m_queues)
        return;
    // One look-up in flight per address, shared by every row that waits for
    // it: a busy log names the same few servers thousands of times a minute,
    // and the queue of look-ups stays as long as the list of addresses.
    // Main thread only.
    static QHash<QString, QList<QPointer<PAConnection>>> waiting;
    auto found = waiting.find(connIPAddress);
    if (found != waiting.end()) {
        found->append(this);
        return;
    }
    // A flood of new addresses would queue a look-up per row, minutes of
    // them against a slow resolver, each held with its row until it answers:
    // past the bound a row shows its address, as an unnamed one does.
    if (waiting.size() >= kMostAddressesWaiting)
        return;
    waiting.insert(connIPAddress, {this});
    m_queues->connHostnamesQueue().async([address = connIPAddress] {
        const QStringList names = HostNames::shared().namesOfAddress(address);
        const QString name = names.isEmpty() ? QString() : names.first();
        MainQueue::async([address, name] {
            const QList<QPointer<PAConnection>> rows = waiting.take(address);
            // Switched off meanwhile: the rows show their addresses.
            if (name.isEmpty() || !showHostnames)
                return;
            for (const QPointer<PAConnection>& row : rows)
                if (row)
                    row->setConnHostname(name);
        });
    });
}

QIcon PAConnection::getIcon(const QString& path)
{
    if (!path.contains(QLatin1String(".app/Contents/")))
        return cachedFileIcon(path);
    return cachedFileIcon(outermostBundle(path));
}

QString PAConnection::iconPath() const
{
    return m_process->xpcPath.isEmpty() ? m_process->processName : m_process->xpcPath;
}

void PAConnection::setConnImage(const QIcon& image)
{
    m_process->waitingForIcon.removeIf([this](const QPointer<PAConnection>& row) { return row == this; });
    m_process->setImage(image);
    m_changed();
}

void PAConnection::m_changed()
{
    emit changed();
    if (m_log)
        m_log->m_rowChanged(m_serial);
}

void PAConnection::setConnHostname(const QString& hostname)
{
    if (connHostname == hostname)
        return;
    connHostname = hostname;
    m_changed();
}

QString PAConnection::dateText(const QDateTime& when)
{
    // Qt knows no medium time style; the long one is the medium one and its
    // time zone. The zone goes, with the blanks before it (or after it, when
    // it comes first); quoted text stays as it is.
    const QLocale locale;
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    QString time;
    bool quoted = false;
    bool skipBlanks = false;
    for (qsizetype i = 0; i < longTime.size(); ++i) {
        const QChar c = longTime.at(i);
        if (skipBlanks && c.isSpace())
            continue;
        skipBlanks = false;
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t')) {
            time += c;
            continue;
        }
        while (i + 1 < longTime.size() && longTime.at(i + 1) == QLatin1Char('t'))
            ++i;
        while (!time.isEmpty() && time.back().isSpace())
            time.chop(1);
        skipBlanks = time.isEmpty();
    }
    return locale.toString(when, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time);
}
