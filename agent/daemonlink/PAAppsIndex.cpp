#include "daemonlink/PAAppsIndex.h"

#include "core/PAApplication.h"
#include "core/SharedState.h"

#include <algorithm>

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

namespace {

bool codeUnitsBefore(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

} // namespace

PAAppsIndex::PAAppsIndex(const std::vector<QString>& names, const std::vector<QString>& paths)
{
    m_build(
        static_cast<int>(std::min(names.size(), paths.size())),
        [&](int i) { return &names[static_cast<size_t>(i)]; },
        [&](int i) { return &paths[static_cast<size_t>(i)]; });
}

void PAAppsIndex::m_rebuild(const std::vector<std::shared_ptr<PAApplication>>& apps)
{
    m_apps = apps;
    m_generation = PAApplication::identityGeneration();
    m_build(
        static_cast<int>(apps.size()),
        [&](int i) -> const QString* {
            const PAApplication* app = apps[static_cast<size_t>(i)].get();
            return app ? &app->appName() : nullptr;
        },
        [&](int i) { return &apps[static_cast<size_t>(i)]->appPath(); });
}

template <typename NameAt, typename PathAt> void PAAppsIndex::m_build(int count, NameAt nameAt, PathAt pathAt)
{
    m_appsWithEmptyName.clear();
    m_nameIds.clear();
    m_firstByPath.clear();

    // Names get ids in the order they are met; the apps of each, ascending.
    std::vector<QString> names;
    std::vector<std::vector<int>> appsOfName;
    for (int i = 0; i < count; ++i) {
        // No name: a missing app.
        const QString* named = nameAt(i);
        if (!named)
            continue;
        const QString& path = *pathAt(i);
        m_firstByPath.insert(path, m_firstByPath.value(path, i));
        const QString& name = *named;
        if (name.isEmpty()) {
            // The empty text occurs in every path.
            m_appsWithEmptyName.push_back(i);
            continue;
        }
        auto id = m_nameIds.constFind(name);
        if (id == m_nameIds.constEnd()) {
            id = m_nameIds.insert(name, static_cast<int>(names.size()));
            names.push_back(name);
            appsOfName.emplace_back();
        }
        appsOfName[static_cast<size_t>(*id)].push_back(i);
    }
    m_appsOfNameStart.assign(1, 0);
    m_appsOfName.clear();
    for (const std::vector<int>& list : appsOfName) {
        m_appsOfName.insert(m_appsOfName.end(), list.begin(), list.end());
        m_appsOfNameStart.push_back(static_cast<uint32_t>(m_appsOfName.size()));
    }

    // The trie, from the names in code-unit order: a name shares the nodes
    // of its common prefix with the one before it, and each node's children
    // are made in the order of their characters.
    std::vector<int> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return codeUnitsBefore(names[static_cast<size_t>(a)], names[static_cast<size_t>(b)]);
    });
    struct Edge
    {
        int32_t parent;
        char16_t c;
        int32_t child;
    };
    std::vector<Edge> edges;
    m_nameAt.assign(1, -1);
    std::vector<int32_t> path{0};
    const QString* previous = nullptr;
    for (const int id : order) {
        const QString& name = names[static_cast<size_t>(id)];
        qsizetype common = 0;
        if (previous)
            while (common < name.size() && common < previous->size() && name[common] == (*previous)[common])
                ++common;
        path.resize(static_cast<size_t>(common) + 1);
        for (qsizetype k = common; k < name.size(); ++k) {
            const auto child = static_cast<int32_t>(m_nameAt.size());
            m_nameAt.push_back(-1);
            edges.push_back({path.back(), name[k].unicode(), child});
            path.push_back(child);
        }
        m_nameAt[static_cast<size_t>(path.back())] = id;
        previous = &name;
    }
    const size_t nodes = m_nameAt.size();
    // Edges by parent, each parent's in the order they were made.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.parent < b.parent; });
    m_edgeStart.assign(nodes + 1, 0);
    m_edgeChars.resize(edges.size());
    m_edgeTargets.resize(edges.size());
    for (size_t e = 0; e < edges.size(); ++e) {
        ++m_edgeStart[static_cast<size_t>(edges[e].parent) + 1];
        m_edgeChars[e] = edges[e].c;
        m_edgeTargets[e] = edges[e].child;
    }
    for (size_t n = 0; n < nodes; ++n)
        m_edgeStart[n + 1] += m_edgeStart[n];

    // Failure links, breadth first.
    m_fail.assign(nodes, 0);
    m_nextEnding.assign(nodes, -1);
    std::vector<int32_t> queue{0};
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t node = queue[head];
        for (uint32_t e = m_edgeStart[static_cast<size_t>(node)];
             e < m_edgeStart[static_cast<size_t>(node) + 1]; ++e) {
            const char16_t c = m_edgeChars[e];
            const int32_t child = m_edgeTargets[e];
            int32_t failTarget = 0;
            if (node != 0) {
                int fail = m_fail[static_cast<size_t>(node)];
                int target = m_step(fail, c);
                while (target < 0 && fail != 0) {
                    fail = m_fail[static_cast<size_t>(fail)];
                    target = m_step(fail, c);
                }
                failTarget = target < 0 ? 0 : target;
            }
            m_fail[static_cast<size_t>(child)] = failTarget;
            m_nextEnding[static_cast<size_t>(child)] = m_nameAt[static_cast<size_t>(failTarget)] >= 0
                                                           ? failTarget
                                                           : m_nextEnding[static_cast<size_t>(failTarget)];
            queue.push_back(child);
        }
    }
}

int PAAppsIndex::m_step(int node, char16_t c) const
{
    const auto begin = m_edgeChars.begin() + m_edgeStart[static_cast<size_t>(node)];
    const auto end = m_edgeChars.begin() + m_edgeStart[static_cast<size_t>(node) + 1];
    const auto found = std::lower_bound(begin, end, c);
    if (found == end || *found != c)
        return -1;
    return m_edgeTargets[static_cast<size_t>(found - m_edgeChars.begin())];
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
        int next = m_step(node, c);
        while (next < 0 && node != 0) {
            node = m_fail[static_cast<size_t>(node)];
            next = m_step(node, c);
        }
        node = next < 0 ? 0 : next;
        for (int ending = m_nameAt[static_cast<size_t>(node)] >= 0 ? node
                                                                   : m_nextEnding[static_cast<size_t>(node)];
             ending >= 0; ending = m_nextEnding[static_cast<size_t>(ending)])
            found.push_back(m_nameAt[static_cast<size_t>(ending)]);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<int> result = m_appsWithEmptyName;
    for (const int name : found)
        result.insert(result.end(), m_appsOfName.begin() + m_appsOfNameStart[static_cast<size_t>(name)],
                      m_appsOfName.begin() + m_appsOfNameStart[static_cast<size_t>(name) + 1]);
    std::sort(result.begin(), result.end());
    return result;
}

int PAAppsIndex::firstNamed(const QString& name) const
{
    if (name.isEmpty())
        return m_appsWithEmptyName.empty() ? -1 : m_appsWithEmptyName.front();
    const auto id = m_nameIds.constFind(name);
    return id == m_nameIds.constEnd() ? -1 : m_appsOfName[m_appsOfNameStart[static_cast<size_t>(*id)]];
}

int PAAppsIndex::firstWithPath(const QString& path) const
{
    return m_firstByPath.value(path, -1);
}

int PAAppsIndex::firstHolding(const QString& path) const
{
    if (!path.contains(QLatin1String(".app/Contents/")))
        return firstWithPath(path);
    const auto named = m_nameIds.constFind(PAApplication::bundleNameOf(path));
    if (named == m_nameIds.constEnd())
        return -1;
    for (uint32_t k = m_appsOfNameStart[static_cast<size_t>(*named)];
         k < m_appsOfNameStart[static_cast<size_t>(*named) + 1]; ++k)
        if (m_apps[static_cast<size_t>(m_appsOfName[k])]->holdsProcess(path))
            return m_appsOfName[k];
    return -1;
}
