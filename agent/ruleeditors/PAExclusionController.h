#pragma once

#include "core/PAExclusion.h"
#include "core/PAManagedFolders.h"
#include "platform/ArrayController.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <vector>

class ArrayControllerModel;
class ExclusionsTableDelegate;
class PAConfiguration;
class PATableView;
class PopUpButton;
class QAbstractButton;
class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QWidget;

namespace Ui {
class PAAddExclusionView;
} // namespace Ui

// The Managed Folders editor, the main window's right pane: the table of
// rules, its context menu, the add and edit sheets with their open panel,
// deletion and the "draggedPath" observer. The list and every change of it
// are PAManagedFolders'; this class is the editor's face. Its commands do
// nothing while a connection alert is open, nor while one of its sheets is.
class PAExclusionController : public QObject
{
    Q_OBJECT

    const std::unique_ptr<Ui::PAAddExclusionView> ui;
    PAManagedFolders* const m_folders;

public:
    explicit PAExclusionController(QObject* parent = nullptr);
    ~PAExclusionController() override;

    PAManagedFolders& folders() const { return *m_folders; }
    // The editor's copy of the Managed Folders (the name is spelled so).
    std::vector<std::shared_ptr<PAExclusion>>& exlusionsLibrary;
    ArrayController<PAExclusion>* const exclusionLibraryController;

    // Outlets, set by the composition root.
    QPointer<PAConfiguration>& palisorconfiguration;
    // The window the sheets hang on.
    QPointer<QWidget> window;

    // The pane's content: the table and its add and delete buttons. It goes
    // into the Managed Folders drop view's layout.
    QWidget* view() const { return m_view; }
    PATableView* exclusionsTableView() const { return m_table; }
    ExclusionsTableDelegate* tableDelegate() const { return m_tableDelegate; }
    QMenu* contextMenu() const { return m_menu; }
    QAction* addNewRuleItem() const { return m_addNewRuleItem; }
    QAction* deleteRuleItem() const { return m_deleteRuleItem; }
    QAbstractButton* addButton() const { return m_addButton; }
    QAbstractButton* deleteButton() const { return m_deleteButton; }
    // The view inside the add and edit sheets, and its controls.
    QWidget* addExclusionView() const { return m_addExclusionView; }
    QLineEdit* exclusionPath() const;
    // Item 0 pass, item 1 block.
    PopUpButton* exclusionAction() const;
    QCheckBox* exclusionIgnore() const;
    // Sends showOpenPanel().
    QAbstractButton* choosePathButton() const;
    bool isSheetOpen() const { return m_sheetOpen; }

    // Draws the table from exclusionsList and starts observing "draggedPath".
    void awakeFromNib();
    // Every item is enabled while a rule is selected; otherwise only the add item.
    void menuWillOpen(QMenu* menu);

    void drawTable() { m_folders->drawTable(); }
    void addHardCodedExclusions() { m_folders->addHardCodedExclusions(); }
    void deleteAllExclusions() { m_folders->deleteAllExclusions(); }
    bool palisorArraysContainPath(const QString& path) const
    {
        return m_folders->palisorArraysContainPath(path);
    }
    int indexOfPath(const QString& path) const { return m_folders->indexOfPath(path); }
    void deletePathFromLocalArray(const QString& path) { m_folders->deletePathFromLocalArray(path); }

    // Actions; the sender is not used.
    // Deletes the rule selected as it is called, when exactly one is.
    void clickDeleteExclusion(QObject* sender = nullptr);
    // The add sheet, with an empty path.
    void popAddAlert(QObject* sender = nullptr);
    // The edit sheet of the one selected rule, unless it is built-in.
    void tableViewDoubleClick(QObject* sender = nullptr);
    // The open panel; the path chosen goes into the sheet's path field.
    void showOpenPanel(QObject* sender = nullptr);
    void choosePathFromOpenPanel();
    // Observer of "draggedPath" {"appPath": paths}: one path not yet in the
    // list opens the add sheet with it.
    void draggedPath(const QVariantMap& userInfo);

    // The sheets' completion: what the sheet holds becomes a rule, in place
    // of `edited` when editing (see PAManagedFolders::addExclusion()).
    void addExclusion(const std::shared_ptr<PAExclusion>& edited = nullptr);

private:
    void m_buildView();
    void m_buildAddExclusionView();
    // Shows the add or edit sheet; `edited` is the rule an edit replaces.
    void m_showSheet(const QString& title, const QString& informative, const QString& confirm,
                     const std::shared_ptr<PAExclusion>& edited);

    // Made here and put into windows by others; they go with the editor.
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_addExclusionView;
    PATableView* m_table = nullptr;
    ArrayControllerModel* m_model = nullptr;
    ExclusionsTableDelegate* m_tableDelegate = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_addNewRuleItem = nullptr;
    QAction* m_deleteRuleItem = nullptr;
    QAbstractButton* m_addButton = nullptr;
    QAbstractButton* m_deleteButton = nullptr;
    bool m_sheetOpen = false;
    bool m_observing = false;
};
