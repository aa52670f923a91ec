#include "daemonlink/PAAppsIndex.h"

#include "core/PAApplication.h"
#include "core/SharedState.h"

#include <algorithm>
#include <deque>

const PAAppsIndex& PAAppsIndex::current()
{
    return *currentShared();
}

std::shared_ptr<const PAAppsIndex> PAAppsIndex::currentShared()
{
    static std::shared_ptr<PAAppsIndex> index = std::make_shared<PAAppsIndex>();
    // Asked on every daemon request: two counters, whatever the number of apps.
    if (index->m_generation != PAApplication::identityGeneration() ||
        index->m_listGeneration != sharedAppsLibrary.generation()) {
        auto rebuilt = std::make_shared<PAAppsIndex>(sharedAppsLibrary);
        rebuilt->m_listGeneration = sharedAppsLibrary.generation();
        index = std::move(rebuilt);
    }
    return index;
}

void PAAppsIndex::m_rebuild(const std::vector<std::shared_ptr<PAApplication>>& apps)
{
    m_apps = apps;
    m_generation = PAApplication::identityGeneration();
    m_nodes.assign(1, Node{});
    m_appsOfName.clear();
    m_appsWithEmptyName.clear();
    m_firstByName.clear();
    m_allByName.clear();
    m_firstByPath.clear();

    QHash<QString, int> nameIds;
    for (int i = 0; i < static_cast<int>(apps.size()); ++i) {
        const PAApplication* app = apps[static_cast<size_t>(i)].get();
        if (!app)
            continue;
        const QString& name = app->appName();
        m_firstByName.insert(name, m_firstByName.value(name, i));
        m_allByName[name].push_back(i);
        m_firstByPath.insert(app->appPath(), m_firstByPath.value(app->appPath(), i));
        if (name.isEmpty()) {
            // The empty text occurs in every path.
            m_appsWithEmptyName.push_back(i);
            continue;
        }
        auto id = nameIds.constFind(name);
        if (id == nameIds.constEnd()) {
            id = nameIds.insert(name, static_cast<int>(m_appsOfName.size()));
            m_appsOfName.emplace_back();
            int node = 0;
            for (const QChar c : name) {
                const auto next = m_nodes[static_cast<size_t>(node)].next.constFind(c.unicode());
                if (next != m_nodes[static_cast<size_t>(node)].next.constEnd()) {
                    node = *next;
                } else {
                    m_nodes.emplace_back();
                    const int created = static_cast<int>(m_nodes.size()) - 1;
                    m_nodes[static_cast<size_t>(node)].next.insert(c.unicode(), created);
                    node = created;
                }
            }
            m_nodes[static_cast<size_t>(node)].names.push_back(*id);
        }
        m_appsOfName[static_cast<size_t>(*id)].push_back(i);
    }

    // Failure links, breadth first; each node also reports what its failure
    // target reports.
    std::deque<int> queue;
    for (auto it = m_nodes[0].next.cbegin(); it != m_nodes[0].next.cend(); ++it) {
        m_nodes[static_cast<size_t>(it.value())].fail = 0;
        queue.push_back(it.value());
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (auto it = m_nodes[static_cast<size_t>(node)].next.cbegin();
             it != m_nodes[static_cast<size_t>(node)].next.cend(); ++it) {
            const char16_t c = it.key();
            const int child = it.value();
            int fail = m_nodes[static_cast<size_t>(node)].fail;
            while (fail != 0 && !m_nodes[static_cast<size_t>(fail)].next.contains(c))
                fail = m_nodes[static_cast<size_t>(fail)].fail;
            const auto target = m_nodes[static_cast<size_t>(fail)].next.constFind(c);
            const int failTarget =
                (target != m_nodes[static_cast<size_t>(fail)].next.constEnd() && *target != child) ? *target
                                                                                                   : 0;
            m_nodes[static_cast<size_t>(child)].fail = failTarget;
            const std::vector<int>& inherited = m_nodes[static_cast<size_t>(failTarget)].names;
            auto& own = m_nodes[static_cast<size_t>(child)].names;
            own.insert(own.end(), inherited.begin(), inherited.end());
            queue.push_back(child);
        }
    }
}

std::vector<int> PAAppsIndex::appsNamedWithin(const QString& path) const
{
    // The names found are gathered and made unique afterwards, so that the
    // walk writes nothing shared: the cost follows the names found, not the
    // number of names.
    std::vector<int> found;
    int node = 0;
    for (const QChar qc : path) {
        const char16_t c = qc.unicode();
        for (;;) {
            const auto next = m_nodes[static_cast<size_t>(node)].next.constFind(c);
            if (next != m_nodes[static_cast<size_t>(node)].next.constEnd()) {
                node = *next;
                break;
            }
            if (node == 0)
                break;
            node = m_nodes[static_cast<size_t>(node)].fail;
        }
        const std::vector<int>& names = m_nodes[static_cast<size_t>(node)].names;
        found.insert(found.end(), names.begin(), names.end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<int> result = m_appsWithEmptyName;
    for (const int name : found) {
        const std::vector<int>& apps = m_appsOfName[static_cast<size_t>(name)];
        result.insert(result.end(), apps.begin(), apps.end());
    }
    std::sort(result.begin(), result.end());
    return result;
}

int PAAppsIndex::firstNamed(const QString& name) const
{
    return m_firstByName.value(name, -1);
}

int PAAppsIndex::firstWithPath(const QString& path) const
{
    return m_firstByPath.value(path, -1);
}

int PAAppsIndex::firstHolding(const QString& path) const
{
    if (!path.contains(QLatin1String(".app/Contents/")))
        return firstWithPath(path);
    const auto named = m_allByName.constFind(PAApplication::bundleNameOf(path));
    if (named == m_allByName.constEnd())
        return -1;
    for (const int position : *named)
        if (m_apps[static_cast<size_t>(position)]->holdsProcess(path))
            return position;
    return -1;
}
