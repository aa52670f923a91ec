#pragma once

#include <QString>

// One row of the custom presets table; the table binds its columns to these.
class PACustomPreset
{
public:
    PACustomPreset() = default;

    QString presetName() const { return m_presetName; }
    void setPresetName(const QString& value) { m_presetName = value; }
    QString presetDescription() const { return m_presetDescription; }
    void setPresetDescription(const QString& value) { m_presetDescription = value; }
    QString presetPath() const { return m_presetPath; }
    void setPresetPath(const QString& value) { m_presetPath = value; }
    // The file the row was listed from, even when it holds no preferences
    // record and so no path of its own: deleting such a row removes it.
    QString presetFile() const { return m_presetFile; }
    void setPresetFile(const QString& value) { m_presetFile = value; }
    QString presetLocationID() const { return m_presetLocationID; }
    void setPresetLocationID(const QString& value) { m_presetLocationID = value; }
    QString presetLocationName() const { return m_presetLocationName; }
    void setPresetLocationName(const QString& value) { m_presetLocationName = value; }
    // The account that owns the file when it is another user's (not root's,
    // not ours); "" otherwise. Such a preset is never activated by a change
    // of location.
    QString presetOwner() const { return m_presetOwner; }
    void setPresetOwner(const QString& value) { m_presetOwner = value; }
    // Whether a change of location may activate it: the file and every
    // folder between it and the preset folder are root's or ours.
    bool presetIsOurs() const { return m_presetIsOurs; }
    void setPresetIsOurs(bool value) { m_presetIsOurs = value; }

private:
    QString m_presetName;
    QString m_presetDescription;
    QString m_presetPath;
    QString m_presetFile;
    QString m_presetLocationID;
    QString m_presetLocationName;
    QString m_presetOwner;
    bool m_presetIsOurs = false;
};
