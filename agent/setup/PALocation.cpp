/*
 * Holds one network location's name and ID, and compares two locations by both fields together.
 */
#include "setup/PALocation.h"

#include <utility>

PALocation::PALocation(QString locationName, QString locationID)
    : m_locationName(std::move(locationName))
    , m_locationID(std::move(locationID))
{
}

bool PALocation::isEqualToLocation(const PALocation& other) const
{
    return m_locationName == other.m_locationName && m_locationID == other.m_locationID;
}
