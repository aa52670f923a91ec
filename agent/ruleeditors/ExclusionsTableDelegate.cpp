/*
 * Handles drags within the Managed Folders table. writeRows() records the dragged folder in m_drag
 * and sets dragSourceTag. validateDrop() and acceptDrop() resolve a drop back to that folder
 * through both, and acceptDrop() ends the drag and moves the folder through PAManagedFolders.
 * Every accepted drop first shows a warning sheet, unless the user has silenced it under
 * warningKey.
 */
#include "ruleeditors/ExclusionsTableDelegate.h"

#include "core/PAConfiguration.h"
#include "core/PAManagedFolders.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/UserDefaults.h"
#include "ruleeditors/PAExclusionController.h"

#include <QAbstractItemView>
#include <QMimeData>

#include <algorithm>

const QString ExclusionsTableDelegate::reorderType = QStringLiteral("application/x-palisor-managed-folder");
const QString ExclusionsTableDelegate::warningKey =
    QStringLiteral("DoNotDisplayWarningWhenDraggingManagedFolders");

ExclusionsTableDelegate::ExclusionsTableDelegate(QObject* parent)
    : TableViewDragDataSource(parent)
{
}

ExclusionsTableDelegate::~ExclusionsTableDelegate() = default;

bool ExclusionsTableDelegate::writeRows(QAbstractItemView*, const std::vector<int>& rows,
                                        QMimeData& pasteboard)
{
    // The tag is set and any earlier drag is ended before the checks, so the tag is already set
    // even when this drag is refused.
    dragSourceTag = DragSource::reorderExclusions;
    m_drag.end();
    if (rows.empty() || !exclusionscontroller)
        return false;
    PAManagedFolders& folders = exclusionscontroller->folders();
    // The lowest row decides which folder moves. Example: rows {5, 2, 7} give 2, so the folder at
    // arranged row 2 moves.
    selectedRowIndex = *std::min_element(rows.begin(), rows.end());
    const auto& arranged = folders.exclusionLibraryController->arrangedObjects();
    std::shared_ptr<PAExclusion> folder;
    // A row outside the arranged list leaves `folder` null, and the drag is refused below.
    if (selectedRowIndex >= 0 && selectedRowIndex < static_cast<int>(arranged.size()))
        folder = arranged[static_cast<size_t>(selectedRowIndex)];
    // The selection clears even when the drag is then refused.
    folders.exclusionLibraryController->clearSelection();
    if (isNotifyWindowOpen || !folder)
        return false;
    m_drag.begin(folder, pasteboard);
    return true;
}

std::shared_ptr<PAExclusion> ExclusionsTableDelegate::m_draggedFolder(const QMimeData* data,
                                                                      const QObject* source) const
{
    // Data from a drag carrying any other tag resolves to nothing, before m_drag is asked.
    if (dragSourceTag != DragSource::reorderExclusions)
        return nullptr;
    return m_drag.item(data, source, myTableView);
}

Qt::DropAction ExclusionsTableDelegate::validateDrop(QAbstractItemView*, const QMimeData* data,
                                                     const QObject* source, int)
{
    if (isNotifyWindowOpen)
        return Qt::IgnoreAction;
    // Any drop that does not resolve to the recorded folder is ignored.
    return m_draggedFolder(data, source) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool ExclusionsTableDelegate::acceptDrop(QAbstractItemView*, const QMimeData* data, const QObject* source,
                                         int row)
{
    if (isNotifyWindowOpen)
        return false;
    const std::shared_ptr<PAExclusion> folder = m_draggedFolder(data, source);
    if (!folder || !exclusionscontroller)
        return false;
    // The sheet opens before the move and does not wait for an answer.
    m_warn();
    // The drag ends here whether or not the move then succeeds.
    m_drag.end();
    return exclusionscontroller->folders().moveExclusion(folder, row);
}

void ExclusionsTableDelegate::m_warn()
{
    // Once the suppression box has been checked, the key is true and the sheet never shows again.
    if (userDefaults().boolForKey(warningKey))
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Warning");
    alert.informativeText = QStringLiteral(
        "Changing Managed Folders order affects firewall rules. Please consider that:\n\n- connections are "
        "evaluated against Managed Folders from top to bottom\n\n- in case of match the first matching item "
        "wins, connections will be passed or blocked accordingly\n\nPlease remember that rules defined in "
        "Managed Folders are overriden by all rules defined in Managed Apps and Global Rules.\n\n\n\n");
    alert.buttons = {QStringLiteral("OK")};
    alert.icon = QStringLiteral("NSCaution");
    alert.showsSuppressionButton = true;
    // The sheet goes on the configuration's window when there is one, otherwise on the table's
    // top-level window, and otherwise on no window.
    QObject* window = palisorconfiguration ? palisorconfiguration->window.data() : nullptr;
    if (!window && myTableView)
        window = myTableView->window();
    // The drop goes on meanwhile: the sheet only informs.
    AlertPresenter::shared().beginSheet(alert, window, [](AlertResult result) {
        // Only the suppression box matters here; which button was pressed does not.
        if (result.suppressionChecked)
            userDefaults().setBool(true, warningKey);
    });
}
