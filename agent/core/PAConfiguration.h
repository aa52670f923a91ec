#pragma once

#include "core/PAConfigurationRecords.h"
#include "platform/BoundedRead.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CommandRunner;
class PAWorkQueues;

// The configuration object: loads, writes, imports and exports the
// configuration, publishes the rule set to the daemon, reads the user
// defaults, and keeps the agent's log rotation and uninstaller. It changes the
// rule lists through ruleLists() and tells the windows what else happened by
// its signals; it knows no window.
class PAConfiguration : public QObject
{
    Q_OBJECT

public:
    // A temporary object, made only to write a preset file, needs no pool.
    explicit PAConfiguration(QObject* parent = nullptr);
    // The agent's own, which publishes the rule set: it sizes the
    // configuration to be saved on `workQueues`.
    explicit PAConfiguration(PAWorkQueues& workQueues, QObject* parent = nullptr);
    ~PAConfiguration() override;

    // The window its sheets hang on (the main window), set by the composition
    // root.
    // A temporary object made only to write a preset file needs none.
    QPointer<QObject> window;

    // "/etc/palisor.conf" (under PALISOR_ROOT).
    static QString confPath();
    // The agent's log, ~/Library/Logs/palisor.log.
    static QString pathForLog();

    void awakeFromNib();
    // What became of the last "loadCustomPreset": loaded and published,
    // refused (see loadFailure(); "" when the file had gone), or queued
    // behind what holds the configuration queue: a connection alert, or
    // requests being decided.
    enum class PresetLoad {
        Loaded,
        Failed,
        Queued,
    };
    void loadCustomPreset(const QVariantMap& userInfo);
    PresetLoad lastCustomPresetLoad() const { return m_lastCustomPresetLoad; }
    // `then` runs right after the load of the last "loadCustomPreset", in
    // that load's own turn, with whether it was loaded and published: at
    // once when it has run, else when its queued turn comes, however late.
    void afterLastCustomPresetLoad(std::function<void(bool loaded)> then);
    // The custom preset at `path` loaded and published now, never through a
    // link at its name; whether it was. Runs inside a synchronizedQueue item.
    bool loadPreset(const QString& path);
    void readUserDefaults();

    // When a load sends the rule set to the daemon: at once, or on a later
    // turn of the main event loop behind every other item, as at launch,
    // where the daemon's first requests wait for the load and the rule set
    // it already keeps answers its own questions meanwhile.
    enum class Publish {
        AtOnce,
        BehindWaitingWork,
    };
    // Replaces the rule model and the preferences by the configuration in the
    // file and publishes it. A missing or malformed file changes nothing
    // (a malformed one is logged); returns whether the file was loaded. Runs
    // inside a synchronizedQueue item on the main thread.
    // `links` Refuse reads no file through a symbolic link at its own name
    // (a preset in the shared folder).
    bool loadConf(const QString& path, Publish publish = Publish::AtOnce,
                  BoundedRead::Links links = BoundedRead::Links::Follow);
    // Why the last loadConf() refused its file; "" when it loaded, or when
    // there was no file to load.
    const QString& loadFailure() const { return m_loadFailure; }
    // Starts reading and decoding the file at `path` on a thread of its own,
    // for the first loadConf() of that path to take instead of reading it
    // then: at launch the agent builds its windows meanwhile, and the first
    // answer waits for the rules only. Call once a QCoreApplication exists;
    // a reading nobody takes is waited for as the application object goes.
    // `decoded`, when given, runs on that thread with the records once they
    // decoded (not for a file that is missing, unreadable or damaged).
    static void
    prefetchConf(const QString& path,
                 std::function<void(const PAConfigurationRecords::Configuration&)> decoded = nullptr);
    // Waits for the reading of `path` that prefetchConf() started and nothing
    // took yet; true when its records decoded (and `decoded` has run).
    static bool waitForPrefetch(const QString& path);
    // Tells the user, as a sheet on `window`, that the configuration at
    // `path` could not be read and why (loadFailure()), what happens
    // meanwhile, and where another is imported.
    void tellUnreadConfiguration(const QString& path);
    // Plain record array, the encoded file, or the wrapper posted to the
    // daemon as "writePalisorConfiguration" (no file). Returns whether the
    // file was written or the notification posted (not when it is too large
    // for the bus).
    bool writeConf(const QString& path, bool encodeConf, bool sendDaemon);
    // What writeConf() would write to a file, taken from the rule lists now
    // (on the main thread, where the lists live), for a caller that writes
    // the bytes its own way; empty when they cannot be written.
    static QByteArray confFileData(bool encodeConf);
    // "newAppListReceived": the whole rule set, to the daemon; never posted
    // when too large for the bus. Then the configuration to be saved, which
    // is larger, is sized off the main thread: when it no longer fits on the
    // bus, the log and the user are told now, not only when it is sent.
    void sendConf();
    // Any thread: what the saved configuration holds may have changed, sent
    // to the daemon or not (an alert's answer, an app recorded, both saved
    // only at quit). It is sized on the main thread's next turn, as after
    // sendConf(), once however often this is asked meanwhile; while an
    // earlier one is still being sized, once that is done.
    void savedConfigurationChanged();
    // Says whether requests of the daemon wait for the main thread. Taking
    // the configuration for sizing costs the main thread a moment per app,
    // so it lets such requests go first, for a short while at most.
    void setRequestsWaiting(std::function<bool()> waiting) { m_requestsWaiting = std::move(waiting); }
    static constexpr int kLongestSizingWaitMs = 2000;

    // The import and export commands. While a connection alert holds the
    // configuration queue they tell the user they cannot run now.
    void importConf(const QString& path, bool decodeConf);
    void exportConf(const QString& path, bool encodeConf, bool sendDaemon, bool exitAgent);
    void importConfFromFile();
    void importEncodedConfFromFile();
    void exportConfToFile();
    void exportEncodedConfToFile();

    // Log rotation of the agent's log, in "/etc/logrotate.d/palisor".
    static QString rotationConfigurationPath();
    QString logRotationEntry() const;
    bool checkRotationSettings();
    // Their sheets hang on `sheetWindow`, or on `window` when none is given.
    // The administrator's runs go to a thread of their own; the outcome
    // follows on the main thread.
    void updateLogRotationSettings(QObject* sheetWindow = nullptr);
    void updateLogsRotationSettings(QObject* sheetWindow = nullptr);

    void uninstall(QObject* sheetWindow = nullptr);
    void launchUninstaller();
    // Whether the installation under `root` ("" for the machine's own) is the
    // Debian package's, as dpkg knows it: then dpkg has to remove it, or it
    // would go on listing files that are gone. Runs dpkg-query through
    // `runner`; a test or demo root never holds the package.
    static bool installedByPackageManager(CommandRunner& runner, const QString& root);
    QString doScript(const QString& command);
    QString doScriptWithAdmin(const QString& command);

    // Whether the automatic-XPC question of a loaded configuration is open.
    bool isAutomaticXPCQuestionOpen() const { return m_xpcQuestionOpen; }

signals:
    // A load begins to replace the rules and preferences (the progress
    // indicator spins).
    void loadStarted();
    // The rules and preferences of a load are in place; the configuration is
    // published right after.
    void configurationApplied();
    // The loaded configuration went to the daemon (the last step of a load).
    void configurationPublished();
    // The automatic-XPC question is about to open on `window`.
    void automaticXPCQuestionWillOpen();
    // The user switched automatic XPC management on from that question.
    void automaticXPCEnabled();
    // The log-rotation entry was checked after an update: present or not.
    void logRotationChecked(bool present);

private:
    void m_apply(const PAConfigurationRecords::Configuration& configuration, Publish publish);
    void m_publish();
    void m_applyPreferences(const QVariantMap& record);
    void m_askAutomaticXPC();
    void m_import();
    void m_export(bool encodeConf);
    void m_tellAlertIsOpen();
    // Whether a userInfo of this size can go on the bus; when it cannot, the
    // log and the user are told.
    bool m_fitsOnBus(const QString& name, qsizetype bytes);
    // The "too large" alert, as a sheet on `window`, with what follows.
    void m_tellTooLarge(const QString& consequence);
    // Sizes the configuration as it stands for saving, on the pool. With
    // `afterSizing`, not while an earlier one is being sized: then once it
    // is done.
    void m_checkSavedSize(bool afterSizing = false);
    // m_checkSavedSize(true) once no request waits for the main thread, or
    // once they have had their while.
    void m_checkSavedSizeWhenFree();
    // The pool has sized every configuration it was given.
    void m_savedSizingEnded();
    // The size of the configuration taken at check `check`.
    void m_savedSizeKnown(quint64 check, qsizetype bytes);

    struct SavedSizeCheck;
    PAWorkQueues* const m_workQueues = nullptr;
    // Shared with the pool's item, which may outlive this object.
    std::shared_ptr<SavedSizeCheck> m_savedSizeCheck;
    // The latest check taken; an older one's answer is stale.
    quint64 m_savedSizeTaken = 0;
    // The user was told that the configuration cannot be saved, and it has
    // not fitted since: told once, not at every change.
    bool m_toldSavedTooLarge = false;
    // A change waits for the sizing under way; one is queued for the main
    // thread's next turn.
    bool m_savedSizeWanted = false;
    std::atomic<bool> m_savedChangeQueued{false};
    std::function<bool()> m_requestsWaiting;
    // Since when a queued sizing has let waiting requests go first.
    QElapsedTimer m_sizingWaitingSince;
    // The last rule set could not be sent: the user was told that the
    // configuration is too large.
    bool m_ruleSetTooLarge = false;
    bool m_xpcQuestionOpen = false;
    bool m_rotationUpdateRunning = false;
    PresetLoad m_lastCustomPresetLoad = PresetLoad::Failed;
    // The last "loadCustomPreset": what came of it once it has run, and
    // what is to follow it in its turn until then.
    struct PresetLoadTurn
    {
        std::optional<bool> loaded;
        std::vector<std::function<void(bool)>> then;
    };
    std::shared_ptr<PresetLoadTurn> m_lastPresetLoadTurn;
    QString m_loadFailure;
};
