#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// One outbound service of the sibling firewall: a named set of ports that
// it passes or blocks for groups of addresses. Made only with all its values;
// every field can be read and replaced. Main thread only.
class TLService
{
public:
    TLService(const QString& serviceName, const QString& serviceDescription, const QStringList& servicePorts,
              const QIcon& serviceImage, const QIcon& serviceOutboundStatusImage);

    const QString& serviceName() const { return m_serviceName; }
    // Also gives the title.
    void setServiceName(const QString& value);
    // The name lower-cased, then each word's first letter upper-cased.
    const QString& serviceTitle() const { return m_serviceTitle; }
    void setServiceTitle(const QString& value) { m_serviceTitle = value; }
    const QString& serviceDescription() const { return m_serviceDescription; }
    void setServiceDescription(const QString& value) { m_serviceDescription = value; }
    // Single ports ("80") and ranges ("1000:2000").
    const QStringList& servicePorts() const { return m_servicePorts; }
    void setServicePorts(const QStringList& value) { m_servicePorts = value; }
    const QIcon& serviceImage() const { return m_serviceImage; }
    void setServiceImage(const QIcon& value) { m_serviceImage = value; }
    // "passedup", "blockedup" or "yellowup"; none for a service the sibling
    // does not manage.
    const QIcon& serviceOutboundStatusImage() const { return m_serviceOutboundStatusImage; }
    void setServiceOutboundStatusImage(const QIcon& value) { m_serviceOutboundStatusImage = value; }
    bool serviceIsManaged() const { return m_serviceIsManaged; }
    void setServiceIsManaged(bool value) { m_serviceIsManaged = value; }

    // "web BROWSING" -> "Web Browsing": words are what blanks, tabs and line
    // ends separate.
    static QString capitalized(const QString& text);

private:
    QString m_serviceName;
    QString m_serviceTitle;
    QString m_serviceDescription;
    QStringList m_servicePorts;
    QIcon m_serviceImage;
    QIcon m_serviceOutboundStatusImage;
    bool m_serviceIsManaged = false;
};
