#include "mainwindow/PACollectionView.h"

#include "core/PAApplication.h"
#include "core/SharedState.h"
#include "mainwindow/AppsLibraryDelegate.h"
#include "mainwindow/PAAppItemDelegate.h"
#include "mainwindow/PAController.h"
#include "platform/ArrayControllerModel.h"
#include "platform/widgets/MenuPopup.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <memory>

namespace {

// Grid cells leave a little room around each fixed-size item.
constexpr QSize cellMargin(8, 8);

ArrayControllerColumn appColumn()
{
    return makeColumn<PAApplication>(QString(), [](const PAApplication& app, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return app.appLocalizedName().isEmpty() ? app.appName() : app.appLocalizedName();
        case Qt::DecorationRole:
            return app.appImage();
        case PAAppItemDelegate::ApplicationRole:
            // The delegate only reads the record; the model's accessors are const.
            return QVariant::fromValue(const_cast<PAApplication*>(&app));
        default:
            return {};
        }
    });
}

} // namespace

PACollectionView::PACollectionView(QWidget* parent)
    : QListView(parent)
    , m_delegate(new PAAppItemDelegate(this))
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(m_delegate);
    setItemStyle(QStringLiteral("normal"));

    appNotificationCenter().addObserver(
        QStringLiteral("selectApp"), this,
        [this](const NotificationCenter::Notification& n) { selectApp(n.userInfo); });
    // One connection for all apps, shown or not, not one per app: the app is
    // looked up by its address alone, as it may be gone when heard of late.
    m_changesConnection = connect(&PAApplication::changes(), &PAApplicationChanges::appChanged, this,
                                  [this](const PAApplication* app) { m_repaintApp(app); });
}

PACollectionView::~PACollectionView()
{
    // Before the model, a child, goes.
    disconnect(m_changesConnection);
}

void PACollectionView::setController(PAController* controller)
{
    setAppsController(controller ? controller->appsLibraryController : nullptr);
}

void PACollectionView::setAppsController(ArrayController<PAApplication>* controller)
{
    if (controller == m_appsController && (controller || !m_model))
        return;
    disconnect(m_rearrangeConnection);
    m_rows.clear();

    ArrayControllerModel* previous = m_model;
    QItemSelectionModel* previousSelection = selectionModel();
    m_appsController = controller;
    m_model = controller ? new ArrayControllerModel(controller, {appColumn()}, this) : nullptr;
    setModel(m_model);
    // The view makes a new selection model with every model and leaves the old one to us.
    if (previousSelection != selectionModel())
        delete previousSelection;
    if (m_model) {
        m_model->setRowsDraggable(!m_draggedTypes.isEmpty());
        m_model->bindSelectionModel(selectionModel());
        m_watchDeselection();
        m_rearrangeConnection = connect(controller, &ArrayControllerBase::arrangedObjectsChanged, this,
                                        &PACollectionView::m_watchArrangedApps);
        m_watchArrangedApps();
    }
    delete previous;
}

void PACollectionView::setItemStyle(const QString& style)
{
    m_delegate->setItemStyle(style);
    setGridSize(m_delegate->itemSize() + cellMargin);
    // The delegate's size hint changed: the items must be laid out again.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

QString PACollectionView::itemStyle() const
{
    return m_delegate->itemStyle();
}

QSize PACollectionView::itemSize() const
{
    return m_delegate->itemSize();
}

void PACollectionView::reloadStateImages()
{
    m_delegate->reloadStateImages();
    viewport()->update();
}

void PACollectionView::selectApp(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("selectApp"));
    const int type = value.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong)
        return;
    if (!m_appsController)
        return;
    const qlonglong index = value.toLongLong();
    if (index < 0 || index >= m_appsController->arrangedCount())
        return;
    m_appsController->setSelectionIndexes({static_cast<int>(index)});
}

void PACollectionView::setLibraryDelegate(AppsLibraryDelegate* delegate)
{
    m_libraryDelegate = delegate;
    if (delegate)
        delegate->collectionView = this;
}

AppsLibraryDelegate* PACollectionView::libraryDelegate() const
{
    return m_libraryDelegate.data();
}

void PACollectionView::registerForDraggedTypes(const QStringList& types)
{
    m_draggedTypes = types;
    const bool reorders = !types.isEmpty();
    setDragEnabled(reorders);
    setAcceptDrops(reorders);
    viewport()->setAcceptDrops(reorders);
    if (m_model)
        m_model->setRowsDraggable(reorders);
}

void PACollectionView::m_watchDeselection()
{
    disconnect(m_deselectionConnection);
    m_deselectionConnection = connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                      [this](const QItemSelection&, const QItemSelection& deselected) {
                                          if (!deselected.isEmpty() && m_libraryDelegate)
                                              m_libraryDelegate->didDeselectItemsAt();
                                      });
}

int PACollectionView::dropIndexAt(const QPoint& pos) const
{
    if (!m_model)
        return 0;
    int before = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QRect item = visualRect(m_model->index(row, 0));
        const bool lineAbove = item.bottom() < pos.y();
        const bool sameLine = item.top() <= pos.y() && pos.y() <= item.bottom();
        if (lineAbove || (sameLine && item.center().x() < pos.x()))
            ++before;
    }
    return before;
}

void PACollectionView::startDrag(Qt::DropActions)
{
    if (!m_libraryDelegate || !m_appsController || m_draggedTypes.isEmpty())
        return;
    const std::vector<int> indexes = m_appsController->selectionIndexes();
    if (!m_libraryDelegate->canDragItemsAt(indexes))
        return;
    auto data = std::make_unique<QMimeData>();
    if (!m_libraryDelegate->writeItemsAt(indexes, *data))
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    // The item's picture follows the pointer.
    const QRect item = visualRect(m_model->index(indexes.front(), 0));
    drag->setPixmap(viewport()->grab(item));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - item.topLeft());
    drag->exec(Qt::MoveAction);
}

bool PACollectionView::m_validateReorder(QDropEvent* event) const
{
    const QMimeData* data = event->mimeData();
    const bool registered =
        data && std::any_of(m_draggedTypes.cbegin(), m_draggedTypes.cend(),
                            [data](const QString& type) { return data->hasFormat(type); });
    if (!registered || !m_libraryDelegate || !(event->possibleActions() & Qt::MoveAction) ||
        m_libraryDelegate->validateDrop(data, event->source()) != Qt::MoveAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void PACollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    // Anything else goes on to the views around this one (files, to the drop view).
    m_validateReorder(event);
}

void PACollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    m_validateReorder(event);
}

void PACollectionView::dropEvent(QDropEvent* event)
{
    if (!m_validateReorder(event))
        return;
    if (!m_libraryDelegate->acceptDrop(event->mimeData(), event->source(),
                                       dropIndexAt(event->position().toPoint())))
        event->ignore();
}

void PACollectionView::mousePressEvent(QMouseEvent* event)
{
    // The right button selects through the context-menu request alone, so a
    // right-click on empty space does not clear the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void PACollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    m_clickedItemIndex = NotFound;
    // Viewport coordinates: the scroll area hands the viewport's event on as is.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && visualRect(index).contains(event->pos())) {
        m_clickedItemIndex = index.row();
        appNotificationCenter().post(QStringLiteral("selectApp"),
                                     {{QStringLiteral("selectApp"), m_clickedItemIndex}});
    }
    MenuPopup::popUp(m_menu, event->globalPos());
    event->accept();
}

void PACollectionView::m_watchArrangedApps()
{
    m_rows.clear();
    if (!m_appsController)
        return;
    const auto& arranged = m_appsController->arrangedObjects();
    m_rows.reserve(static_cast<qsizetype>(arranged.size()));
    for (size_t row = 0; row < arranged.size(); ++row) {
        // An app arranged twice repaints where it first shows, as the search did.
        const PAApplication* raw = arranged[row].get();
        if (!m_rows.contains(raw))
            m_rows.insert(raw, static_cast<int>(row));
    }
}

void PACollectionView::m_repaintApp(const PAApplication* app)
{
    if (!m_appsController || !m_model)
        return;
    // A load recolours every app: finding each one's row by a search would
    // make that quadratic. Apps of other lists (the assistant's, the add-apps
    // sheet's) are not found and leave the view alone.
    const auto row = m_rows.constFind(app);
    if (row != m_rows.constEnd())
        viewport()->update(visualRect(m_model->index(row.value(), 0)));
}
