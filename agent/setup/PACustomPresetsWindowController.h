#pragma once

#include "platform/AlertPresenter.h"
#include "platform/ArrayController.h"
#include "setup/PACustomPreset.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConcurrentQueue;
class NetworkLocations;
class PAConfiguration;
class PATableView;
class Popover;
class PopUpButton;

namespace Ui {
class PACustomPresetsWindow;
class PACustomPresetSaveView;
} // namespace Ui

// The custom presets: their files in the shared folder (saved, rewritten,
// listed, looked up by network location) and the window that lists them and
// saves, overwrites, deletes and activates them. It also activates the
// preset bound to a network location when the location changes, from the
// start of the agent on, whether the window was ever opened or not.
class PACustomPresetsWindowController : public QObject
{
    Q_OBJECT

public:
    static const QString overwriteWarningKey;
    static const QString deleteWarningKey;
    static const QString enableWarningKey;

    explicit PACustomPresetsWindowController(QObject* parent = nullptr);
    ~PACustomPresetsWindowController() override;

    // The preset folder, with its trailing "/": paths are built by appending to it.
    static QString thePath();

    // `length` characters of "abcdefghijklmnopqrstuvwxyz0123456789", each drawn uniformly.
    static QString randomCharacterFunc(int length);

    // The configuration record array of a file in either stored form; empty
    // when the file cannot be read as one or is larger than any preset. A
    // symbolic link is not read.
    Q_INVOKABLE QVariantList getPalisorConf(const QString& path) const;
    // The first preferences record's text value for `key`, or "".
    Q_INVOKABLE QString readPresetValue(const QString& path, const QString& key) const;
    Q_INVOKABLE QString getPresetNameFromFile(const QString& path) const;
    Q_INVOKABLE QString getLocationIDFromFile(const QString& path) const;
    Q_INVOKABLE QString getLocationNameFromFile(const QString& path) const;
    Q_INVOKABLE QString getNameOfPreset(const QString& path) const;
    // The first file, in enumeration order, bound to the location, among the
    // files of root's and ours (another user's preset never switches our
    // rules); "" when none.
    Q_INVOKABLE QString getPathOfPresetWithLocationID(const QString& id) const;

    // Rebuilds the list from the folder, creating the folder when it is
    // missing. The folder is read on a worker thread; the rows change when
    // presetsListed() comes, and a listing started later replaces any still
    // under way.
    void displayAllCustomPresets();
    // Whether a listing started has yet to be shown.
    bool isListing() const;

    // What is looked at in the shared folder, which any local user can fill:
    // a preset file at most this large (the largest configuration in use is a
    // small fraction of it), folders this deep below the preset folder, this
    // many entries of any kind and this many preset files.
    static constexpr qint64 kLargestPreset = qint64(16) << 20;
    static constexpr int kDeepestFolder = 8;
    // Entries are the preset files and the folders. Each bound is root's and
    // ours together, and each other user's apart, so that nobody's files can
    // hide ours; kMostEntriesInAll is all other users' together. Past their
    // bound another user's entries are skipped, costing only the reading of
    // their name and owner, and their folders are not entered; the entries
    // that are no preset and no folder cost only their name.
    static constexpr int kMostEntries = 10000;
    static constexpr int kMostPresets = 1000;
    static constexpr int kMostEntriesInAll = 50 * kMostEntries;
    // The bounds a walk uses; tests lower them, to go past them with fewer
    // files.
    struct WalkBounds
    {
        int entries = kMostEntries;
        int presets = kMostPresets;
        int entriesInAll = kMostEntriesInAll;
    };
    static void setWalkBounds(const WalkBounds& bounds);
    // Whether the last listing left out some of other users' files.
    bool isListCut() const { return m_listCut; }

    // The window, built the first time it is needed.
    void loadWindow();
    void showWin();
    void closeWin();

    // The window's commands.
    void saveCurrent();
    void overwritePreset();
    void deletePreset();
    void enablePreset();
    void openInfoPopover(QWidget* sender);

    // The save sheet's first button: a new preset file of the running
    // configuration, named `fileName` (another name is drawn when that one is
    // taken). Returns whether it was written now; a failure is told on the
    // window. A location that a listed preset of ours is bound to is refused
    // (told too), and so is one the user picked that a listing found bound
    // while the sheet was open; a save that binds a location while a listing
    // is under way is written, or refused, when that listing has come.
    bool writeCustomPreset(const QString& fileName);
    // Rewrites the selected preset with the running configuration, keeping
    // its name, description and location; runs inside a synchronizedQueue
    // item. Returns whether it was written.
    bool overwriteCustomPreset();
    void deleteSelectedPreset();
    void activateSelectedPreset();
    // Loads the configuration file at `path` through "loadCustomPreset";
    // returns whether it was loaded and published now.
    bool loadAndEnablePresetFromPlist(const QString& path);
    // The save sheet's location menu: "none", then the locations no listed
    // preset is bound to. It shows the locations known from the last answer
    // and asks again; the answer fills the menu in, keeping the location the
    // user picked meanwhile.
    void drawLocationMenu();
    // "locationID": activates the preset bound to the new location at once.
    // Changes that come while a switch is loaded or its alert is on screen
    // wait; then the latest of them is switched to, once. Noticed while a
    // connection alert is open, it is activated after the answer.
    void locationID(const QVariantMap& userInfo);
    // Whether a location switch is under way without waiting for anyone: its
    // preset being looked for, or its load queued.
    bool isSwitchingLocation() const;

    std::vector<std::shared_ptr<PACustomPreset>> customPresetsLibrary;
    ArrayController<PACustomPreset>* customPresetsLibraryController = nullptr;
    QStringList alreadyUsedLocationsIDs;
    QStringList locationIDsArray;

    // Outlet, connected by MainInterface: tells whether a preset was loaded.
    QPointer<PAConfiguration> palisorconfiguration;
    // The locations the save sheet offers, as (name, ID) in the system's
    // order: those a plain PALocationController lists. They are asked for
    // without waiting; the answer comes on `context`'s thread, never after it
    // has gone. Tests replace it.
    using LocationList = QList<std::pair<QString, QString>>;
    using LocationsSource = std::function<void(QObject* context, std::function<void(LocationList)> answer)>;
    LocationsSource locationsSource;
    // The locations of `store`, as a location controller that only lists
    // gives them.
    static LocationsSource locationsOf(std::shared_ptr<NetworkLocations> store);

signals:
    // A listing's rows are in customPresetsLibrary.
    void presetsListed();

public:
    // Set when the window is built.
    QPointer<QWidget> window;
    QPointer<QWidget> saveView;
    QPointer<QLineEdit> p_name;
    QPointer<QLineEdit> p_description;
    QPointer<QProgressBar> progr;
    QPointer<PopUpButton> locationPopup;
    QPointer<Popover> infopopover;
    QPointer<PATableView> presetsTableView;

private:
    // Relative paths of the folder's entries that end in "plist", within the
    // bounds above; links are left out and not descended into. `ours` are
    // root's and ours in folders of root's and ours, in enumeration order;
    // `theirs` the rest, found after ours (other users' folders are entered
    // last, and not at all for Whose::Ours). Empty when `stop` says so.
    struct PresetEntries
    {
        QStringList ours;
        QStringList theirs;
        bool theirsCut = false;
    };
    enum class Whose { Ours, All };
    static PresetEntries m_presetEntries(const QString& folder, const std::function<bool()>& stop = {},
                                         Whose whose = Whose::All);
    // The files a walk found and could not read, told once at its end.
    struct UnreadFiles
    {
        int count = 0;
        QString first;
        void tell() const;
    };
    // The preferences records of a preset file; one that cannot be read is
    // counted in `unread`.
    static QList<QVariantMap> m_preferencesRecords(const QString& path, UnreadFiles* unread);
    // The rows of the folder, read on a worker thread.
    struct Listing
    {
        std::vector<std::shared_ptr<PACustomPreset>> rows;
        bool cut = false;
    };
    static Listing m_listFolder(const QString& folder, const std::function<bool()>& stop);
    void m_showListing(Listing listing);
    // Whether the file and every folder between it and the preset folder
    // belong to root or to us.
    static bool m_isOwnedByUs(const QString& path);
    void m_buildWindow();
    void m_runOverwrite();
    // The activation of the preset at `path`, in its turn on
    // synchronizedQueue: loaded and published, then told.
    void m_activateInTurn(const QString& path, const QString& name,
                          const std::function<void()>& stopProgress);
    // The sheet's answer: the silencing stored, then `action` on the first button.
    void finishPresetConfirmation(const QString& key, const AlertResult& result,
                                  const std::function<void()>& action);
    void m_askConfirmation(const QString& key, const Alert& alert, std::function<void()> action);
    void m_tell(const QString& message, const QString& information, std::function<void()> dismissed = {});
    std::shared_ptr<PACustomPreset> m_selectedPreset() const;
    // After a listing: the rows of `files` selected again, else the row now
    // at `formerIndex` (the first selected one before), clamped to the list.
    void m_reselect(const QSet<QString>& files, int formerIndex);
    // Switches to the latest location noticed once the queue has run what
    // holds it now: the connection alert's answer.
    void m_holdLocationUntilAnswer(const QString& id);
    void m_fillLocationMenu();
    // A listing has come: the save sheet's menu follows it, and the saves
    // that waited for it are checked.
    void m_followListing();
    // What the save sheet gave, kept while its location is checked.
    struct PresetToSave
    {
        QString fileName;
        QString name;
        QString description;
        QString locationID;
        QString locationName;
    };
    // Writes the preset unless its location is bound to a listed preset of
    // ours (the user is told); one that binds a location waits for the
    // listing under way. Returns whether it was written now.
    bool m_saveOrWait(PresetToSave preset);
    bool m_writePreset(const PresetToSave& preset);
    void m_refuseBoundLocation(const QString& name, const QString& locationID, const QString& locationName);
    void m_switchToLocation(const QString& id);
    // Switches to m_nextLocationID unless a switch is still on.
    void m_switchToNextLocation();
    void m_activateForLocation(const QString& id, const QString& path, const QString& name);
    // A switch's load has run: told when it loaded, and the user wants it.
    void m_finishSwitch(const QString& id, const QString& path, const QString& name, bool loaded);
    static QString m_presetOfLocation(const QString& folder, const QString& id);
    // The one worker that reads the shared folder: listings and look-ups.
    ConcurrentQueue& m_workerQueue();
    // Tells of a switch by location; the next switch waits until it closes.
    void m_announceSwitch(const QString& name);

    std::unique_ptr<Ui::PACustomPresetsWindow> m_form;
    std::unique_ptr<Ui::PACustomPresetSaveView> m_saveForm;
    bool m_waitingForAnswer = false;
    LocationList m_knownLocations;
    bool m_saveSheetOpen = false;
    // The location (ID, title) the user picked on the open save sheet and a
    // listing found bound since, until the user picks again.
    std::optional<std::pair<QString, QString>> m_takenPick;
    std::vector<PresetToSave> m_savesAwaitingListing;
    // The latest location noticed and not yet switched to.
    std::optional<QString> m_nextLocationID;
    bool m_lookingUpLocation = false;
    bool m_loadQueued = false;
    bool m_switchAlertOpen = false;
    // The number of the latest listing started, shared with the worker so
    // that a superseded listing stops; the latest one shown.
    std::shared_ptr<std::atomic<quint64>> m_latestListing = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_shownListing = 0;
    bool m_listCut = false;
    QPointer<QLabel> m_listCutNote;
    std::unique_ptr<ConcurrentQueue> m_listingQueue;
};
