/*
 * Lists network profiles and finds the current one, from NetworkManager over D-Bus or from a
 * property-list store file. NetworkLocations has blocking copy methods, and ask methods that by
 * default run them and post the answer to a context object's thread. NetworkManagerLocations
 * replaces both kinds: its ask methods chain asynchronous D-Bus calls, each with its own time-out.
 * SystemNetworkLocations picks the source afresh for each request: NetworkManager when its service
 * has an owner on the bus, else the file. An answer of none means the source could not be read,
 * which differs from an empty list.
 */
#include "platform/NetworkLocations.h"

#include "platform/DBusCalls.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");

// A store of a few dozen sets is a few kilobytes.
constexpr qint64 kLargestStore = 1 << 20;
// A machine has a few dozen connection profiles; each one listed is asked
// for on its own, so what a reply lists is looked at only this far.
constexpr qsizetype kMostProfiles = 1024;

using ConnectionSettings = QMap<QString, QVariantMap>;

void registerTypes()
{
    // The function-local static makes the registration happen once per process, even when several
    // threads construct a NetworkManagerLocations at the same time. The qdbus_cast of a
    // GetSettings reply needs this map type registered, which is why every constructor calls this
    // function.
    static const bool registered = [] {
        qDBusRegisterMetaType<ConnectionSettings>();
        return true;
    }();
    Q_UNUSED(registered);
}

std::optional<QList<QVariant>> call(const QDBusConnection& bus, int timeout, const QString& path,
                                    const QString& interface, const QString& method)
{
    return DBusCalls::call(bus, timeout, kService, path, interface, method);
}

std::optional<QVariant> property(const QDBusConnection& bus, int timeout, const QString& path,
                                 const QString& interface, const QString& name)
{
    return DBusCalls::property(bus, timeout, kService, path, interface, name);
}

const QString kConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");

// A profile's name and UUID, from the reply to GetSettings; none when either
// is missing.
std::optional<NetworkSet> profileOf(const std::optional<QList<QVariant>>& reply)
{
    // A failed or timed-out call gives no reply. Any first argument other than a{sa{sv}} also
    // yields none.
    if (!reply || !reply->constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply->constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sa{sv}}"))
        return std::nullopt;
    const ConnectionSettings settings = qdbus_cast<ConnectionSettings>(argument);
    // A missing "connection" group or key reads as an empty string, and the check below turns that
    // into none.
    const QVariantMap connection = settings.value(QStringLiteral("connection"));
    NetworkSet set{connection.value(QStringLiteral("id")).toString(),
                   connection.value(QStringLiteral("uuid")).toString()};
    if (set.name.isEmpty() || set.setID.isEmpty())
        return std::nullopt;
    return set;
}

std::optional<NetworkSet> profile(const QDBusConnection& bus, int timeout, const QString& path)
{
    return profileOf(call(bus, timeout, path, kConnectionInterface, QStringLiteral("GetSettings")));
}

// The profiles' paths from the reply to ListConnections.
std::optional<QList<QDBusObjectPath>> connectionPaths(const std::optional<QList<QVariant>>& reply)
{
    if (!reply || !reply->constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply->constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("ao"))
        return std::nullopt;
    QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(argument);
    // A reply that lists 5000 paths is cut to its first 1024. copyAll and askAll therefore make at
    // most 1024 GetSettings calls.
    if (paths.size() > kMostProfiles)
        paths.resize(kMostProfiles);
    return paths;
}

std::optional<QString> objectPath(const std::optional<QVariant>& value)
{
    if (!value || !value->canConvert<QDBusObjectPath>())
        return std::nullopt;
    const QString path = value->value<QDBusObjectPath>().path();
    // NetworkManager says "/" for no connection.
    if (path.isEmpty() || path == QLatin1String("/"))
        return std::nullopt;
    return path;
}

// An active connection's UUID; none unless it is a text with something in it.
std::optional<QString> setID(const std::optional<QVariant>& uuid)
{
    // A UUID that arrives as any other type is refused, even when it would convert to text.
    if (!uuid || uuid->typeId() != QMetaType::QString || uuid->toString().isEmpty())
        return std::nullopt;
    return uuid->toString();
}

class SystemNetworkLocations : public NetworkLocations
{
public:
    // Each call here chooses its source anew. One call may use NetworkManager and the next the
    // file if the service leaves the bus in between.
    std::optional<QList<NetworkSet>> copyAll() const override { return store()->copyAll(); }
    std::optional<NetworkSet> copyCurrent() const override { return store()->copyCurrent(); }
    std::optional<QString> currentSetID() const override { return store()->currentSetID(); }
    void askCurrentSetID(QObject* context, SetIDAnswer answer) const override
    {
        askEither(context, std::move(answer), &NetworkLocations::askCurrentSetID);
    }
    void askAll(QObject* context, SetsAnswer answer) const override
    {
        askEither(context, std::move(answer), &NetworkLocations::askAll);
    }

private:
    // NetworkManager when it is on the bus, else the file: asked without waiting.
    template <typename Answer>
    static void askEither(QObject* context, Answer answer,
                          void (NetworkLocations::*ask)(QObject*, Answer) const)
    {
        // The callback captures the shared manager, which keeps it alive until the availability
        // answer arrives. The member pointer then dispatches virtually. On the file side, a
        // temporary FileNetworkLocations is built with no arguments, and the base ask reads the
        // file and posts the answer.
        auto manager = std::make_shared<NetworkManagerLocations>();
        manager->askIsAvailable(context, [manager, context, ask, answer = std::move(answer)](bool available) {
            if (available)
                ((*manager).*ask)(context, answer);
            else
                (FileNetworkLocations().*ask)(context, answer);
        });
    }

    static std::unique_ptr<NetworkLocations> store()
    {
        auto manager = std::make_unique<NetworkManagerLocations>();
        // This blocks for up to the manager's time-out while the bus is asked.
        if (manager->isAvailable())
            return manager;
        return std::make_unique<FileNetworkLocations>();
    }
};

} // namespace

NetworkLocations::~NetworkLocations() = default;

std::optional<QString> NetworkLocations::currentSetID() const
{
    // This base version is derived from copyCurrent. NetworkManagerLocations overrides it to read
    // only the active connection's Uuid.
    const std::optional<NetworkSet> current = copyCurrent();
    if (!current)
        return std::nullopt;
    return current->setID;
}

void NetworkLocations::askCurrentSetID(QObject* context, SetIDAnswer answer) const
{
    const std::optional<QString> id = currentSetID();
    // The answer is computed now but always delivered queued, on a later event-loop turn on the
    // context's thread and never inside this call. If the context is destroyed first, Qt drops the
    // queued call.
    QMetaObject::invokeMethod(
        context, [id, answer = std::move(answer)] { answer(id); }, Qt::QueuedConnection);
}

void NetworkLocations::askAll(QObject* context, SetsAnswer answer) const
{
    auto sets = copyAll();
    QMetaObject::invokeMethod(
        context, [sets = std::move(sets), answer = std::move(answer)] { answer(sets); },
        Qt::QueuedConnection);
}

std::shared_ptr<NetworkLocations> NetworkLocations::system()
{
    return std::make_shared<SystemNetworkLocations>();
}

NetworkManagerLocations::NetworkManagerLocations(QDBusConnection bus, int timeoutMilliseconds)
    : m_bus(std::move(bus))
    , m_timeout(timeoutMilliseconds)
{
    registerTypes();
}

bool NetworkManagerLocations::isAvailable() const
{
    return DBusCalls::hasOwner(m_bus, m_timeout, kService);
}

std::optional<QList<NetworkSet>> NetworkManagerLocations::copyAll() const
{
    // The whole listing, one call per profile, waits no longer than one call
    // may: it runs where the request road waits for it.
    const QDeadlineTimer deadline(m_timeout);
    const auto paths = connectionPaths(
        call(m_bus, m_timeout, kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections")));
    if (!paths)
        return std::nullopt;
    QList<NetworkSet> sets;
    for (const QDBusObjectPath& path : *paths) {
        if (deadline.hasExpired())
            return std::nullopt;
        // A profile whose call fails, or that lacks a name or UUID, is skipped without ending the
        // listing.
        if (const auto set = profile(m_bus, int(deadline.remainingTime()), path.path()))
            sets.append(*set);
    }
    return sets;
}

std::optional<NetworkSet> NetworkManagerLocations::copyCurrent() const
{
    // The manager object's properties sit on an interface named like the service. The value "/"
    // becomes none.
    const auto active =
        objectPath(property(m_bus, m_timeout, kManagerPath, kService, QStringLiteral("PrimaryConnection")));
    if (!active)
        return std::nullopt;
    // The active connection names its profile; the profile's own settings
    // give the name the listing shows, so both agree after a rename.
    const auto settings = objectPath(property(
        m_bus, m_timeout, *active, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
        QStringLiteral("Connection")));
    if (!settings)
        return std::nullopt;
    // The name comes from the profile's own settings, so it matches what copyAll reports for the
    // same UUID.
    return profile(m_bus, m_timeout, *settings);
}

std::optional<QString> NetworkManagerLocations::currentSetID() const
{
    const auto active =
        objectPath(property(m_bus, m_timeout, kManagerPath, kService, QStringLiteral("PrimaryConnection")));
    if (!active)
        return std::nullopt;
    return setID(property(m_bus, m_timeout, *active,
                          QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                          QStringLiteral("Uuid")));
}

void NetworkManagerLocations::askIsAvailable(QObject* context, std::function<void(bool)> answer) const
{
    DBusCalls::hasOwnerAsync(m_bus, m_timeout, kService, context, std::move(answer));
}

// Two questions in a row, each with its own time-out: a NetworkManager that
// hangs costs a late answer, never the caller's thread.
void NetworkManagerLocations::askCurrentSetID(QObject* context, SetIDAnswer answer) const
{
    DBusCalls::propertyAsync(
        m_bus, m_timeout, kService, kManagerPath, kService, QStringLiteral("PrimaryConnection"), context,
        [bus = m_bus, timeout = m_timeout, context = QPointer<QObject>(context),
         answer = std::move(answer)](const std::optional<QVariant>& primary) {
            const auto active = objectPath(primary);
            // If the context was destroyed during the first call, the answer is called with none
            // at once, and no second call is made.
            if (!active || !context) {
                answer(std::nullopt);
                return;
            }
            // Only the first call's callback checks the context pointer. This inner callback calls
            // answer with whatever the Uuid lookup gives.
            DBusCalls::propertyAsync(bus, timeout, kService, *active,
                                     QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                                     QStringLiteral("Uuid"), context,
                                     [answer](const std::optional<QVariant>& uuid) { answer(setID(uuid)); });
        });
}

void NetworkManagerLocations::askAll(QObject* context, SetsAnswer answer) const
{
    // What the profiles answered, each in its place; the listing is told
    // once, when the last one has answered or the time is up.
    struct Listing
    {
        QList<std::optional<NetworkSet>> profiles;
        int waiting = 0;
        bool told = false;
        SetsAnswer answer;
        void tell(std::optional<QList<NetworkSet>> sets)
        {
            // Only the first tell reaches answer; any later tell returns without effect.
            if (std::exchange(told, true))
                return;
            answer(std::move(sets));
        }
    };
    auto listing = std::make_shared<Listing>();
    listing->answer = std::move(answer);
    const QDeadlineTimer deadline(m_timeout);
    DBusCalls::callAsync(m_bus, m_timeout, kService, kSettingsPath, kSettingsInterface,
                         QStringLiteral("ListConnections"), {}, context,
                         [bus = m_bus, deadline, listing,
                          context = QPointer<QObject>(context)](const std::optional<QList<QVariant>>& reply) {
                             const auto paths = connectionPaths(reply);
                             // A listing that arrives after the deadline is answered as none, the
                             // same as a failed one.
                             if (!paths || !context || deadline.hasExpired()) {
                                 listing->tell(std::nullopt);
                                 return;
                             }
                             // With no paths, no per-profile call would ever bring waiting down to
                             // zero, so the empty list is answered here.
                             if (paths->isEmpty()) {
                                 listing->tell(QList<NetworkSet>());
                                 return;
                             }
                             // Replies fill slots by index, so the result keeps the
                             // ListConnections order whatever order the replies come in. Take
                             // three paths whose replies arrive as 2, 0, 1: waiting goes 3, 2, 1,
                             // 0, and the last reply builds the list in order 0, 1, 2. Failed
                             // profiles are dropped from it.
                             listing->profiles.resize(paths->size());
                             listing->waiting = int(paths->size());
                             for (qsizetype i = 0; i < paths->size(); ++i) {
                                 DBusCalls::callAsync(
                                     bus, int(qMax<qint64>(deadline.remainingTime(), 1)), kService,
                                     paths->at(i).path(), kConnectionInterface, QStringLiteral("GetSettings"),
                                     {}, context,
                                     [listing, i](const std::optional<QList<QVariant>>& settings) {
                                         listing->profiles[i] = profileOf(settings);
                                         // The list is built only by the callback that brings
                                         // waiting to zero. The list is never answered when a
                                         // per-profile callback does not run.
                                         if (--listing->waiting > 0)
                                             return;
                                         QList<NetworkSet> sets;
                                         for (const auto& set : listing->profiles) {
                                             if (set)
                                                 sets.append(*set);
                                         }
                                         listing->tell(sets);
                                     });
                             }
                         });
}

FileNetworkLocations::FileNetworkLocations(QString path)
    : m_path(std::move(path))
{
}

QString FileNetworkLocations::defaultPath()
{
    return Paths::system(QStringLiteral("/etc/palisor/network-locations.plist"));
}

namespace {

// The store's dictionary; none when it cannot be read as one.
std::optional<QVariantMap> readStore(const QString& path)
{
    // A file that cannot be read, is larger than 1 MiB, or has a root other than a dictionary all
    // give none.
    const std::optional<QVariant> store = PropertyList::readFile(path, nullptr, kLargestStore);
    if (!store || PropertyList::kindOf(*store) != PropertyList::Kind::Dictionary)
        return std::nullopt;
    return store->toMap();
}

QList<NetworkSet> setsOf(const QVariantMap& store)
{
    QList<NetworkSet> sets;
    // A missing or non-list "Sets" reads as empty. A readable store without sets therefore gives
    // an empty list, not none.
    for (const QVariant& entry : store.value(QStringLiteral("Sets")).toList()) {
        if (PropertyList::kindOf(entry) != PropertyList::Kind::Dictionary)
            continue;
        const QVariantMap record = entry.toMap();
        const QVariant name = record.value(QStringLiteral("Name"));
        const QVariant id = record.value(QStringLiteral("SetID"));
        // Only dictionaries with a non-empty string Name and SetID count; others are skipped
        // silently. Duplicates are kept.
        if (PropertyList::kindOf(name) != PropertyList::Kind::String ||
            PropertyList::kindOf(id) != PropertyList::Kind::String || name.toString().isEmpty() ||
            id.toString().isEmpty())
            continue;
        sets.append({name.toString(), id.toString()});
    }
    return sets;
}

} // namespace

std::optional<QList<NetworkSet>> FileNetworkLocations::copyAll() const
{
    const std::optional<QVariantMap> store = readStore(m_path);
    if (!store)
        return std::nullopt;
    return setsOf(*store);
}

// One reading gives both the current ID and the sets, so they agree.
std::optional<NetworkSet> FileNetworkLocations::copyCurrent() const
{
    const std::optional<QVariantMap> store = readStore(m_path);
    if (!store)
        return std::nullopt;
    const QVariant current = store->value(QStringLiteral("CurrentSet"));
    // A missing, empty or non-string CurrentSet gives none.
    if (PropertyList::kindOf(current) != PropertyList::Kind::String || current.toString().isEmpty())
        return std::nullopt;
    // The first listed set whose SetID equals CurrentSet wins. A CurrentSet that names no valid
    // listed set gives none.
    for (const NetworkSet& set : setsOf(*store)) {
        if (set.setID == current.toString())
            return set;
    }
    return std::nullopt;
}
