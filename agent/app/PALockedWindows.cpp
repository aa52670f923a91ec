#include "app/PALockedWindows.h"

#include "core/PASettingsTable.h"
#include "core/SharedState.h"
#include "platform/widgets/Popover.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <QWindow>

#include <utility>

PALockedWindows::PALockedWindows(QObject* parent)
    : QObject(parent)
{
}

void PALockedWindows::watch(std::function<QWidget*()> window)
{
    m_windows.append(std::move(window));
}

void PALockedWindows::tellIn(QMainWindow* window, std::function<bool()> inTray)
{
    m_inTray = std::move(inTray);
    // A bar of the window's own, outside its content: the content takes no
    // input while locked and would grey the words out with it.
    m_notice = new QToolBar(window);
    m_notice->setObjectName(QStringLiteral("lockedNotice"));
    m_notice->setMovable(false);
    m_notice->setFloatable(false);
    m_notice->toggleViewAction()->setVisible(false);
    m_notice->setContextMenuPolicy(Qt::PreventContextMenu);
    m_noticeText = new QLabel(m_notice);
    m_noticeText->setObjectName(QStringLiteral("lockedNoticeText"));
    m_noticeText->setContentsMargins(8, 6, 8, 6);
    m_noticeText->setTextFormat(Qt::PlainText);
    QFont font = m_noticeText->font();
    font.setBold(true);
    m_noticeText->setFont(font);
    m_notice->addWidget(m_noticeText);
    window->addToolBar(Qt::TopToolBarArea, m_notice);
    m_notice->hide();
    m_watchShowing(window);
}

QString PALockedWindows::lockedNotice(bool inTray)
{
    // Two short lines: they fit the narrowest main window.
    return inTray ? QStringLiteral("Palisor is locked: nothing can be changed here.\nTo unlock it, choose "
                                   "\"Unlock...\" in the Palisor status menu.")
                  : QStringLiteral("Palisor is locked: nothing can be changed here.\nTo unlock it, choose "
                                   "\"Unlock...\" in the Palisor menu.");
}

void PALockedWindows::m_showNotice()
{
    if (!m_notice)
        return;
    m_noticeText->setText(lockedNotice(m_inTray && m_inTray()));
    m_notice->setVisible(isLocked);
}

void PALockedWindows::follow()
{
    PASettingsTable::follow(this, {isLocked.name()}, [this] { m_apply(isLocked && !m_wasLocked); });
    // A window made after the lock is found when it first takes the focus,
    // before anything typed or clicked reaches it.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { m_apply(false); });
    m_apply(isLocked);
}

void PALockedWindows::m_apply(bool locking)
{
    m_wasLocked = isLocked;
    m_showNotice();
    for (const auto& window : std::as_const(m_windows)) {
        QWidget* widget = window();
        if (!widget)
            continue;
        m_watchShowing(widget);
        widget->setEnabled(!isLocked);
        if (!locking)
            continue;
        // What was open on it goes, as with a window that closes: a popover
        // hides, a sheet is cancelled.
        if (qobject_cast<Popover*>(widget))
            widget->hide();
        for (QDialog* sheet : widget->window()->findChildren<QDialog*>())
            if (sheet->isVisible())
                sheet->reject();
    }
}

void PALockedWindows::m_watchShowing(QWidget* widget)
{
    if (m_filtered.contains(widget))
        return;
    m_filtered.append(widget);
    widget->installEventFilter(this);
}

bool PALockedWindows::eventFilter(QObject* watched, QEvent* event)
{
    // A window made or shown again while locked takes no input either.
    if (event->type() == QEvent::Show) {
        if (m_notice && watched == m_notice->parent())
            m_showNotice();
        else if (auto* widget = qobject_cast<QWidget*>(watched))
            widget->setEnabled(!isLocked);
    }
    return QObject::eventFilter(watched, event);
}
