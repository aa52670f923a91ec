#include "platform/widgets/MenuPopup.h"

#include <QEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>

namespace {

const QString kCloserName = QStringLiteral("emptyMenuCloser");

// Closes its menu whenever it is up with nothing to show.
class EmptyMenuCloser : public QObject
{
public:
    explicit EmptyMenuCloser(QMenu* menu)
        : QObject(menu)
        , m_menu(menu)
    {
        setObjectName(kCloserName);
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_menu && (event->type() == QEvent::Show || event->type() == QEvent::ActionChanged ||
                                  event->type() == QEvent::ActionRemoved))
            m_lookSoon();
        return QObject::eventFilter(watched, event);
    }

private:
    // Whoever brought the menu up, or hid its items, finishes first.
    void m_lookSoon()
    {
        if (m_lookPending || !m_menu->isVisible())
            return;
        m_lookPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_lookPending = false;
                if (m_menu && m_menu->isVisible() && m_menu->isEmpty())
                    m_menu->hide();
            },
            Qt::QueuedConnection);
    }

    QPointer<QMenu> m_menu;
    bool m_lookPending = false;
};

} // namespace

namespace MenuPopup {

bool popUp(QMenu* menu, const QPoint& globalPos)
{
    if (!menu)
        return false;
    guard(menu);
    // The menu's own decision, taken once: what it leaves visible says
    // whether there is anything to bring up.
    emit menu->aboutToShow();
    if (menu->isEmpty()) {
        emit menu->aboutToHide();
        return false;
    }
    {
        // Decided already: the opening does not ask the menu a second time,
        // so whoever counts its openings counts this one once.
        const QSignalBlocker decided(menu);
        menu->popup(globalPos);
    }
    return menu->isVisible();
}

void guard(QMenu* menu)
{
    if (!menu || menu->findChild<QObject*>(kCloserName, Qt::FindDirectChildrenOnly))
        return;
    // A window of no size is kept off the display, and once its window has
    // been made so it is never mapped again; a point of size keeps it on.
    menu->setMinimumSize(qMax(1, menu->minimumWidth()), qMax(1, menu->minimumHeight()));
    new EmptyMenuCloser(menu);
}

} // namespace MenuPopup
