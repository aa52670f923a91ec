/*
 * Installs itself as the shared SoundPlayer for its lifetime and logs each sound name it is asked
 * for.
 */
#include "support/RecordingSoundPlayer.h"

RecordingSoundPlayer::RecordingSoundPlayer()
    : m_previous(dynamic_cast<RecordingSoundPlayer*>(&SoundPlayer::shared()))
{
    SoundPlayer::setShared(this);
}

RecordingSoundPlayer::~RecordingSoundPlayer()
{
    SoundPlayer::setShared(m_previous);
}

bool RecordingSoundPlayer::playSystemSound(const QString& name)
{
    m_played.append(name);
    // Reports success only when soundFilePath resolves the name to a non-empty path.
    return !soundFilePath(name).isEmpty();
}
