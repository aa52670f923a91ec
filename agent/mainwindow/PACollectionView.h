#pragma once

#include "platform/ArrayController.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class AppsLibraryDelegate;
class ArrayControllerModel;
class PAAppItemDelegate;
class PAApplication;
class PAController;

// The managed-apps view: a grid of the apps arranged by the main window's apps
// controller, one item per app in cells of one size, left to right and line
// by line, repainted whenever an app changes. Where an app shows is worked
// out from its row, never laid out item by item: an app put first costs the
// view a repaint, however many apps it holds. A right-click
// selects the app under the pointer (through the "selectApp" message) before
// the view's menu opens; a right-click on empty space leaves the selection.
// Dragging an app within the view reorders the apps through the view's
// library delegate, once the delegate's type is registered; files dragged in
// from outside are left to the drop view around it (PADragAndDropView).
class PACollectionView : public QAbstractItemView
{
    Q_OBJECT

public:
    // clickedItemIndex() when the last right-click hit no item.
    static constexpr int NotFound = -1;

    explicit PACollectionView(QWidget* parent = nullptr);
    ~PACollectionView() override;

    // Shows controller->appsLibraryController and keeps the view's selection
    // and the controller's equal; nullptr unbinds.
    void setController(PAController* controller);
    // The same for a bare apps controller (what setController() binds to).
    void setAppsController(ArrayController<PAApplication>* controller);
    ArrayController<PAApplication>* appsController() const { return m_appsController.data(); }
    ArrayControllerModel* appsModel() const { return m_model; }

    // "mini" or anything else ("normal"); every item takes the style's size.
    void setItemStyle(const QString& style);
    QString itemStyle() const;
    QSize itemSize() const;
    // After the icon set changed ("UseAlternateIcons").
    void reloadStateImages();

    // The menu a right-click opens (the main window's right-click menu); not owned.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }
    int clickedItemIndex() const { return m_clickedItemIndex; }
    void setClickedItemIndex(int index) { m_clickedItemIndex = index; }

    // The delegate that reorders the apps and hears of deselections; not owned.
    void setLibraryDelegate(AppsLibraryDelegate* delegate);
    AppsLibraryDelegate* libraryDelegate() const;
    // Apps may be dragged within the view, and drops of these types only are
    // taken (and then only as the delegate validates them).
    void registerForDraggedTypes(const QStringList& types);
    const QStringList& registeredDraggedTypes() const { return m_draggedTypes; }
    // The arranged index a drop at `pos` (viewport coordinates) goes to: the
    // number of apps shown before that point in reading order.
    int dropIndexAt(const QPoint& pos) const;

    // Handler of the "selectApp" message: selects exactly the arranged app at
    // the Int under "selectApp". Anything else there, or an index that shows no
    // app, changes nothing.
    void selectApp(const QVariantMap& userInfo);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void m_watchArrangedApps();
    void m_watchDeselection();
    // Whether the delegate takes the drag of `event` as a move, and says so
    // on the event.
    bool m_validateReorder(QDropEvent* event) const;
    void m_repaintApp(const PAApplication* app);
    int m_columns() const;
    // The cell of `row`, in the viewport's coordinates.
    QRect m_cellOfRow(int row) const;
    // Calls each(first, last) for the rows of each line whose cells meet
    // `rect` (viewport coordinates).
    template <typename Each> void m_forRowsIn(const QRect& rect, Each each) const;

    QPointer<ArrayController<PAApplication>> m_appsController;
    ArrayControllerModel* m_model = nullptr;
    PAAppItemDelegate* m_delegate = nullptr;
    QPointer<QMenu> m_menu;
    int m_clickedItemIndex = NotFound;
    // The row of each arranged app, less m_rowShift: the apps put first
    // since the last arrangement.
    QHash<const PAApplication*, int> m_rows;
    int m_rowShift = 0;
    // An item and the room around it.
    QSize m_grid{1, 1};
    QMetaObject::Connection m_changesConnection;
    QMetaObject::Connection m_rearrangeConnection;
    QMetaObject::Connection m_deselectionConnection;
    QPointer<AppsLibraryDelegate> m_libraryDelegate;
    QStringList m_draggedTypes;
};
