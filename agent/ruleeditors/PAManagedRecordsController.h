#pragma once

#include "core/PAManagedRecords.h"
#include "platform/ArrayController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class PAConfiguration;
class PATableView;
class PopUpButton;
class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace Ui {
class PAAddRecordView;
class PAManagedRecordsView;
} // namespace Ui

// The Global Rules editor: its list of Global Rules in evaluation order,
// which the rule set sent to the daemon is built from, and the main window's
// left pane that shows it. The user adds a rule through a sheet, removes the
// selected rules and reorders them by dragging (RecordsTableViewDelegate);
// every change is the shared Global Rules at once and is sent to the daemon
// from synchronizedQueue. Widgets are made and touched on the main thread.
class PAManagedRecordsController : public QObject
{
    Q_OBJECT

public:
    // Set when the user silences the warning shown when a rule is dragged.
    static const QString reorderWarningKey;

    explicit PAManagedRecordsController(QObject* parent = nullptr);
    ~PAManagedRecordsController() override;

    std::vector<std::shared_ptr<PAManagedRecords>> recordsLibrary;
    ArrayController<PAManagedRecords>* recordsLibraryController = nullptr;

    // Outlet, connected by MainInterface: sends the rule set; its window
    // carries the editor's sheets.
    QPointer<PAConfiguration> palisorconfiguration;

    // The left pane's content: the table with its add and remove buttons.
    QWidget* view() const { return m_view.data(); }
    PATableView* recordsTableView() const;
    // The table's context menu and its add item.
    QMenu* menu() const { return m_menu; }
    QAction* addNewRuleItem() const;
    QAction* removeRuleItem() const;
    // The add sheet's view: the typed rule and the pass (0) / block (1) pop-up.
    QWidget* addRecordView() const { return m_addRecordView.data(); }
    QLineEdit* newIP() const;
    PopUpButton* inputPopup() const;

    // Just before the table's context menu opens: with a rule selected every
    // item is enabled, with none only the add item.
    void menuWillOpen(QMenu* menu);
    void clickAdd(QObject* sender = nullptr);
    // The "Add New Global Rule" sheet. Its first button classifies the typed
    // text on synchronizedQueue, unless a connection alert is open.
    void popAddView();
    // Removes the rules selected at the moment of the call, on
    // synchronizedQueue; nothing while a connection alert is open.
    void removeRecord(QObject* sender = nullptr);

    // The steps the sheet and the drags queue on synchronizedQueue.
    // A text that is no Global Rule changes nothing and stays in the field;
    // a rule is stored last and the field is emptied.
    void classifyGlobalRule(const QString& text, qint64 rule);
    void storeGlobalRule(const QString& text, qint64 type, qint64 rule);
    // Moves `rule`, wherever it stands now, to drop row `dropRow` after the
    // warning (unless silenced; the move does not wait for it). A rule no
    // longer listed moves nothing and sends nothing.
    void moveGlobalRule(const std::shared_ptr<PAManagedRecords>& rule, int dropRow);

private:
    // The editor shows the shared Global Rules whenever they are replaced.
    void m_followSharedRecords();
    void m_buildView();
    // The list is the shared Global Rules and goes to the daemon.
    void m_publishAndSend();
    void m_warnAboutReordering();
    QObject* m_sheetWindow() const;

    const std::unique_ptr<Ui::PAManagedRecordsView> m_form;
    const std::unique_ptr<Ui::PAAddRecordView> m_addForm;
    QPointer<QWidget> m_view;
    // The sheet shows the view and hands it back when it closes.
    QPointer<QWidget> m_addRecordView;
    QMenu* m_menu = nullptr;
    bool m_following = false;
};
