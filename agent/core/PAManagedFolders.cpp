#include "core/PAManagedFolders.h"

#include "core/PAConfiguration.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "platform/SerialQueue.h"

#include <algorithm>

const QString PAManagedFolders::hardCodedWhoisPath = QStringLiteral("/usr/bin/whois");

PAManagedFolders::PAManagedFolders(PARuleLists& lists, SerialQueue& queue, QObject* parent)
    : QObject(parent)
    , exclusionLibraryController(new ArrayController<PAExclusion>(this))
    , m_lists(lists)
    , m_queue(queue)
{
    exclusionLibraryController->setContent(&exlusionsLibrary);
    // A load or a strategy replaces the shared list: the editor shows it.
    connect(&m_lists, &PARuleLists::exclusionsReplaced, this, &PAManagedFolders::drawTable);
}

PAManagedFolders::~PAManagedFolders() = default;

void PAManagedFolders::drawTable()
{
    // The rules still there stay selected: after an edit the list is drawn
    // again from the same rules, and a selection that jumped elsewhere would
    // make the next delete remove a rule the user never chose.
    const std::vector<Folder> selected = exclusionLibraryController->selectedObjects();
    const std::vector<Folder> folders = exclusionsList;
    exclusionLibraryController->setContent(nullptr);
    exlusionsLibrary.clear();
    exclusionLibraryController->setContent(&exlusionsLibrary);
    exclusionLibraryController->addObjects(folders);
    exclusionLibraryController->setSelectedObjects(selected);
    emit tableReloaded();
}

bool PAManagedFolders::palisorArraysContainPath(const QString& path) const
{
    return std::any_of(exlusionsLibrary.begin(), exlusionsLibrary.end(),
                       [&path](const Folder& folder) { return folder && folder->path() == path; });
}

int PAManagedFolders::indexOfPath(const QString& path) const
{
    const auto& arranged = exclusionLibraryController->arrangedObjects();
    const auto found = std::find_if(arranged.begin(), arranged.end(),
                                    [&path](const Folder& folder) { return folder->path() == path; });
    return found == arranged.end() ? 0 : static_cast<int>(found - arranged.begin());
}

void PAManagedFolders::deletePathFromLocalArray(const QString& path)
{
    std::vector<Folder> doomed;
    for (const Folder& folder : exclusionLibraryController->arrangedObjects())
        if (folder->path() == path && !folder->hardcoded())
            doomed.push_back(folder);
    if (!doomed.empty())
        exclusionLibraryController->removeObjects(doomed);
}

void PAManagedFolders::addHardCodedExclusions()
{
    // The shared list too: it is where the rule goes, and until the next
    // drawing the editor's list does not show it.
    const bool shared = std::any_of(exclusionsList.begin(), exclusionsList.end(), [](const Folder& folder) {
        return folder && folder->path() == hardCodedWhoisPath;
    });
    if (shared || palisorArraysContainPath(hardCodedWhoisPath))
        return;
    std::vector<Folder> folders = exclusionsList;
    folders.push_back(std::make_shared<PAExclusion>(hardCodedWhoisPath, 0, true, true));
    m_lists.publishExclusions(folders);
}

void PAManagedFolders::addExclusion(const Entry& entry, const Folder& edited)
{
    if (!entry.path.startsWith(QLatin1Char('/')))
        return;
    if (isNotifyWindowOpen)
        return;
    const auto folder = std::make_shared<PAExclusion>(entry.path, entry.rule, entry.ignored, false);
    const auto& arranged = exclusionLibraryController->arrangedObjects();
    if (edited) {
        // The rule the sheet was opened for, wherever it is now: another rule
        // may share its path, and the list may have changed under the sheet.
        const auto found = std::find(arranged.begin(), arranged.end(), edited);
        if (found != arranged.end() && !edited->hardcoded()) {
            const int index = static_cast<int>(found - arranged.begin());
            exclusionLibraryController->removeObject(edited);
            exclusionLibraryController->insertObject(folder, index);
        }
    } else if (palisorArraysContainPath(entry.path)) {
        const int index = indexOfPath(entry.path);
        // Only rules at or after the first one with the path go, so the new
        // rule takes that first one's place.
        if (!arranged[static_cast<size_t>(index)]->hardcoded()) {
            deletePathFromLocalArray(entry.path);
            exclusionLibraryController->insertObject(folder, index);
        }
    } else {
        exclusionLibraryController->addObject(folder);
    }
    m_writeBack();
    drawTable();
}

bool PAManagedFolders::deleteExclusion(const Folder& folder)
{
    if (isNotifyWindowOpen || !folder)
        return false;
    const auto& arranged = exclusionLibraryController->arrangedObjects();
    if (std::find(arranged.begin(), arranged.end(), folder) == arranged.end())
        return false;
    if (!folder->hardcoded())
        exclusionLibraryController->removeObject(folder);
    m_writeBack();
    drawTable();
    return true;
}

void PAManagedFolders::deleteAllExclusions()
{
    std::vector<Folder> doomed;
    for (const Folder& folder : exclusionLibraryController->arrangedObjects())
        if (!folder->hardcoded())
            doomed.push_back(folder);
    exclusionLibraryController->removeObjects(doomed);
    m_lists.publishExclusions(exlusionsLibrary);
}

bool PAManagedFolders::moveExclusion(const Folder& folder, int row)
{
    if (isNotifyWindowOpen || !folder)
        return false;
    const auto& arranged = exclusionLibraryController->arrangedObjects();
    const auto found = std::find(arranged.begin(), arranged.end(), folder);
    const int count = static_cast<int>(arranged.size());
    if (found == arranged.end() || row < 0 || row > count)
        return false;
    const int from = static_cast<int>(found - arranged.begin());
    // Nothing goes above a built-in rule by landing on its row from below.
    if (from >= row && row < count && arranged[static_cast<size_t>(row)]->hardcoded())
        return false;
    if (folder->hardcoded())
        return false;
    // The drop row counts the rule itself, which leaves its place first.
    const int target = from < row ? row - 1 : row;
    exclusionLibraryController->removeObject(folder);
    exclusionLibraryController->insertObject(folder, target);
    m_writeBack();
    return true;
}

PAManagedFolders::Folder PAManagedFolders::singleSelectedExclusion() const
{
    const auto selected = exclusionLibraryController->selectedObjects();
    return selected.size() == 1 ? selected.front() : nullptr;
}

void PAManagedFolders::m_writeBack()
{
    m_lists.publishExclusions(exlusionsLibrary);
    m_send();
}

void PAManagedFolders::m_send()
{
    // Behind the publications queued before it, as every other send goes.
    QPointer<PAConfiguration> configuration = palisorconfiguration;
    m_queue.asyncBarrier([configuration] {
        if (configuration)
            configuration->sendConf();
    });
}
