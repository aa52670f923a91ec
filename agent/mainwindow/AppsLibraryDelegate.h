#pragma once

#include "platform/ReorderDrag.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class PAApplication;
class PAConfiguration;
class PAController;
class QAbstractItemView;
class QMimeData;

// The managed-apps view's delegate: the user reorders the managed apps by
// dragging one of them within the view, and a selection that goes closes the
// app rules popover. Indexes are arranged indexes of the main window's apps
// controller. Main thread only.
//
// The drag carries reorderType only, and the delegate keeps the app that
// was dragged: a drop moves that very app, never whatever the selection or
// the list holds by the time the drop comes, and nothing dragged in from
// another program (plain text included) ever moves an app.
class AppsLibraryDelegate : public QObject
{
    Q_OBJECT

public:
    // The private type of a reordering drag's data.
    static const QString reorderType;

    explicit AppsLibraryDelegate(QObject* parent = nullptr);
    ~AppsLibraryDelegate() override;

    // Outlets, set by MainInterface.
    QPointer<PAController> palisorcontroller;
    QPointer<PAConfiguration> paconfiguration;
    // The view whose own drags may reorder; set by the view.
    QPointer<QAbstractItemView> collectionView;

    // A drag of the items at `indexes` is about to start: the tag becomes
    // "reorderapps"; false while a connection alert is open.
    bool canDragItemsAt(const std::vector<int>& indexes);
    // Puts the drag's data on `pasteboard` and keeps the dragged app. One
    // app moves per drag: false for any other number of items, while an
    // alert is open, or when the tag is not "reorderapps".
    bool writeItemsAt(const std::vector<int>& indexes, QMimeData& pasteboard);
    // Qt::MoveAction for this delegate's own drag from collectionView while
    // the tag is "reorderapps", otherwise Qt::IgnoreAction.
    Qt::DropAction validateDrop(const QMimeData* data, const QObject* source) const;
    // The drop at arranged index `index` (0 up to the number of arranged
    // apps: before the app there, or at the end): the dragged app moves
    // there and the list is published. False, and nothing changes, when the
    // drop does not validate, the app is no longer shown, or the index is
    // out of range.
    bool acceptDrop(const QMimeData* data, const QObject* source, int index);
    // The app rules popover closes when the selection goes.
    void didDeselectItemsAt();

private:
    // The app this drop's data stands for, while the drop validates.
    std::shared_ptr<PAApplication> m_draggedApp(const QMimeData* data, const QObject* source) const;

    ReorderDrag<PAApplication> m_drag{reorderType};
};
