/*
 * Implements the list's changing calls: each one bumps the generation through m_changed and tells
 * PARuleEpoch. Insertions at the front leave m_lastReshape alone, so insertedFirstSince can count
 * them.
 */
#include "core/PAAppsLibrary.h"

#include "core/PARuleEpoch.h"

#include <utility>

PAAppsLibrary& PAAppsLibrary::operator=(Apps apps)
{
    m_apps = std::move(apps);
    m_changed();
    return *this;
}

PAAppsLibrary& PAAppsLibrary::operator=(std::initializer_list<value_type> apps)
{
    return *this = Apps(apps);
}

void PAAppsLibrary::push_back(value_type app)
{
    m_apps.push_back(std::move(app));
    m_changed();
}

PAAppsLibrary::const_iterator PAAppsLibrary::insert(const_iterator position, value_type app)
{
    // Checked before the insert, which can invalidate `position`.
    const bool first = position == m_apps.begin();
    const auto inserted = m_apps.insert(position, std::move(app));
    m_changed(first);
    return inserted;
}

PAAppsLibrary::const_iterator PAAppsLibrary::erase(const_iterator position)
{
    const auto next = m_apps.erase(position);
    m_changed();
    return next;
}

void PAAppsLibrary::clear()
{
    m_apps.clear();
    m_changed();
}

std::optional<PAAppsLibrary::size_type> PAAppsLibrary::insertedFirstSince(quint64 generation) const
{
    // A generation ahead of the list, or one from before the last other change, cannot be
    // answered. With m_generation 7 and m_lastReshape 5, generation 5 gives 2 and generation 4
    // gives nullopt.
    if (generation > m_generation || generation < m_lastReshape)
        return std::nullopt;
    return static_cast<size_type>(m_generation - generation);
}

void PAAppsLibrary::m_changed(bool first)
{
    ++m_generation;
    // Any change other than an insertion at the front marks every earlier generation as
    // unanswerable.
    if (!first)
        m_lastReshape = m_generation;
    PARuleEpoch::changed();
}
