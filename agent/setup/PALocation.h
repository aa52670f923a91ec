#pragma once

#include <QString>

// One network location: the set's name as the user sees it, and its ID, which
// survives a rename.
class PALocation
{
public:
    PALocation(QString locationName, QString locationID);
    // A location is always made from a set's name and ID.
    PALocation() = delete;

    QString locationName() const { return m_locationName; }
    void setLocationName(const QString& value) { m_locationName = value; }
    QString locationID() const { return m_locationID; }
    void setLocationID(const QString& value) { m_locationID = value; }

    // Both names and both IDs equal.
    bool isEqualToLocation(const PALocation& other) const;

private:
    QString m_locationName;
    QString m_locationID;
};
