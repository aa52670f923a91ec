#include "daemonlink/PATolvaneController.h"

#include "core/AgentLog.h"
#include "core/PAMatchStrings.h"
#include "core/SharedState.h"
#include "daemonlink/TLService.h"
#include "platform/BoundedRead.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"

#include <QFileInfo>

#include <optional>

namespace {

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
    if (text.isEmpty() || text.front() < QLatin1Char('0') || text.front() > QLatin1Char('9'))
        return std::nullopt;
    return PAMatchStrings::decimalInteger(text);
}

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

PATolvaneController::PATolvaneController(QObject* parent)
    : QObject(parent)
{
}

PATolvaneController::~PATolvaneController()
{
    if (m_center && m_observer)
        m_center->removeObserver(m_observer);
}

void PATolvaneController::awakeFromNib()
{
    initTolvaneInteraction();
}

void PATolvaneController::initTolvaneInteraction()
{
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
    tolvaneServices = getServices(services.toList());
}

std::vector<std::shared_ptr<TLService>> PATolvaneController::loadAllServicesFromTolvanePlist()
{
    const QString path = Paths::system(kLibraryPath);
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
    if (!library || library->typeId() != QMetaType::QVariantList) {
        qCWarning(lcAlert, "[PALISOR AGENT] the services library is no list of records%s%s",
                  error.isEmpty() ? "" : ": ", qUtf8Printable(error));
        return {};
    }
    return getServices(library->toList());
}

std::vector<std::shared_ptr<TLService>> PATolvaneController::getServices(const QVariantList& records)
{
    std::vector<std::shared_ptr<TLService>> services;
    for (const QVariant& item : records) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = item.toMap();
        if (stringAt(record, QStringLiteral("tolvaneClassName")) != QStringLiteral("TLService"))
            continue;
        const std::optional<QString> name = stringAt(record, QStringLiteral("serviceName"));
        const std::optional<QString> ports = stringAt(record, QStringLiteral("servicePorts"));
        if (!name || !ports || name->isEmpty())
            continue;
        const QStringList entries = normalizedPorts(*ports).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (entries.isEmpty())
            continue;

        const QString description =
            stringAt(record, QStringLiteral("serviceDescription")).value_or(QString());
        const QString imageName = stringAt(record, QStringLiteral("serviceImage")).value_or(QString());
        const QStringList pass = groupsAt(record, QStringLiteral("serviceOutGroups"));
        const QStringList block = groupsAt(record, QStringLiteral("serviceOutGroupsBlock"));
        const bool managed = !pass.isEmpty() || !block.isEmpty();
        QIcon status;
        if (managed) {
            const QLatin1String everyone("Everyone");
            const char* statusName = block.isEmpty() && pass.first() == everyone   ? "passedup"
                                     : pass.isEmpty() && block.first() == everyone ? "blockedup"
                                                                                   : "yellowup";
            status = Resources::image(QLatin1String(statusName));
        }
        auto service =
            std::make_shared<TLService>(*name, description, entries, Resources::image(imageName), status);
        service->setServiceIsManaged(managed);
        services.push_back(std::move(service));
    }
    return services;
}

QString PATolvaneController::normalizedPorts(const QString& ports)
{
    QString text = ports;
    text.replace(QLatin1String(","), QLatin1String(" "));
    text.replace(QLatin1String(", "), QLatin1String(" "));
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
    for (const RunningApplication& application : Workspace::runningApplications())
        if (application.localizedName == kSiblingName)
            return true;
    return false;
}

bool PATolvaneController::sendAddresses(const QString& name, const QStringList& addresses)
{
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
