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
// hashed for the exact look-ups. Built on the main thread; once built, an
// index is never changed, so the look-ups that read only the index
// (appsNamedWithin, firstNamed, firstWithPath) may run on any thread, while
// firstHolding and the apps themselves belong to the main thread.
//
// An index is a few parts, each over a run of the list. An app recorded
// first in the list (the request road's new apps) makes a new index that
// shares every part of the one before and adds a small one in front; two
// front parts are joined once the nearer is as large as the next, so the
// parts stay few (a handful per doubling of the apps recorded) and each app
// is indexed again only as often as the parts it is in double. Any other
// change of the list, or of an app's name, binaries or path, builds the
// index anew.
class PAAppsIndex
{
public:
    PAAppsIndex() = default;
    // An index over another list (tests and benchmarks).
    explicit PAAppsIndex(const std::vector<std::shared_ptr<PAApplication>>& apps);
    // An index over the names and paths of apps not made yet (a
    // configuration read but not loaded): it holds no app, and firstHolding()
    // is not asked of it.
    PAAppsIndex(const std::vector<QString>& names, const std::vector<QString>& paths);
    ~PAAppsIndex();

    // The shared index over sharedAppsLibrary, brought up to date; main
    // thread. A change makes a new index: one handed out before stays as it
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

    // How many apps the index is over.
    int size() const { return m_size; }
    // The app at `position` of the list (0 <= position < size()); null for
    // an index over names and paths only.
    const std::shared_ptr<PAApplication>& app(int position) const;
    // Every app, in list order.
    std::vector<std::shared_ptr<PAApplication>> apps() const;
    // How many parts it is made of.
    int partCount() const { return static_cast<int>(m_parts.size()); }

private:
    struct Part;

    // This index with `first` (in list order) put before its apps.
    std::shared_ptr<PAAppsIndex> m_withFirst(std::vector<std::shared_ptr<PAApplication>> first) const;
    void m_setParts(std::vector<std::shared_ptr<const Part>> parts);

    // In list order; each covers m_offsets[i] and the positions after it.
    std::vector<std::shared_ptr<const Part>> m_parts;
    std::vector<int> m_offsets;
    int m_size = 0;
    uint64_t m_generation = UINT64_MAX;
    // sharedAppsLibrary's generation when current() made it.
    uint64_t m_listGeneration = UINT64_MAX;
};
