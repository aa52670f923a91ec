/*
 * Holds one service's fields and keeps the title derived from the name whenever the name is set
 * through setServiceName, the constructor included.
 */
#include "daemonlink/TLService.h"

TLService::TLService(const QString& serviceName, const QString& serviceDescription,
                     const QStringList& servicePorts, const QIcon& serviceImage,
                     const QIcon& serviceOutboundStatusImage)
    : m_serviceDescription(serviceDescription)
    , m_servicePorts(servicePorts)
    , m_serviceImage(serviceImage)
    , m_serviceOutboundStatusImage(serviceOutboundStatusImage)
{
    setServiceName(serviceName);
}

void TLService::setServiceName(const QString& value)
{
    m_serviceName = value;
    m_serviceTitle = capitalized(value);
}

QString TLService::capitalized(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    // Every character is lower-cased first; one at the start or right after a blank, tab or line
    // end is upper-cased, so "  hi\tTHERE" becomes "  Hi\tThere".
    for (QChar& character : result) {
        const bool separator = character == QLatin1Char(' ') || character == QLatin1Char('\t') ||
                               character == QLatin1Char('\n') || character == QLatin1Char('\r');
        if (wordStart && !separator)
            character = character.toUpper();
        wordStart = separator;
    }
    return result;
}
