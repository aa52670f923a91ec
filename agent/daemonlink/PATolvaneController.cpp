/*
 * Turns the sibling firewall's property-list library into TLService objects and keeps them
 * current. At start the file is read with a size bound, parsed and built at once. After that, each
 * "updateServices" broadcast is numbered and built on the worker queue, then handed to the main
 * queue, which applies it only if no later number has been applied. Workers record only which
 * service wants which image name, and m_giveImages makes the pictures on the main thread. The port
 * helpers turn a ports text into blank-separated entries and test a port against them.
 */
#include "daemonlink/PATolvaneController.h"

#include "core/AgentLog.h"
#include "core/PAMatchStrings.h"
#include "core/SharedState.h"
#include "daemonlink/TLService.h"
#include "platform/BoundedRead.h"
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <optional>

namespace {

// Scalars become their text; anything else, such as a list, a map or a null, becomes an empty
// string, so a group that is not text still keeps its place in the list.
QString textOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return {};
    }
}

// A text under `key`, or none when the record holds anything else there.
std::optional<QString> stringAt(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Both a variant list and a string list are accepted; any other value, a missing key included,
// gives no groups, and m_buildServices reads that as a side with no groups.
QStringList groupsAt(const QVariantMap& record, const QString& key)
{
    QStringList groups;
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return groups;
    for (const QVariant& group : value.toList())
        groups.append(textOf(group));
    return groups;
}

// A port or a range's end: decimal digits only, no sign.
std::optional<qint64> portNumber(QStringView text)
{
    // The first character is checked here, so a leading sign or blank is refused before the text
    // reaches decimalInteger.
    if (text.isEmpty() || text.front() < QLatin1Char('0') || text.front() > QLatin1Char('9'))
        return std::nullopt;
    return PAMatchStrings::decimalInteger(text);
}

// An entry without ":" must equal the port; "6000:6010" holds 6005 since 6000 <= 6005 <= 6010. If
// either end is not digits, the entry holds no port.
bool entryContainsPort(QStringView entry, qint64 port)
{
    const qsizetype joint = entry.indexOf(QLatin1Char(':'));
    if (joint < 0) {
        const std::optional<qint64> single = portNumber(entry);
        return single && *single == port;
    }
    const std::optional<qint64> low = portNumber(entry.left(joint));
    const std::optional<qint64> high = portNumber(entry.mid(joint + 1));
    return low && high && *low <= port && port <= *high;
}

} // namespace

PATolvaneController::PATolvaneController(ConcurrentQueue& work, QObject* parent)
    : QObject(parent)
    , m_work(work)
{
}

PATolvaneController::~PATolvaneController()
{
    // A build under way stops at its next turn; its result is not taken.
    ++*m_latestUpdate;
    // The observer is removed only when one was registered, so a controller that was never
    // initialised leaves the center untouched.
    if (m_center && m_observer)
        m_center->removeObserver(m_observer);
}

void PATolvaneController::awakeFromNib()
{
    initTolvaneInteraction();
}

void PATolvaneController::initTolvaneInteraction()
{
    // The file is read again on each call, but the observer below is added only once, since a
    // registered token is non-zero.
    tolvaneServices = loadAllServicesFromTolvanePlist();
    if (m_observer)
        return;
    m_center = &DistributedNotificationCenter::defaultCenter();
    m_observer =
        m_center->addObserver(QStringLiteral("updateServices"), kUpdateObject,
                              [this](const DistributedNotificationCenter::Notification& notification) {
                                  updateServices(notification);
                              });
}

void PATolvaneController::updateServices(const DistributedNotificationCenter::Notification& notification)
{
    // Taken whenever it comes, alert or not: the sibling broadcasts a change
    // once, and an alert opened later must show the library as it is now.
    const QVariant services = notification.userInfo.value(QStringLiteral("services"));
    if (services.typeId() != QMetaType::QVariantList) {
        qCWarning(lcAlert, "[PALISOR AGENT] a services library broadcast without a list of services; the "
                           "services stay as they were");
        return;
    }
    // A library of a hundred thousand services takes about a second to
    // build: long enough to hold every window and the alerts, so it is built
    // on a worker and only handed over here.
    if (!m_statusImages)
        m_statusImages = StatusImages::load();
    // Each broadcast gets the next number, and the worker's stop callback compares the shared
    // counter with it, so a newer broadcast makes an older build quit at its next check.
    const quint64 number = ++*m_latestUpdate;
    // The pointer is guarded because the controller may be destroyed before the worker's result
    // reaches the main queue; the block then does nothing.
    QPointer<PATolvaneController> self(this);
    m_work.async(
        [self, number, latest = m_latestUpdate, status = *m_statusImages, records = services.toList()] {
            std::optional<BuiltServices> built =
                m_buildServices(records, status, [&latest, number] { return latest->load() != number; });
            // A stopped build returns nothing and is dropped here without a turn on the main
            // thread.
            if (!built)
                return;
            MainQueue::async([self, number, built = std::move(*built)]() mutable {
                // A later library applied already stays.
                if (!self || number <= self->m_appliedUpdate)
                    return;
                self->m_appliedUpdate = number;
                // Images are made only now, on the main thread, from the names the worker
                // recorded.
                m_giveImages(built);
                // The library it replaces goes on the worker too: a hundred
                // thousand services take a while to free. Their images are
                // shared with ones kept here, so no picture ends off this thread.
                auto replaced = std::exchange(tolvaneServices, std::move(built.services));
                self->m_work.async([replaced = std::move(replaced)]() mutable { replaced.clear(); });
                emit self->servicesUpdated();
            });
        });
}

std::vector<std::shared_ptr<TLService>> PATolvaneController::loadAllServicesFromTolvanePlist()
{
    const QString path = Paths::system(kLibraryPath);
    // A missing file is an ordinary state and yields an empty list with no warning, unlike a read
    // failure below.
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    const std::optional<QByteArray> data = BoundedRead::whole(path, kLargestLibrary, &error);
    if (!data) {
        qCWarning(lcAlert, "[PALISOR AGENT] the services library %s is not read: %s", qUtf8Printable(path),
                  qUtf8Printable(error));
        return {};
    }
    return servicesFromLibraryData(*data);
}

std::vector<std::shared_ptr<TLService>> PATolvaneController::servicesFromLibraryData(const QByteArray& data)
{
    QString error;
    const std::optional<QVariant> library = PropertyList::fromData(data, &error);
    // A parse failure and a top level other than an array both end here; the error text is
    // appended only when the parser gave one.
    if (!library || library->typeId() != QMetaType::QVariantList) {
        qCWarning(lcAlert, "[PALISOR AGENT] the services library is no list of records%s%s",
                  error.isEmpty() ? "" : ": ", qUtf8Printable(error));
        return {};
    }
    return getServices(library->toList());
}

PATolvaneController::StatusImages PATolvaneController::StatusImages::load()
{
    return {Resources::image(QStringLiteral("passedup")), Resources::image(QStringLiteral("blockedup")),
            Resources::image(QStringLiteral("yellowup"))};
}

std::vector<std::shared_ptr<TLService>> PATolvaneController::getServices(const QVariantList& records)
{
    // No stop callback is passed, so the build always runs to the end and the optional can be
    // dereferenced.
    BuiltServices built = *m_buildServices(records, StatusImages::load(), {});
    m_giveImages(built);
    return std::move(built.services);
}

std::optional<PATolvaneController::BuiltServices>
PATolvaneController::m_buildServices(const QVariantList& records, const StatusImages& status,
                                     const std::function<bool()>& stop)
{
    BuiltServices built;
    // Whether an image name is one of ours: a file look-up, once per name.
    QHash<QString, bool> imageExists;
    // The turn is counted only when a stop callback exists, and the callback is asked at records
    // 1024, 2048 and so on, so the atomic load happens once per 1024 records.
    qsizetype turn = 0;
    for (const QVariant& item : records) {
        if (stop && ++turn % 1024 == 0 && stop())
            return std::nullopt;
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = item.toMap();
        // An optional compared with a text is false when the key is missing or not a string, so
        // such records are skipped as well.
        if (stringAt(record, QStringLiteral("tolvaneClassName")) != QStringLiteral("TLService"))
            continue;
        const std::optional<QString> name = stringAt(record, QStringLiteral("serviceName"));
        const std::optional<QString> ports = stringAt(record, QStringLiteral("servicePorts"));
        if (!name || !ports || name->isEmpty())
            continue;
        // "80, 6000 - 6010" normalizes to "80 6000:6010" and splits into "80" and "6000:6010"; a
        // text of only blanks and commas gives no entries, and the record is skipped.
        const QStringList entries = normalizedPorts(*ports).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (entries.isEmpty())
            continue;

        const QString description =
            stringAt(record, QStringLiteral("serviceDescription")).value_or(QString());
        const QString imageName = stringAt(record, QStringLiteral("serviceImage")).value_or(QString());
        const QStringList pass = groupsAt(record, QStringLiteral("serviceOutGroups"));
        const QStringList block = groupsAt(record, QStringLiteral("serviceOutGroupsBlock"));
        // A service counts as managed when either group list has an entry, and only then does it
        // get a status image.
        const bool managed = !pass.isEmpty() || !block.isEmpty();
        QIcon statusImage;
        // Because the service is managed, the list that first() reads is non-empty whenever the
        // other one is empty. Pass ["Everyone"] with no blocks gives passed, block ["Everyone"]
        // with no passes gives blocked, and pass ["Everyone"] with block ["staff"] gives mixed.
        if (managed) {
            const QLatin1String everyone("Everyone");
            statusImage = block.isEmpty() && pass.first() == everyone   ? status.passed
                          : pass.isEmpty() && block.first() == everyone ? status.blocked
                                                                        : status.mixed;
        }
        // The service's own image starts empty and is filled in later by m_giveImages.
        auto service = std::make_shared<TLService>(*name, description, entries, QIcon(), statusImage);
        service->setServiceIsManaged(managed);
        if (!imageName.isEmpty()) {
            // The cache keeps a negative answer too, so an unknown name is also looked up only
            // once.
            auto known = imageExists.constFind(imageName);
            if (known == imageExists.constEnd())
                known = imageExists.insert(imageName, !Resources::imagePath(imageName).isEmpty());
            // The index is the position the service takes when it is pushed below, which is why it
            // is read before push_back.
            if (known.value())
                built.images.emplace_back(built.services.size(), imageName);
        }
        built.services.push_back(std::move(service));
    }
    return built;
}

void PATolvaneController::m_giveImages(BuiltServices& built)
{
    // Services that name the same image share one QIcon made by a single Resources::image call.
    QHash<QString, QIcon> made;
    for (const auto& [index, name] : built.images) {
        auto image = made.constFind(name);
        if (image == made.constEnd())
            image = made.insert(name, Resources::image(name));
        built.services[index]->setServiceImage(image.value());
    }
}

QString PATolvaneController::normalizedPorts(const QString& ports)
{
    QString text = ports;
    text.replace(QLatin1String(","), QLatin1String(" "));
    text.replace(QLatin1String(", "), QLatin1String(" "));
    // Each pass turns a run of n blanks into ceil(n/2), so four passes bring a run of up to
    // sixteen down to one: 16, 8, 4, 2, 1.
    for (int i = 0; i < 4; ++i)
        text.replace(QLatin1String("  "), QLatin1String(" "));
    // A dash with blanks around it goes before the bare dash, which would
    // leave "6000 : 6010": three entries instead of one range.
    for (const char* joint : {" - ", "-", " >< ", "><", " <> ", "<>", "::"})
        text.replace(QLatin1String(joint), QLatin1String(":"));
    // Blanks left beside a joint ("6000 -6010", "6000 : 6010") belong to the
    // range as well.
    text.replace(QLatin1String(" :"), QLatin1String(":"));
    text.replace(QLatin1String(": "), QLatin1String(":"));
    return text;
}

bool PATolvaneController::serviceContainsPort(const TLService& service, qint64 port)
{
    for (const QString& entry : service.servicePorts())
        if (entryContainsPort(entry, port))
            return true;
    return false;
}

bool PATolvaneController::checkTolvane()
{
    // The match is on the exact displayed name, so a process under any other name is not found.
    for (const RunningApplication& application : Workspace::runningApplications())
        if (application.localizedName == kSiblingName)
            return true;
    return false;
}

bool PATolvaneController::sendAddresses(const QString& name, const QStringList& addresses)
{
    // Nothing is posted when the sibling is not running, and the caller learns this from the false
    // result.
    if (!checkTolvane())
        return false;
    // An array of texts, as it reads back from the bus.
    QVariantList array;
    for (const QString& address : addresses)
        array.append(address);
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        name, kSiblingObject, {{QStringLiteral("addresses"), array}},
        DistributedNotificationCenter::DeliverImmediately);
    return true;
}
