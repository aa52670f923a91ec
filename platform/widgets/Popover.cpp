/*
 * A frameless tool window that holds one content widget in a layout with no margins and shows
 * beside a rectangle on another widget, remembering that widget's window as its anchor. While it
 * shows, it filters every event of the application and listens for changes of application state,
 * closing itself according to its behaviour or when the anchor window hides. Its show and hide
 * events start and stop that watching and emit willShow and didClose, which pairs each close with
 * one showing. An optional background view is made without a parent and is moved into the popover
 * when it next shows, then sized with it.
 */
#include "platform/widgets/Popover.h"

#include "platform/widgets/WindowPlacement.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Popovers shown from popovers: more than a few never stand on one another.
constexpr int kMaxPopoverHops = 8;

} // namespace

// A popover draws its own frame; no window manager decorates it.
Popover::Popover(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    // The content fills the popover up to its frame.
    layout->setContentsMargins(0, 0, 0, 0);
}

Popover::~Popover()
{
    // The application filter and the state connection are dropped while the popover is still
    // whole.
    m_watchApplication(false);
    // A background view that was never put in place has no parent to delete it; once in place, the
    // popover deletes it as its child.
    if (m_backgroundView && !m_backgroundView->parent())
        delete m_backgroundView;
}

void Popover::setContentWidget(QWidget* widget)
{
    // Without this check the widget being set would be deleted by the line below.
    if (widget == m_content)
        return;
    delete m_content;
    m_content = widget;
    if (widget) {
        layout()->addWidget(widget);
        // A size set before the content arrived is applied now.
        if (m_contentSize.isValid())
            m_applyContentSize();
    }
}

void Popover::setBehavior(Behavior behavior)
{
    m_behavior = behavior;
}

void Popover::setContentSize(const QSize& size)
{
    m_contentSize = size;
    m_applyContentSize();
}

void Popover::m_applyContentSize()
{
    // Without content the size is only kept; setContentWidget applies it later.
    if (!m_content)
        return;
    if (m_contentSize.isValid()) {
        m_content->setFixedSize(m_contentSize);
    } else {
        // An invalid size undoes an earlier fixed size, leaving the content's own size hint in
        // charge.
        m_content->setMinimumSize(0, 0);
        m_content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // The layout takes the new limits before adjustSize resizes the popover to its hint.
    layout()->activate();
    adjustSize();
    // Grown while it shows, it would run off the screen's edge: it moves in.
    if (isVisible())
        move(keptWithin(frameGeometry(), m_screenArea()));
}

QRect Popover::m_screenArea() const
{
    // The anchor window's screen, else the popover's own; with no screen the area is empty.
    const QScreen* screen = m_anchorWindow ? m_anchorWindow->screen() : this->screen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, Edge edge, const QRect& area)
{
    // Centred on the anchor along the other axis: an anchor at x 100 and 40 wide under a popover
    // 200 wide gives x 20.
    const int centreX = anchor.x() + anchor.width() / 2 - size.width() / 2;
    const int centreY = anchor.y() + anchor.height() / 2 - size.height() / 2;
    // bottom() is the last row inside the rectangle, so +1 starts just under it: an anchor at y
    // 50, 20 high, gives y 70.
    const QPoint below(centreX, anchor.bottom() + 1);
    const QPoint above(centreX, anchor.top() - size.height());
    const QPoint left(anchor.left() - size.width(), centreY);
    const QPoint right(anchor.right() + 1, centreY);
    QPoint preferred;
    QPoint other;
    bool fits = true;
    switch (edge) {
    case Edge::MinY:
        preferred = below, other = above;
        // The popover fits when its lower edge stays inside the area: y 1000 and height 80 against
        // a bottom of 1079 gives 1080 <= 1080, so it fits. An empty area counts as room.
        fits = area.isEmpty() || below.y() + size.height() <= area.bottom() + 1;
        break;
    case Edge::MaxY:
        preferred = above, other = below;
        fits = area.isEmpty() || above.y() >= area.top();
        break;
    case Edge::MinX:
        preferred = left, other = right;
        fits = area.isEmpty() || left.x() >= area.left();
        break;
    case Edge::MaxX:
        preferred = right, other = left;
        fits = area.isEmpty() || right.x() + size.width() <= area.right() + 1;
        break;
    }
    // The other side is taken without checking its room; either one goes through keptWithin with
    // the same area.
    return keptWithin(QRect(fits ? preferred : other, size), area);
}

void Popover::showRelativeTo(const QRect& rect, QWidget* widget, Edge edge)
{
    // Without a widget the anchor is cleared and the popover shows where it stands.
    m_anchorWindow = widget ? widget->window() : nullptr;
    if (widget) {
        const QRect local = rect.isEmpty() ? widget->rect() : rect;
        // Sized first so that placement works with the size it will show at.
        adjustSize();
        // Global coordinates, as the screen's area is.
        const QRect anchor(widget->mapToGlobal(local.topLeft()), local.size());
        move(placement(anchor, size(), edge, m_screenArea()));
    }
    show();
    // Raised and made active so that it gets the keyboard and Escape reaches it.
    raise();
    activateWindow();
}

void Popover::performClose()
{
    close();
}

QWidget* Popover::backgroundView()
{
    if (!m_backgroundView) {
        // Not parented yet, and connected only once, since this runs only when the view is made.
        m_backgroundView = new QWidget;
        connect(this, &Popover::willShow, this, &Popover::m_popoverWillOpen);
    }
    return m_backgroundView;
}

void Popover::setBackgroundColor(const QColor& color)
{
    QWidget* view = backgroundView();
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    // The filled background is what backgroundColor() reads as a colour having been set.
    view->setAutoFillBackground(true);
}

std::optional<QColor> Popover::backgroundColor() const
{
    if (!m_backgroundView || !m_backgroundView->autoFillBackground())
        return std::nullopt;
    return m_backgroundView->palette().color(QPalette::Window);
}

void Popover::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system; only the popover's own shows emit willShow
    // and start watching.
    if (!event->spontaneous()) {
        emit willShow();
        m_watchApplication(true);
    }
    QFrame::showEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Watching is off after the first hide, so a second hide with no show between them emits
    // nothing.
    if (!event->spontaneous() && m_watching) {
        m_watchApplication(false);
        emit didClose();
    }
}

void Popover::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Before it is put in place, the view is not sized with the popover.
    if (m_backgroundView && m_backgroundView->parent() == this)
        m_placeBackgroundView();
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    // Escape closes whatever the behaviour.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Its window gone, the popover would point at nothing: it goes too. A
    // window minimised by the user hides spontaneously and keeps it.
    if (type == QEvent::Hide && !event->spontaneous() && m_anchorWindow && watched == m_anchorWindow &&
        isVisible()) {
        close();
        // The hide is passed on, not consumed.
        return QFrame::eventFilter(watched, event);
    }
    // Presses anywhere in the application reach here, on title bars too.
    if ((type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress ||
         type == QEvent::MouseButtonDblClick) &&
        watched->isWidgetType() && isVisible() && m_behavior != Behavior::ApplicationDefined) {
        const auto* target = static_cast<QWidget*>(watched);
        // A semitransient popover stays while the user works in other
        // windows; only the window it points into closes it.
        const bool closes = !m_belongsToPopover(target) &&
                            (m_behavior == Behavior::Transient || target->window() == m_anchorWindow);
        // The click goes on to what it was meant for: a popover closing is
        // no reason to swallow it.
        if (closes)
            close();
    }
    return QFrame::eventFilter(watched, event);
}

bool Popover::m_belongsToPopover(const QWidget* widget, int popoverHops) const
{
    // Up the parent chain: a child window leads back to the popover through its parents.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == this)
            return true;
        // A popover shown from a control of this one belongs to it by the
        // window it points into, whatever its parent; the hops are bounded so
        // that two popovers shown from each other cannot loop.
        const auto* other = w->isWindow() ? qobject_cast<const Popover*>(w) : nullptr;
        // Popover B shown from a control of A has A as its anchor window; a click in B reaches B,
        // and the check from A's window finds A itself.
        if (other && other->m_anchorWindow && popoverHops < kMaxPopoverHops &&
            m_belongsToPopover(other->m_anchorWindow, popoverHops + 1))
            return true;
    }
    return false;
}

void Popover::m_watchApplication(bool watch)
{
    // Without an application there is nothing to watch, and m_watching stays as it was.
    if (watch == m_watching || !qApp)
        return;
    m_watching = watch;
    if (watch) {
        qApp->installEventFilter(this);
        m_stateConnection = connect(
            qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                // Only a transient popover closes when the application loses the focus.
                if (state != Qt::ApplicationActive && m_behavior == Behavior::Transient)
                    close();
            });
    } else {
        qApp->removeEventFilter(this);
        disconnect(m_stateConnection);
    }
}

void Popover::m_popoverWillOpen()
{
    // The view is put in place only once.
    if (!m_backgroundView || m_backgroundView->parent())
        return;
    m_backgroundView->setParent(this);
    m_placeBackgroundView();
    if (m_content)
        m_backgroundView->stackUnder(m_content);
    else
        m_backgroundView->lower();
    m_backgroundView->show();
}

void Popover::m_placeBackgroundView()
{
    // One point in from each side, so the frame stays visible: a 200×100 popover gives 198×98 at
    // (1, 1).
    m_backgroundView->setGeometry(rect().adjusted(1, 1, -1, -1));
}
