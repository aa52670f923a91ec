#include "daemonlink/PAAppsIndex.h"

#include "core/PAApplication.h"
#include "core/SharedState.h"

#include <algorithm>
#include <optional>
#include <utility>

// One run of the list: the automaton over its apps' names, held flat, and
// the hashes of names and paths. Positions in it are local (0 is the run's
// first app).
struct PAAppsIndex::Part
{
    // The index over `count` apps; nameAt(i) is null for a missing app.
    template <typename NameAt, typename PathAt> void build(int count, NameAt nameAt, PathAt pathAt);
    // Over `apps`, which it keeps.
    void buildOver(std::vector<std::shared_ptr<PAApplication>> apps);

    // The node reached from `node` by `c`; -1 when no name goes on so.
    int step(int node, char16_t c) const;
    // Appends the local positions, ascending, of the apps named within
    // `path`, each plus `offset`.
    void appendNamedWithin(const QString& path, int offset, std::vector<int>& result) const;
    int firstNamed(const QString& name) const;
    int firstWithPath(const QString& path) const { return firstByPath.value(path, -1); }
    int firstHolding(const QString& bundleName, const QString& path) const;

    int count = 0;
    // Empty for an index over names and paths only.
    std::vector<std::shared_ptr<PAApplication>> apps;
    // A node's edges are [edgeStart[n], edgeStart[n + 1]) of the two edge
    // arrays, sorted by character. Ten thousand apps make tens of thousands
    // of nodes, and a hash table per node took tens of megabytes.
    std::vector<uint32_t> edgeStart;
    std::vector<char16_t> edgeChars;
    std::vector<int32_t> edgeTargets;
    std::vector<int32_t> fail;
    // The name ending at a node, -1 when none; and the nearest node down its
    // failure chain where one ends, -1 when none.
    std::vector<int32_t> nameAt;
    std::vector<int32_t> nextEnding;
    // The apps of name id k, ascending: [appsOfNameStart[k], [k + 1]) of
    // appsOfName.
    std::vector<uint32_t> appsOfNameStart;
    std::vector<int> appsOfName;
    std::vector<int> appsWithEmptyName;
    QHash<QString, int> nameIds;
    QHash<QString, int> firstByPath;
};

namespace {

bool codeUnitsBefore(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

} // namespace

PAAppsIndex::PAAppsIndex(const std::vector<std::shared_ptr<PAApplication>>& apps)
{
    m_generation = PAApplication::identityGeneration();
    auto part = std::make_shared<Part>();
    part->buildOver(apps);
    m_setParts({std::move(part)});
}

PAAppsIndex::PAAppsIndex(const std::vector<QString>& names, const std::vector<QString>& paths)
{
    auto part = std::make_shared<Part>();
    part->build(
        static_cast<int>(std::min(names.size(), paths.size())),
        [&](int i) { return &names[static_cast<size_t>(i)]; },
        [&](int i) { return &paths[static_cast<size_t>(i)]; });
    m_setParts({std::move(part)});
}

PAAppsIndex::~PAAppsIndex() = default;

const PAAppsIndex& PAAppsIndex::current()
{
    return *currentShared();
}

std::shared_ptr<const PAAppsIndex> PAAppsIndex::currentShared()
{
    static std::shared_ptr<const PAAppsIndex> index = std::make_shared<PAAppsIndex>();
    // Asked on every daemon request: two counters, whatever the number of apps.
    const uint64_t identity = PAApplication::identityGeneration();
    const uint64_t list = sharedAppsLibrary.generation();
    if (index->m_generation == identity && index->m_listGeneration == list)
        return index;
    // Apps only put first since, none renamed or moved: the parts held stay.
    const std::optional<size_t> inserted = index->m_generation == identity
                                               ? sharedAppsLibrary.insertedFirstSince(index->m_listGeneration)
                                               : std::nullopt;
    std::shared_ptr<PAAppsIndex> next;
    if (inserted && *inserted + static_cast<size_t>(index->size()) == sharedAppsLibrary.size())
        next = index->m_withFirst(
            {sharedAppsLibrary.begin(), sharedAppsLibrary.begin() + static_cast<std::ptrdiff_t>(*inserted)});
    else
        next = std::make_shared<PAAppsIndex>(sharedAppsLibrary);
    next->m_generation = identity;
    next->m_listGeneration = list;
    index = std::move(next);
    return index;
}

std::shared_ptr<PAAppsIndex> PAAppsIndex::m_withFirst(std::vector<std::shared_ptr<PAApplication>> first) const
{
    std::vector<std::shared_ptr<const Part>> parts = m_parts;
    auto front = std::make_shared<Part>();
    front->buildOver(std::move(first));
    parts.insert(parts.begin(), std::move(front));
    // Joined while the front part is as large as the next: the parts grow
    // from the front as a binary count does, so each app is indexed again
    // only when the part it is in doubles.
    while (parts.size() >= 2 && parts[0]->count >= parts[1]->count) {
        std::vector<std::shared_ptr<PAApplication>> apps = parts[0]->apps;
        apps.insert(apps.end(), parts[1]->apps.begin(), parts[1]->apps.end());
        auto joined = std::make_shared<Part>();
        joined->buildOver(std::move(apps));
        parts.erase(parts.begin());
        parts[0] = std::move(joined);
    }
    auto index = std::make_shared<PAAppsIndex>();
    index->m_setParts(std::move(parts));
    return index;
}

void PAAppsIndex::m_setParts(std::vector<std::shared_ptr<const Part>> parts)
{
    m_parts = std::move(parts);
    m_offsets.clear();
    m_size = 0;
    for (const auto& part : m_parts) {
        m_offsets.push_back(m_size);
        m_size += part->count;
    }
}

const std::shared_ptr<PAApplication>& PAAppsIndex::app(int position) const
{
    static const std::shared_ptr<PAApplication> none;
    // The parts are few: a walk finds the one that holds the position.
    for (size_t p = m_parts.size(); p-- > 0;) {
        if (position >= m_offsets[p]) {
            const auto local = static_cast<size_t>(position - m_offsets[p]);
            return local < m_parts[p]->apps.size() ? m_parts[p]->apps[local] : none;
        }
    }
    return none;
}

std::vector<std::shared_ptr<PAApplication>> PAAppsIndex::apps() const
{
    std::vector<std::shared_ptr<PAApplication>> all;
    all.reserve(static_cast<size_t>(m_size));
    for (const auto& part : m_parts)
        all.insert(all.end(), part->apps.begin(), part->apps.end());
    return all;
}

void PAAppsIndex::Part::buildOver(std::vector<std::shared_ptr<PAApplication>> list)
{
    apps = std::move(list);
    build(
        static_cast<int>(apps.size()),
        [&](int i) -> const QString* {
            const PAApplication* app = apps[static_cast<size_t>(i)].get();
            return app ? &app->appName() : nullptr;
        },
        [&](int i) { return &apps[static_cast<size_t>(i)]->appPath(); });
}

template <typename NameAt, typename PathAt>
void PAAppsIndex::Part::build(int size, NameAt nameOf, PathAt pathOf)
{
    count = size;
    // Names get ids in the order they are met; the apps of each, ascending.
    std::vector<QString> names;
    std::vector<std::vector<int>> appsOfNames;
    for (int i = 0; i < count; ++i) {
        // No name: a missing app.
        const QString* named = nameOf(i);
        if (!named)
            continue;
        const QString& path = *pathOf(i);
        firstByPath.insert(path, firstByPath.value(path, i));
        const QString& name = *named;
        if (name.isEmpty()) {
            // The empty text occurs in every path.
            appsWithEmptyName.push_back(i);
            continue;
        }
        auto id = nameIds.constFind(name);
        if (id == nameIds.constEnd()) {
            id = nameIds.insert(name, static_cast<int>(names.size()));
            names.push_back(name);
            appsOfNames.emplace_back();
        }
        appsOfNames[static_cast<size_t>(*id)].push_back(i);
    }
    appsOfNameStart.assign(1, 0);
    for (const std::vector<int>& list : appsOfNames) {
        appsOfName.insert(appsOfName.end(), list.begin(), list.end());
        appsOfNameStart.push_back(static_cast<uint32_t>(appsOfName.size()));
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
    nameAt.assign(1, -1);
    std::vector<int32_t> trail{0};
    const QString* previous = nullptr;
    for (const int id : order) {
        const QString& name = names[static_cast<size_t>(id)];
        qsizetype common = 0;
        if (previous)
            while (common < name.size() && common < previous->size() && name[common] == (*previous)[common])
                ++common;
        trail.resize(static_cast<size_t>(common) + 1);
        for (qsizetype k = common; k < name.size(); ++k) {
            const auto child = static_cast<int32_t>(nameAt.size());
            nameAt.push_back(-1);
            edges.push_back({trail.back(), name[k].unicode(), child});
            trail.push_back(child);
        }
        nameAt[static_cast<size_t>(trail.back())] = id;
        previous = &name;
    }
    const size_t nodes = nameAt.size();
    // Edges by parent, each parent's in the order they were made.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.parent < b.parent; });
    edgeStart.assign(nodes + 1, 0);
    edgeChars.resize(edges.size());
    edgeTargets.resize(edges.size());
    for (size_t e = 0; e < edges.size(); ++e) {
        ++edgeStart[static_cast<size_t>(edges[e].parent) + 1];
        edgeChars[e] = edges[e].c;
        edgeTargets[e] = edges[e].child;
    }
    for (size_t n = 0; n < nodes; ++n)
        edgeStart[n + 1] += edgeStart[n];

    // Failure links, breadth first.
    fail.assign(nodes, 0);
    nextEnding.assign(nodes, -1);
    std::vector<int32_t> queue{0};
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t node = queue[head];
        for (uint32_t e = edgeStart[static_cast<size_t>(node)]; e < edgeStart[static_cast<size_t>(node) + 1];
             ++e) {
            const char16_t c = edgeChars[e];
            const int32_t child = edgeTargets[e];
            int32_t failTarget = 0;
            if (node != 0) {
                int back = fail[static_cast<size_t>(node)];
                int target = step(back, c);
                while (target < 0 && back != 0) {
                    back = fail[static_cast<size_t>(back)];
                    target = step(back, c);
                }
                failTarget = target < 0 ? 0 : target;
            }
            fail[static_cast<size_t>(child)] = failTarget;
            nextEnding[static_cast<size_t>(child)] = nameAt[static_cast<size_t>(failTarget)] >= 0
                                                         ? failTarget
                                                         : nextEnding[static_cast<size_t>(failTarget)];
            queue.push_back(child);
        }
    }
}

int PAAppsIndex::Part::step(int node, char16_t c) const
{
    const auto begin = edgeChars.begin() + edgeStart[static_cast<size_t>(node)];
    const auto end = edgeChars.begin() + edgeStart[static_cast<size_t>(node) + 1];
    const auto found = std::lower_bound(begin, end, c);
    if (found == end || *found != c)
        return -1;
    return edgeTargets[static_cast<size_t>(found - edgeChars.begin())];
}

void PAAppsIndex::Part::appendNamedWithin(const QString& path, int offset, std::vector<int>& result) const
{
    // The names found are gathered and made unique afterwards, so that the
    // walk writes nothing shared: the cost follows the names found, not the
    // number of names.
    std::vector<int> found;
    int node = 0;
    for (const QChar qc : path) {
        const char16_t c = qc.unicode();
        int next = step(node, c);
        while (next < 0 && node != 0) {
            node = fail[static_cast<size_t>(node)];
            next = step(node, c);
        }
        node = next < 0 ? 0 : next;
        for (int ending = nameAt[static_cast<size_t>(node)] >= 0 ? node
                                                                 : nextEnding[static_cast<size_t>(node)];
             ending >= 0; ending = nextEnding[static_cast<size_t>(ending)])
            found.push_back(nameAt[static_cast<size_t>(ending)]);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<int> local = appsWithEmptyName;
    for (const int name : found)
        local.insert(local.end(), appsOfName.begin() + appsOfNameStart[static_cast<size_t>(name)],
                     appsOfName.begin() + appsOfNameStart[static_cast<size_t>(name) + 1]);
    std::sort(local.begin(), local.end());
    for (const int position : local)
        result.push_back(offset + position);
}

int PAAppsIndex::Part::firstNamed(const QString& name) const
{
    if (name.isEmpty())
        return appsWithEmptyName.empty() ? -1 : appsWithEmptyName.front();
    const auto id = nameIds.constFind(name);
    return id == nameIds.constEnd() ? -1 : appsOfName[appsOfNameStart[static_cast<size_t>(*id)]];
}

int PAAppsIndex::Part::firstHolding(const QString& bundleName, const QString& path) const
{
    const auto named = nameIds.constFind(bundleName);
    if (named == nameIds.constEnd())
        return -1;
    for (uint32_t k = appsOfNameStart[static_cast<size_t>(*named)];
         k < appsOfNameStart[static_cast<size_t>(*named) + 1]; ++k)
        if (apps[static_cast<size_t>(appsOfName[k])]->holdsProcess(path))
            return appsOfName[k];
    return -1;
}

std::vector<int> PAAppsIndex::appsNamedWithin(const QString& path) const
{
    // The parts follow each other in the list: their answers, one after the
    // other, stay ascending.
    std::vector<int> result;
    for (size_t p = 0; p < m_parts.size(); ++p)
        m_parts[p]->appendNamedWithin(path, m_offsets[p], result);
    return result;
}

int PAAppsIndex::firstNamed(const QString& name) const
{
    for (size_t p = 0; p < m_parts.size(); ++p)
        if (const int local = m_parts[p]->firstNamed(name); local >= 0)
            return m_offsets[p] + local;
    return -1;
}

int PAAppsIndex::firstWithPath(const QString& path) const
{
    for (size_t p = 0; p < m_parts.size(); ++p)
        if (const int local = m_parts[p]->firstWithPath(path); local >= 0)
            return m_offsets[p] + local;
    return -1;
}

int PAAppsIndex::firstHolding(const QString& path) const
{
    if (!path.contains(QLatin1String(".app/Contents/")))
        return firstWithPath(path);
    const QString name = PAApplication::bundleNameOf(path);
    for (size_t p = 0; p < m_parts.size(); ++p)
        if (const int local = m_parts[p]->firstHolding(name, path); local >= 0)
            return m_offsets[p] + local;
    return -1;
}
