#pragma once

#include "core/PAAppPlaceholder.h"
#include "platform/ArrayController.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class PAApplication;
class PAExclusion;
class PAManagedApps;
class PAManagedFolders;
class PAManagedRecords;
class PAPreferencesController;
class PAPresetsController;
class PopUpButton;
class QAbstractButton;
class QKeyEvent;
class QPushButton;
class QStackedWidget;
class RadioMatrix;

namespace Ui {
class PAWizardController;
} // namespace Ui

// The configuration assistant: its window of pages, the answers the pages
// collect, and applying them as the live configuration. Each page keeps its
// own answers; the collected answers are those of the pages on the way from
// the first page to the one shown, so a branch the user went back from leaves
// nothing behind. Main thread only.
class PAWizardController : public QObject
{
    Q_OBJECT

    const std::unique_ptr<Ui::PAWizardController> ui;
    const std::unique_ptr<QWidget> m_window;

public:
    // The pages, by their index in wizardTabView.
    enum Page {
        Page00,
        Page01,
        Page02,
        Page03,
        Page04,
        Page05,
        Page06,
        Page07,
        Page08,
        Page09,
        Page10,
        Page11,
        PageStart,
        PageCount
    };

    explicit PAWizardController(PAPresetsController& presets, QObject* parent = nullptr);
    ~PAWizardController() override;

    // Given at construction: preset loads go through it.
    PAPresetsController* const presetscontroller;
    // The assistant's window, made with the controller.
    QPointer<QWidget> window;

    // Outlets, set by MainInterface. The main window, which the assistant
    // takes the place of on screen.
    QPointer<QWidget> appsWindow;
    // The managed apps as the main window shows them.
    QPointer<PAManagedApps> managedApps;
    // The Managed Folders as their editor shows them.
    QPointer<PAManagedFolders> managedFolders;
    QPointer<PAPreferencesController> preferencescontroller;

    // The collected answers, reset at every start (all but level2Choice).
    // The apps that must ask, as the list of page 07 shows them.
    PAAppPlaceholder::List wizAppsLibrary;
    ArrayController<PAAppPlaceholder>* const wizAppsLibraryController;
    // Managed Folders to add, in order.
    std::vector<std::shared_ptr<PAExclusion>> wizardExclusions;
    bool manageRoot = false;
    bool hiddenSystemBinaries = false;
    bool logConnections = false;
    bool storeLogs = false;
    bool enableNotif = false;
    // Seconds.
    double notifTimeout = 30.0;
    bool passExpiredNotif = true;
    // Global Rules to add, in order.
    std::vector<std::shared_ptr<PAManagedRecords>> wizRecords;
    // The path taken: 1, 2, 3 the interactive levels, 4 exclusive, 5
    // inclusive. Every path sets it before it is read, so a start keeps it.
    int level2Choice = 0;

    // Starts observing "wizardDraggedApp".
    void awakeFromNib();

    // Asks, on the main window, whether to start the assistant over the
    // current configuration; starts it on the first button.
    void runWizard(QObject* sender = nullptr);
    // Opens the assistant over a fresh "preset1": does nothing while a
    // connection alert is open, or when the preset cannot be loaded.
    void startWizard();
    // Shows `page` and collects the answers of the pages before it.
    void goToTab(int page);
    int currentPage() const;

    // Every Next button: the page's handler, then the page that follows.
    // Any other sender does nothing.
    void clickNextStep(QObject* sender);
    // Every Back button: the page before. Any other sender does nothing.
    void clickBack(QObject* sender);
    // The jail buttons of pages 02, 08 and 09.
    void chooseJailPath(QObject* sender);
    void jailHasBeenAddedWithPath(const QString& path);
    // Observer of "wizardDraggedApp" {"appPath": paths}.
    void addDraggedApp(const QVariantMap& userInfo);
    void clearAppList(QObject* sender = nullptr);
    // The start page's Start button: the answers become the configuration.
    void startFirewall(QObject* sender = nullptr);
    // The window's close box: the "Abort assistant?" sheet.
    void closeAssistant(QObject* sender = nullptr);

    // The page handlers, run by clickNextStep().
    void setSilentOrInteractive();
    void setInclusiveOrExclusive();
    void setInteractivityLevel();
    void setNotificationsOptions();
    void setRootOption();
    void setAppsView();
    void setLogsOptions();
    void setCriteria();
    void evaluatePassLAN();
    void checkColViewContent();

    // The page whose Back button leads to `page` would have shown it: the
    // pages the user passed on the way to `page`, from page 00 on.
    QList<int> route(int page) const;
    // A managed app made from a path of the app list: the name is the last
    // component, a bundle keeps its name with "/" as binary.
    static std::shared_ptr<PAApplication> askingAppForPath(const QString& appPath);

    // Controls of the pages, for tests and the composition root.
    QStackedWidget* wizardTabView() const;
    QAbstractButton* nextButton(int page) const;
    QAbstractButton* backButton(int page) const;
    QAbstractButton* startButton() const;
    RadioMatrix* matrix(int page) const;
    QAbstractButton* checkBox(const QString& name) const;
    QAbstractButton* jailButton(const QString& name) const;
    PopUpButton* expireTime05() const;
    PopUpButton* expireAction05() const;
    QWidget* colView07() const;

signals:
    // Step by step as the answers are applied; MainInterface connects them.
    void splitViewWanted(const QString& view, const QString& action);
    // Logging after activateLogging, the log-to-file box after loggaSuFile.
    void connectionLoggingWanted();
    void toolbarLedsWanted();
    // The main window in front, first tab, segment 0.
    void mainWindowWanted();
    // The Strategies tab in front.
    void strategiesWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown page's default button (Next or Start) when it can be pressed.
    QPushButton* m_defaultButton() const;
    // The focus to the shown page's first choice, or to its default button.
    void m_focusPage();
    // Whether a key event that reached the window is a held key's repeat,
    // which presses nothing; it keeps track of the keys down.
    bool m_isHeldKey(const QKeyEvent& key);

    // What one page answered.
    struct PageAnswers
    {
        std::vector<std::shared_ptr<PAExclusion>> folders;
        std::vector<std::shared_ptr<PAManagedRecords>> records;
        // Newest first: every press of a jail button adds one.
        std::vector<std::shared_ptr<PAExclusion>> jails;
        std::optional<bool> enableNotif, manageRoot, hiddenSystemBinaries, logConnections, storeLogs,
            passExpiredNotif;
        std::optional<double> notifTimeout;
    };

    void m_buildWindow();
    void m_resetAnswers();
    void m_resetControls();
    void m_collectAnswers(int page);
    // Which page a Next, Back or jail button belongs to; -1 for none.
    static int m_pageOf(const std::array<QAbstractButton*, PageCount>& buttons, const QObject* sender);
    int m_backTarget(int page) const;
    void m_passEverythingElse(PageAnswers& answers);
    void m_applyApps();
    void m_closeWindow();
    // Once "preset1" loaded: the assistant on its first page.
    void m_showAssistant();
    // Once "preset0" loaded: the collected answers become the configuration.
    void m_applyAnswers();
    // The assistant stays open and its answers unapplied: say so on its window.
    void m_tellNothingApplied(const QString& informative);

    std::array<PageAnswers, PageCount> m_pages;
    std::array<QAbstractButton*, PageCount> m_next{};
    std::array<QAbstractButton*, PageCount> m_back{};
    std::array<QAbstractButton*, PageCount> m_jail{};
    std::array<RadioMatrix*, PageCount> m_matrix{};
    bool m_closing = false;

    struct KeyDown
    {
        int key;
        bool held;
        // When it was last let go, by the display's clock.
        quint64 releasedAt;
    };
    std::vector<KeyDown> m_keysDown;
};
