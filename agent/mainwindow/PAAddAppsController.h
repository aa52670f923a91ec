#pragma once

#include "core/PAAppPlaceholder.h"
#include "core/PAApplication.h"
#include "platform/ArrayController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PAManagedApps;
class PAPlaceholderCollectionView;
class PAPlaceholderItemPrototype;
class SerialQueue;
class QWidget;

// Puts apps into the managed-apps list: those the user chooses in an open
// panel (added blocked) and those dropped on the apps view (a sheet asks for
// each one's rule first). Every change ends with work items on the shared
// queue that bring the shared list up to date and send the rule set. Main
// thread only.
class PAAddAppsController : public QObject
{
    Q_OBJECT

public:
    // What switching alerts on asks of the main window: the apps that pass
    // with exceptions ask again, and the lights follow.
    struct AlertsSwitch
    {
        std::function<void()> turnAllAppsWithMatchesFromGreenToYellow;
        std::function<void()> updateToolbarLeds;
    };

    // The panel and the sheet are modal on `window`.
    PAAddAppsController(PAManagedApps& managedApps, SerialQueue& queue, QWidget* window,
                        AlertsSwitch alertsSwitch, QObject* parent = nullptr);
    ~PAAddAppsController() override;

    // The rows of the dragged-apps sheet, from one drop until the next.
    PAAppPlaceholder::List ddAppsLibrary;
    ArrayController<PAAppPlaceholder>* const ddAppsLibraryController;
    // The sheet's accessory view, the rows' view in it, and the two row
    // prototypes: block, pass or ask while alerts are on; block or pass
    // while they are off.
    QWidget* addFromFinderView() const { return m_addFromFinderView.get(); }
    PAPlaceholderCollectionView* colview() const { return m_colview; }
    PAPlaceholderItemPrototype* ddColviewitem1() const { return m_ddColviewitem1; }
    PAPlaceholderItemPrototype* ddColviewitem2() const { return m_ddColviewitem2; }

    // The open panel; nothing while a connection alert is open.
    void addAppsFromFinder(QObject* sender = nullptr);
    // The dragged-apps sheet for the paths under "appPath".
    void blockDraggedApp(const QVariantMap& userInfo);
    // A row's rule pop-up: its chosen item's tag becomes the rule of the
    // rows of its path (its tool tip).
    void switchAppPlaceholderRule(QObject* sender);
    // Whether the dragged-apps sheet is on screen.
    bool isSheetOpen() const { return m_sheetOpen; }

    // The path an item the user chose or dropped stands for: the item
    // itself (without a final "/"), or for a desktop entry (".desktop") the
    // program it starts; either with its symbolic links resolved, since a
    // process started through a link runs, and is reported as, its target.
    // nullopt, with a log line, when there is nothing to manage: an entry
    // that cannot be read or names no program.
    static std::optional<QString> pathToManage(const QString& path);
    // The same for a chosen file's URL; a URL of no local file is left out.
    static std::optional<QString> pathToManage(const QUrl& url);
    // A record for the app at `path`, blocked, not yet in any list: a bundle
    // (binaries [its folder name + "/"]) when a folder with Contents/MacOS is
    // there, else a single executable (binaries [path]); the names shown are
    // the path's last component less ".app". The caller sets the rule.
    static std::shared_ptr<PAApplication> recordForPath(const QString& path);
    // The sheet's rule tags: 0 block all, 1 pass all, anything else asks.
    static void applyRowRule(PAApplication& app, qint64 tag);

private:
    void m_buildSheetView();
    void m_addChosenFiles(const QList<QUrl>& urls);
    void m_manageApps(const PAAppPlaceholder::List& rows);
    void m_queueSend();

    PAManagedApps& m_managedApps;
    SerialQueue& m_queue;
    QPointer<QWidget> m_window;
    AlertsSwitch m_alertsSwitch;
    std::unique_ptr<QWidget> m_addFromFinderView;
    PAPlaceholderCollectionView* m_colview = nullptr;
    PAPlaceholderItemPrototype* m_ddColviewitem1 = nullptr;
    PAPlaceholderItemPrototype* m_ddColviewitem2 = nullptr;
    bool m_sheetOpen = false;
};
