#pragma once

#include "core/PAExclusion.h"
#include "platform/ArrayController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class PAConfiguration;
class PARuleLists;
class SerialQueue;

// The Managed Folders as their editor shows them, in evaluation order, and
// every change the editor makes to them. The list is a copy of
// exclusionsList, drawn again whenever that is replaced; after each change
// made here exclusionsList becomes a copy of it and the rule set goes to the
// daemon. Built-in (hardcoded) rules are never changed, removed or moved
// here. Nothing changes while a connection alert is open. Main thread only.
class PAManagedFolders : public QObject
{
    Q_OBJECT

public:
    using Folder = std::shared_ptr<PAExclusion>;

    // What the add and edit sheets hold when the user confirms them.
    struct Entry
    {
        QString path;
        qint64 rule = 0;
        bool ignored = false;
    };

    PAManagedFolders(PARuleLists& lists, SerialQueue& queue, QObject* parent = nullptr);
    ~PAManagedFolders() override;

    // Sends the rule set; set by the composition root. Without it changes
    // are still made and written back, and nothing is sent.
    QPointer<PAConfiguration> palisorconfiguration;

    // The editor's list (the name is spelled so).
    std::vector<Folder> exlusionsLibrary;
    // Between exlusionsLibrary and the table: the selection lives here.
    ArrayController<PAExclusion>* const exclusionLibraryController;

    // The list becomes a copy of exclusionsList, in its order.
    void drawTable();

    // Exact comparison: no case folding, no trailing "/" or links resolved.
    bool palisorArraysContainPath(const QString& path) const;
    // The index of the first rule with `path`; 0 when there is none.
    int indexOfPath(const QString& path) const;
    // Removes every rule with `path` but the built-in ones.
    void deletePathFromLocalArray(const QString& path);

    // Appends the built-in "/usr/bin/whois" rule to exclusionsList (not to
    // this list: it shows after the next drawTable()) unless that path is
    // already there.
    void addHardCodedExclusions();
    static const QString hardCodedWhoisPath;

    // The completion of the add and edit sheets. Adding (`edited` null): a
    // path already in the list replaces the rules with it in place, at the
    // first one's index, unless that first one is built-in (then nothing
    // changes); built-in rules with the path stay. A new path goes last.
    // Editing: `edited`, the very rule the sheet was opened for, is replaced
    // by the new one at its present index, whatever other rules share its
    // path; when it has left the list meanwhile nothing changes. A path that
    // does not begin with "/" changes nothing and sends nothing; otherwise the
    // rule set is written back, sent and drawn again, also when nothing
    // changed.
    void addExclusion(const Entry& entry, const Folder& edited = nullptr);

    // Removes `folder` unless it is built-in, then writes back, draws and
    // sends. False, and nothing done, while an alert is open or when the
    // folder is not in the list.
    bool deleteExclusion(const Folder& folder);

    // Every rule that is not built-in goes, in list order; exclusionsList
    // follows. Neither draws nor sends: the strategies that call it do so
    // once they have put their own rules in.
    void deleteAllExclusions();

    // Moves `folder` to drop row `row` (0 to the number of rules: above the
    // rule there, or after the last), writes back and sends. Refused (false,
    // nothing moves) for a built-in folder, for a drop from below onto a
    // built-in rule's row, for a folder no longer in the list, for a row out
    // of range, and while an alert is open.
    bool moveExclusion(const Folder& folder, int row);

    // The one selected rule; null when none or several are selected.
    Folder singleSelectedExclusion() const;

signals:
    // The list was drawn again from exclusionsList.
    void tableReloaded();

private:
    // exclusionsList becomes a copy of the list, and the rule set is sent.
    void m_writeBack();
    void m_send();

    PARuleLists& m_lists;
    SerialQueue& m_queue;
};
