#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class PAApplication;

// Look-ups over sharedAppsLibrary for the request road, without a substring
// test against every managed app per request: the apps' names are searched
// for in a process path in one pass (Aho-Corasick), and names and paths are
// hashed for the exact look-ups. Rebuilt whenever the list or any app's name,
// binaries or path changed. Built on the main thread; once built, it is never
// changed, so the look-ups that read only the index (appsNamedWithin,
// firstNamed, firstWithPath) may run on any thread, while firstHolding and the
// apps themselves belong to the main thread.
class PAAppsIndex
{
public:
    PAAppsIndex() = default;
    // An index over another list (tests and benchmarks).
    explicit PAAppsIndex(const std::vector<std::shared_ptr<PAApplication>>& apps) { m_rebuild(apps); }
    // An index over the names and paths of apps not made yet (a
    // configuration read but not loaded): apps() is empty, and firstHolding()
    // is not asked of it.
    PAAppsIndex(const std::vector<QString>& names, const std::vector<QString>& paths);

    // The shared index over sharedAppsLibrary, brought up to date; main
    // thread. A rebuild makes a new index: one handed out before stays as it
    // was for as long as it is held.
    static const PAAppsIndex& current();
    static std::shared_ptr<const PAAppsIndex> currentShared();

    // Indexes into the list, ascending, of the apps whose name occurs in
    // `path` as a substring.
    std::vector<int> appsNamedWithin(const QString& path) const;
    // First app in list order with this name / this path; -1 when none.
    int firstNamed(const QString& name) const;
    int firstWithPath(const QString& path) const;
    // The app a process belongs to: inside a bundle, the first app named as
    // the bundle whose rule judges the path (a copy of the bundle elsewhere
    // is not it), else the first app with exactly this path; -1 when none.
    int firstHolding(const QString& path) const;

    const std::vector<std::shared_ptr<PAApplication>>& apps() const { return m_apps; }

private:
    void m_rebuild(const std::vector<std::shared_ptr<PAApplication>>& apps);
    // The index over `count` apps; nameAt(i) is null for a missing app.
    template <typename NameAt, typename PathAt> void m_build(int count, NameAt nameAt, PathAt pathAt);

    // The node reached from `node` by `c`; -1 when no name goes on so.
    int m_step(int node, char16_t c) const;

    std::vector<std::shared_ptr<PAApplication>> m_apps;
    uint64_t m_generation = UINT64_MAX;
    // sharedAppsLibrary's generation when current() built it.
    uint64_t m_listGeneration = UINT64_MAX;
    // The automaton over the names, held flat: a node's edges are
    // [m_edgeStart[n], m_edgeStart[n + 1]) of the two edge arrays, sorted by
    // character. Ten thousand apps make tens of thousands of nodes, and a
    // hash table per node took tens of megabytes.
    std::vector<uint32_t> m_edgeStart;
    std::vector<char16_t> m_edgeChars;
    std::vector<int32_t> m_edgeTargets;
    std::vector<int32_t> m_fail;
    // The name ending at a node, -1 when none; and the nearest node down its
    // failure chain where one ends, -1 when none.
    std::vector<int32_t> m_nameAt;
    std::vector<int32_t> m_nextEnding;
    // The apps of name id k, ascending: [m_appsOfNameStart[k], [k + 1]) of
    // m_appsOfName.
    std::vector<uint32_t> m_appsOfNameStart;
    std::vector<int> m_appsOfName;
    std::vector<int> m_appsWithEmptyName;
    QHash<QString, int> m_nameIds;
    QHash<QString, int> m_firstByPath;
};
