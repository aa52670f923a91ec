#pragma once

#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "platform/ArrayController.h"
#include "setup/PAStrategy.h"

#include <QButtonGroup>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class PAConfiguration;
class PAManagedFolders;
class PAWizardController;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QTableView;

// The Strategies tab: the table of ready-made configurations, their
// confirmation and options sheets, the activation of a strategy over its
// built-in preset, and the restoration of the default configuration. Every
// sheet hangs on its own window only, so a connection alert can be answered
// meanwhile; no preset is loaded while one is open. Main thread only.
class PAPresetsController : public QObject
{
    Q_OBJECT

public:
    explicit PAPresetsController(PAConfiguration& configuration, QObject* parent = nullptr);
    ~PAPresetsController() override;

    // The configuration presets load into; given at construction.
    PAConfiguration* const palisorconfiguration;
    // The main window, which carries the strategies' sheets; set by
    // MainInterface.
    QPointer<QWidget> window;
    // Outlets set by MainInterface: the main window's tabs and the segments
    // that select them, the assistant, and the lists of the Managed Folders
    // and Global Rules editors (changed through these, so the editors' tables
    // follow).
    QPointer<QStackedWidget> mainTabView;
    QPointer<QButtonGroup> toolbarControl;
    QPointer<PAWizardController> wizardcontroller;
    QPointer<PAManagedFolders> exclusionscontroller;
    QPointer<ArrayController<PAManagedRecords>> recordsLibraryController;

    // The rows of the strategies table, in table order.
    std::vector<std::shared_ptr<PAStrategy>> strategiesLibrary;
    // The array controller between strategiesLibrary and the table.
    ArrayController<PAStrategy>* strategiesLibraryController = nullptr;

    // The Strategies tab's content (the table and the restore button), for
    // the main window's strategies page; the page behind the options sheet,
    // for its options page.
    QWidget* view() const { return m_view; }
    QWidget* optionsPage() const { return m_optionsPage; }
    QTableView* strategiesTableView() const { return m_table; }
    QAbstractButton* restoreButton() const { return m_restoreButton; }

    // The options sheet's view, with one options tab per strategy number.
    QPointer<QWidget> presetsOptionsView;
    QPointer<QStackedWidget> presetsOptionsTabView;
    // The option boxes; the number ending each name is the strategy whose
    // options tab holds it.
    QPointer<QCheckBox> passSysBin03;
    QPointer<QCheckBox> passLan03;
    QPointer<QCheckBox> passSysBin04;
    QPointer<QCheckBox> passLan05;
    QPointer<QCheckBox> passApple05;
    QPointer<QCheckBox> passWeb05;
    QPointer<QCheckBox> passSysBin06;
    QPointer<QCheckBox> passLan06;
    // The jail folder chosen on the options sheet, waiting to be applied.
    std::vector<std::shared_ptr<PAExclusion>> temporaryExclusions;
    // The chosen jail folder as the Inclusive (jailPath) and Exclusive
    // (jailPath0) tabs show it, and the buttons that choose it.
    QPointer<QLabel> jailPath;
    QPointer<QLabel> jailPath0;
    QPointer<QAbstractButton> exclusiveJailBtn;
    QPointer<QAbstractButton> inclusiveJailBtn;

    // Fills the strategies table.
    void awakeFromNib();

    // The action of the table: starts the first selected row; nothing when
    // none is. The sender is not used.
    void chooseStrategy(QObject* sender = nullptr);
    // The confirmation of strategy `number` (skipped when silenced), then
    // "preset1" and the options sheet. `image` names the strategy's picture.
    void choosePreset(int number, const QString& image);
    // The options sheet of strategy `number`; its end activates the strategy.
    void popOptionsView(int number, const QString& title, const QString& image);
    // The end of the options sheet: the strategy's built-in preset, its
    // steps, the apps tab and the rule set sent. While a connection alert is
    // open nothing is loaded: the user is told and the sheet comes back.
    void activateStrategy(int number);

    // Shows the Managed Folders pane when there are Managed Folders and the
    // Global Rules pane when there are Global Rules; hides each otherwise.
    void evaluateSplitViewStyle();
    // All eight option boxes off.
    void resetPostOptionsButtons();
    // The rules of the ticked option boxes, after the preset's own.
    void applyPostOptions();
    // The jail folder panel, for the Exclusive (blocked jail) and Inclusive
    // (passed jail) buttons; any other sender chooses nothing.
    void chooseJailPath(QObject* sender);
    // The Managed Folders become the built-in ones and the waiting jail
    // folder. The argument does not change what it does.
    void addChoosenJailsWithPreset(int preset = 0);
    // "/" blocked, last of the Managed Folders.
    void appendBlockedRoot();
    // The confirmation, then "preset0". The sender is not used.
    void restoreDefaultConfiguration(QObject* sender = nullptr);

    // What becomes of a load that an open connection alert holds back.
    enum class HeldLoad { Drop, Queue };
    // What became of a load.
    enum class LoadResult { Loaded, Failed, AlertOpen };
    // Loads the built-in preset `name` into `configuration` as a barrier item
    // on synchronizedQueue, then calls `then` (when set) with the result: at
    // once when the queue is free, or in the load's own turn, right after
    // it, when requests are being decided ahead of it. A preset or
    // configuration that is missing loads nothing (Failed, at once). While a
    // connection alert is on screen the load is dropped (AlertOpen, at once),
    // or with HeldLoad::Queue runs once the alert is answered. Every reason
    // for a load that did not happen is logged.
    static void loadPresetFromBundle(PAConfiguration* configuration, const QString& name,
                                     std::function<void(LoadResult)> then, HeldLoad held = HeldLoad::Drop);
    // The same into palisorconfiguration, dropping a held load.
    void loadPresetFromBundle(const QString& name, std::function<void(LoadResult)> then);

    // The built-in preset a strategy activates over; "" for none.
    static QString presetOfStrategy(int number);

signals:
    // A rule pane ("left" Global Rules, "right" Managed Folders) to "show"
    // or "hide"; the main window does it.
    void controlSplitViewWithView(const QString& view, const QString& action);

private:
    void m_buildView();
    void m_buildOptionsView();
    // True, and logged, while the configuration assistant runs: it holds the
    // configuration and the main window until it is applied or left, so no
    // strategy starts meanwhile.
    static bool m_heldByAssistant();
    // "preset1", then the options sheet; nothing while an alert is open.
    void m_startOptions(int number, const QString& image);
    // Shows the options sheet as it is, boxes and labels untouched.
    void m_showOptionsSheet();
    // The strategy could not start because a connection alert is open: the
    // user is told and the options sheet comes back as it was.
    void m_tellHeldAndKeepSheet();
    // A strategy's load held back by an open alert: told, its sheet kept.
    void m_tellStrategyHeld();
    // What a strategy adds over its preset, then publishing.
    void m_applyStrategy(int number);
    // The outcome of "Restore Palisor default configuration".
    void m_tellDefaultRestored(LoadResult loaded);
    // A built-in preset is missing from the resources.
    void m_tellMissingPreset(const QString& name);
    // exclusionsList and the editor's table follow the editor's list.
    void m_publishFolders();
    void m_appendRecord(const QString& record, qint64 type);
    void m_insertFolderOnTop(const QString& path);
    const PAStrategy* m_strategyNumbered(int number) const;

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_optionsPage;
    QTableView* m_table = nullptr;
    QAbstractButton* m_restoreButton = nullptr;
    QLabel* m_optionsPageImage = nullptr;
    QLabel* m_optionsPageTitle = nullptr;
    QLabel* m_optionsTitle = nullptr;
    QLabel* m_optionsDescription = nullptr;
    // The options sheet on screen: its strategy and picture.
    int m_optionsNumber = -1;
    QString m_optionsImage;
};
