#include "setup/PACustomPresetsWindowController.h"

#include "core/AgentLog.h"
#include "core/PACommandQueue.h"
#include "core/PAConfiguration.h"
#include "core/PACustomPresetFile.h"
#include "core/SharedState.h"
#include "platform/ArrayControllerModel.h"
#include "platform/BoundedRead.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Identities.h"
#include "platform/KeyedArchive.h"
#include "platform/MainQueue.h"
#include "platform/NetworkLocations.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/SharedFolderFiles.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/Popover.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PALocationController.h"
#include "ui_PACustomPresetSaveView.h"
#include "ui_PACustomPresetsWindowController.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString PACustomPresetsWindowController::overwriteWarningKey =
    QStringLiteral("DoNotDisplayWarningWhenOverwritingPreset");
const QString PACustomPresetsWindowController::deleteWarningKey =
    QStringLiteral("DoNotDisplayWarningWhenDeletingPreset");
const QString PACustomPresetsWindowController::enableWarningKey =
    QStringLiteral("DoNotDisplayWarningWhenEnablingPreset");

PACustomPresetsWindowController::PACustomPresetsWindowController(QObject* parent)
    : QObject(parent)
    , customPresetsLibraryController(new ArrayController<PACustomPreset>(this))
{
    customPresetsLibraryController->setContent(&customPresetsLibrary);
    // A listing adds every row anew; the selection is the user's, not the
    // last row added (see displayAllCustomPresets()).
    customPresetsLibraryController->setSelectsInsertedObjects(false);
    locationsSource = locationsOf(NetworkLocations::system());
    connect(this, &PACustomPresetsWindowController::presetsListed, this, [this] { m_followListing(); });
    // From the start on, not from the first opening of the window: a change
    // of location switches the preset whether the user ever looked at the
    // list or not.
    appNotificationCenter().addObserver(
        QStringLiteral("locationID"), this,
        [this](const NotificationCenter::Notification& notification) { locationID(notification.userInfo); });
}

PACustomPresetsWindowController::~PACustomPresetsWindowController()
{
    // A listing under way stops at its next file; its rows are not shown.
    ++*m_latestListing;
    m_listingQueue.reset();
    // The controller outlives this member list as a child; unbind before the list goes.
    customPresetsLibraryController->setContent(nullptr);
    // The save view is ours also while a sheet holds it; the window takes
    // its popover with it.
    delete saveView.data();
    delete window.data();
}

QString PACustomPresetsWindowController::thePath()
{
    return Paths::system(QStringLiteral("/Users/Shared/Palisor/"));
}

QString PACustomPresetsWindowController::randomCharacterFunc(int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString result;
    result.reserve(qMax(length, 0));
    for (int i = 0; i < length; ++i)
        result.append(alphabet.at(static_cast<int>(QRandomGenerator::system()->bounded(36))));
    return result;
}

namespace {

// A file of the shared folder in either stored form, read within the preset
// bound; empty when it cannot be read as one. Why not goes to the log, or to
// `failure` when given (a walk over many files tells of them once). Safe on
// any thread.
QVariantList presetRecords(const QString& path, QString* failure = nullptr)
{
    QString error;
    // Anyone may put a file, a link or a FIFO in the shared folder: the
    // reading is bounded and never goes through a link.
    const std::optional<QByteArray> bytes = BoundedRead::whole(
        path, PACustomPresetsWindowController::kLargestPreset, &error, BoundedRead::Links::Refuse);
    const std::optional<QVariantList> records =
        bytes ? PACustomPresetFile::records(*bytes, &error) : std::nullopt;
    if (!records) {
        if (failure)
            *failure = error;
        else
            qCWarning(lcConfiguration, "Custom presets: %s cannot be read: %s", qUtf8Printable(path),
                      qUtf8Printable(error));
        return {};
    }
    return *records;
}

} // namespace

QVariantList PACustomPresetsWindowController::getPalisorConf(const QString& path) const
{
    return presetRecords(path);
}

void PACustomPresetsWindowController::UnreadFiles::tell() const
{
    if (count > 0)
        qCWarning(lcConfiguration, "Custom presets: %d files cannot be read as presets (the first, %s)",
                  count, qUtf8Printable(first));
}

QList<QVariantMap> PACustomPresetsWindowController::m_preferencesRecords(const QString& path,
                                                                         UnreadFiles* unread)
{
    QList<QVariantMap> preferences;
    QString failure;
    const QVariantList records = presetRecords(path, unread ? &failure : nullptr);
    if (unread && !failure.isEmpty()) {
        if (unread->count++ == 0)
            unread->first = path + QStringLiteral(": ") + failure;
    }
    for (const QVariant& record : records) {
        const QVariantMap map = record.toMap();
        if (PACustomPresetFile::isPreferencesRecord(map))
            preferences.append(map);
    }
    return preferences;
}

QString PACustomPresetsWindowController::readPresetValue(const QString& path, const QString& key) const
{
    if (!QFileInfo::exists(path))
        return {};
    return PACustomPresetFile::value(getPalisorConf(path), key);
}

QString PACustomPresetsWindowController::getPresetNameFromFile(const QString& path) const
{
    return readPresetValue(path, QStringLiteral("presetName"));
}

QString PACustomPresetsWindowController::getLocationIDFromFile(const QString& path) const
{
    return readPresetValue(path, QStringLiteral("presetLocationID"));
}

QString PACustomPresetsWindowController::getLocationNameFromFile(const QString& path) const
{
    return readPresetValue(path, QStringLiteral("presetLocationName"));
}

QString PACustomPresetsWindowController::getNameOfPreset(const QString& path) const
{
    return readPresetValue(path, QStringLiteral("presetName"));
}

namespace {

struct FolderCloser
{
    void operator()(DIR* folder) const { closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

// The folder `name` in `parent` (a descriptor, or AT_FDCWD for a path) open
// for reading, never through a link, when it belongs to `owner`.
OpenFolder openFolder(int parent, const char* name, uid_t owner)
{
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat status
    {
    };
    // The entry looked at may have been swapped since.
    if (fstat(fd, &status) != 0 || status.st_uid != owner) {
        close(fd);
        return {};
    }
    DIR* folder = fdopendir(fd);
    if (!folder)
        close(fd);
    return OpenFolder(folder);
}

std::atomic<int> g_mostEntries{PACustomPresetsWindowController::kMostEntries};
std::atomic<int> g_mostPresets{PACustomPresetsWindowController::kMostPresets};
std::atomic<int> g_mostEntriesInAll{PACustomPresetsWindowController::kMostEntriesInAll};

bool endsWithPlist(const char* name)
{
    const size_t length = std::strlen(name);
    return length >= 5 && std::memcmp(name + length - 5, "plist", 5) == 0;
}

} // namespace

void PACustomPresetsWindowController::setWalkBounds(const WalkBounds& bounds)
{
    g_mostEntries.store(bounds.entries);
    g_mostPresets.store(bounds.presets);
    g_mostEntriesInAll.store(bounds.entriesInAll);
}

PACustomPresetsWindowController::PresetEntries
PACustomPresetsWindowController::m_presetEntries(const QString& folder, const std::function<bool()>& stop,
                                                 Whose whose)
{
    PresetEntries found;
    const int mostEntries = g_mostEntries.load();
    const int mostPresets = g_mostPresets.load();
    const int mostEntriesInAll = g_mostEntriesInAll.load();
    const uid_t us = ::getuid();
    const auto trusted = [us](uid_t owner) { return owner == 0 || owner == us; };

    // Any local user can fill the shared folder. Each owner has a bound of
    // their own, so that nobody's files can use up the look at ours: root's
    // and ours together, and every other user apart, all of them together
    // kMostEntriesInAll. Another user's folders are entered only after every
    // one of ours has been looked at. Only preset files and folders are
    // looked at; any other entry costs the reading of its name, and so does
    // an entry of someone past their bound, but for the look at its owner.
    struct Budget
    {
        int entries = 0;
        int presets = 0;
    };
    Budget ours;
    QHash<uid_t, Budget> theirs;
    int theirPresets = 0;
    int theirEntries = 0;
    bool oursCut = false;
    qint64 skipped = 0;
    // (owner, relative path, depth) of another user's folders, in the order met.
    struct Deferred
    {
        uid_t owner;
        QString entry;
        int depth;
    };
    std::vector<Deferred> deferred;

    // Whether `owner` may have one more entry looked at, and one more preset.
    const auto take = [&](uid_t owner, bool preset) {
        if (trusted(owner)) {
            if (++ours.entries > mostEntries || (preset && ++ours.presets > mostPresets)) {
                oursCut = true;
                return false;
            }
            return true;
        }
        Budget& budget = theirs[owner];
        if (budget.entries >= mostEntries || theirEntries >= mostEntriesInAll ||
            (preset && (budget.presets >= mostPresets || theirPresets >= mostPresets))) {
            found.theirsCut = true;
            ++skipped;
            return false;
        }
        ++budget.entries;
        ++theirEntries;
        if (preset) {
            ++budget.presets;
            ++theirPresets;
        }
        return true;
    };

    // Whether another user's bound of entries is used up.
    const auto spent = [&](uid_t owner) {
        return theirs.value(owner).entries >= mostEntries || theirEntries >= mostEntriesInAll;
    };

    // Depth first, each folder's entry before its content; one open folder
    // per level. `owner` is the owner the whole walk counts against, for
    // another user's folder; none in our own part of the tree, where each
    // entry counts against its own owner.
    const QByteArray top = QFile::encodeName(folder);
    const auto walk = [&](const QString& start, int startDepth, uid_t startOwner,
                          std::optional<uid_t> owner) {
        struct Level
        {
            OpenFolder folder;
            QString prefix;
            int depth;
        };
        std::vector<Level> levels;
        // Without its trailing "/", which would take the last step through a link.
        const QByteArray path = top + QFile::encodeName(start.isEmpty() ? start : start.chopped(1));
        OpenFolder first = openFolder(AT_FDCWD, path.constData(), startOwner);
        if (!first)
            return true;
        levels.push_back({std::move(first), start, startDepth});
        while (!levels.empty()) {
            if (stop && stop())
                return false;
            const dirent* item = readdir(levels.back().folder.get());
            if (!item) {
                levels.pop_back();
                continue;
            }
            const char* name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const bool presetName = endsWithPlist(name);
            const unsigned char type = item->d_type;
            // Links are neither read nor entered; other kinds of file hold no preset.
            if (type != DT_DIR && type != DT_UNKNOWN && !(type == DT_REG && presetName)) {
                if (owner && !take(*owner, false) && spent(*owner))
                    return true;
                continue;
            }
            const int parent = dirfd(levels.back().folder.get());
            struct stat status
            {
            };
            if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const bool isFolder = S_ISDIR(status.st_mode);
            const bool isPreset = presetName && S_ISREG(status.st_mode);
            if (!isFolder && !isPreset)
                continue;
            const uid_t entryOwner = owner.value_or(status.st_uid);
            // A look at ours alone passes over the rest without counting it.
            if (whose == Whose::Ours && !trusted(entryOwner))
                continue;
            if (!take(entryOwner, isPreset)) {
                // Nothing more of this folder can be looked at.
                if (owner && spent(*owner))
                    return true;
                continue;
            }
            const QString entry = levels.back().prefix + QFile::decodeName(name);
            if (isPreset) {
                (trusted(entryOwner) && !owner ? found.ours : found.theirs).append(entry);
                continue;
            }
            const int depth = levels.back().depth + 1;
            if (depth > kDeepestFolder) {
                (trusted(entryOwner) ? oursCut : found.theirsCut) = true;
                continue;
            }
            if (!owner && !trusted(entryOwner)) {
                if (whose == Whose::All)
                    deferred.push_back({entryOwner, entry + QLatin1Char('/'), depth});
                continue;
            }
            OpenFolder inner = openFolder(parent, name, status.st_uid);
            if (inner)
                levels.push_back({std::move(inner), entry + QLatin1Char('/'), depth});
        }
        return true;
    };

    struct stat status
    {
    };
    bool whole = ::stat(top.constData(), &status) == 0 && walk(QString(), 0, status.st_uid, std::nullopt);
    for (size_t i = 0; whole && i < deferred.size(); ++i) {
        // A user whose bound is spent has nothing more looked at.
        if (spent(deferred[i].owner)) {
            found.theirsCut = true;
            continue;
        }
        whole = walk(deferred[i].entry, deferred[i].depth, deferred[i].owner, deferred[i].owner);
    }
    if (stop && stop())
        return {};
    if (oursCut)
        qCWarning(lcConfiguration,
                  "Custom presets: %s holds more of our own than is looked at (%d entries, %d presets, %d "
                  "folders deep); the rest is left out",
                  qUtf8Printable(folder), mostEntries, mostPresets, kDeepestFolder);
    if (found.theirsCut)
        qCWarning(lcConfiguration,
                  "Custom presets: %s holds more of other users' files than is looked at (%d entries, %d "
                  "presets each, %d entries in all); %lld of their entries, and the rest of their folders, "
                  "were skipped",
                  qUtf8Printable(folder), mostEntries, mostPresets, mostEntriesInAll,
                  static_cast<long long>(skipped));
    return found;
}

QString PACustomPresetsWindowController::getPathOfPresetWithLocationID(const QString& id) const
{
    return m_presetOfLocation(thePath(), id);
}

QString PACustomPresetsWindowController::m_presetOfLocation(const QString& folder, const QString& id)
{
    if (!QFileInfo::exists(folder))
        return {};
    // Another user's presets never switch our rules: only ours are looked at.
    UnreadFiles unread;
    QString found;
    for (const QString& entry : m_presetEntries(folder, {}, Whose::Ours).ours) {
        if (!m_isOwnedByUs(folder + entry))
            continue;
        for (const QVariantMap& record : m_preferencesRecords(folder + entry, &unread)) {
            if (PACustomPresetFile::textValue(record, QStringLiteral("presetLocationID")) == id)
                found = folder + entry;
        }
        if (!found.isEmpty())
            break;
    }
    unread.tell();
    return found;
}

PACustomPresetsWindowController::Listing
PACustomPresetsWindowController::m_listFolder(const QString& folder, const std::function<bool()>& stop)
{
    Listing listing;
    auto& rows = listing.rows;
    if (!QFileInfo(folder).isDir())
        return listing;
    const PresetEntries entries = m_presetEntries(folder, stop);
    listing.cut = entries.theirsCut;
    UnreadFiles unread;
    const auto tellUnread = qScopeGuard([&unread] { unread.tell(); });
    for (const QString& entry : entries.ours + entries.theirs) {
        if (stop())
            return {};
        // Only what the list shows is kept; the file's records go with this turn.
        auto preset = std::make_shared<PACustomPreset>();
        preset->setPresetFile(folder + entry);
        // With several preferences records the last one wins.
        for (const QVariantMap& record : m_preferencesRecords(folder + entry, &unread)) {
            preset->setPresetName(PACustomPresetFile::textValue(record, QStringLiteral("presetName")));
            preset->setPresetDescription(
                PACustomPresetFile::textValue(record, QStringLiteral("presetDescription")));
            preset->setPresetLocationID(
                PACustomPresetFile::textValue(record, QStringLiteral("presetLocationID")));
            preset->setPresetLocationName(
                PACustomPresetFile::textValue(record, QStringLiteral("presetLocationName")));
            preset->setPresetPath(folder + entry);
        }
        const std::optional<uid_t> owner = SharedFolderFiles::owner(folder + entry);
        if (owner && *owner != 0 && *owner != ::getuid())
            preset->setPresetOwner(Identities::userName(*owner).value_or(QString::number(*owner)));
        preset->setPresetIsOurs(m_isOwnedByUs(folder + entry));
        rows.push_back(std::move(preset));
    }
    return listing;
}

void PACustomPresetsWindowController::displayAllCustomPresets()
{
    // Every save, rewrite and deletion lists the folder again, and another
    // user can make the folder as large as they like: the files are read
    // away from the main thread, and the rows already shown stay usable
    // meanwhile.
    // A few calls, and the folder is there as soon as the window shows.
    const QString folder = thePath();
    if (!QFileInfo::exists(folder)) {
        QString error;
        if (!SharedFolderFiles::makeSharedFolder(folder, &error))
            qCWarning(lcConfiguration, "Custom presets: cannot create %s: %s", qUtf8Printable(folder),
                      qUtf8Printable(error));
    }
    const quint64 number = ++*m_latestListing;
    const std::shared_ptr<std::atomic<quint64>> latest = m_latestListing;
    QPointer<PACustomPresetsWindowController> self(this);
    m_workerQueue().async([self, latest, number, folder] {
        auto listing = m_listFolder(folder, [&latest, number] { return latest->load() != number; });
        if (latest->load() != number)
            return;
        MainQueue::async([self, number, listing = std::move(listing)]() mutable {
            // Only the latest listing is shown: one that an older one
            // overtook would bring back rows that are gone.
            if (self && self->m_latestListing->load() == number)
                self->m_showListing(std::move(listing));
        });
    });
}

ConcurrentQueue& PACustomPresetsWindowController::m_workerQueue()
{
    if (!m_listingQueue)
        m_listingQueue = std::make_unique<ConcurrentQueue>(QStringLiteral("custom presets listing"), 1);
    return *m_listingQueue;
}

void PACustomPresetsWindowController::m_showListing(Listing listing)
{
    auto& rows = listing.rows;
    m_listCut = listing.cut;
    if (m_listCutNote)
        m_listCutNote->setVisible(m_listCut);
    m_shownListing = m_latestListing->load();
    // The rows are new objects, so the selection (as it is now, not as it
    // was when the listing started) is carried over by file.
    QSet<QString> selectedFiles;
    for (const auto& preset : customPresetsLibraryController->selectedObjects())
        selectedFiles.insert(preset->presetFile());
    const int firstSelected = customPresetsLibraryController->selectionIndex();

    customPresetsLibrary.clear();
    customPresetsLibraryController->setContent(&customPresetsLibrary);
    alreadyUsedLocationsIDs.clear();
    for (auto& preset : rows) {
        // Another user's preset never activates for us: its location is
        // still free for one of ours.
        if (!preset->presetLocationID().isEmpty() && preset->presetIsOurs())
            alreadyUsedLocationsIDs.append(preset->presetLocationID());
        customPresetsLibraryController->addObject(std::move(preset));
    }
    m_reselect(selectedFiles, firstSelected);
    emit presetsListed();
}

bool PACustomPresetsWindowController::isListing() const
{
    return m_shownListing != m_latestListing->load();
}

void PACustomPresetsWindowController::m_reselect(const QSet<QString>& files, int formerIndex)
{
    const auto& rows = customPresetsLibraryController->arrangedObjects();
    ArrayController<PACustomPreset>::List selection;
    for (const auto& preset : rows) {
        if (files.contains(preset->presetFile()))
            selection.push_back(preset);
    }
    // The selected preset has gone (deleted here or by another user): the
    // row that took its place, or the last one, so the next command still
    // has a row the user can see selected, never one far off.
    if (selection.empty() && formerIndex >= 0 && !rows.empty())
        selection.push_back(
            rows[static_cast<size_t>(std::min<int>(formerIndex, static_cast<int>(rows.size()) - 1))]);
    customPresetsLibraryController->setSelectedObjects(selection);
}

bool PACustomPresetsWindowController::m_isOwnedByUs(const QString& path)
{
    const QString folder = QDir::cleanPath(thePath());
    const auto ours = [](const QString& entry) {
        const std::optional<uid_t> owner = SharedFolderFiles::owner(entry);
        return owner && (*owner == 0 || *owner == ::getuid()) && !SharedFolderFiles::isLink(entry);
    };
    // Another user's subfolder could swap our file for theirs after the check.
    for (QString entry = QDir::cleanPath(path); entry.startsWith(folder + QLatin1Char('/'));
         entry = QFileInfo(entry).path()) {
        if (!ours(entry))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- the window

void PACustomPresetsWindowController::loadWindow()
{
    if (window)
        return;
    m_buildWindow();
    // The theme in force now; a later reopening keeps it.
    Appearance::applyTheme(window, currentTheme);
}

void PACustomPresetsWindowController::m_buildWindow()
{
    m_form = std::make_unique<Ui::PACustomPresetsWindow>();
    window = new QWidget(nullptr, Qt::Window);
    m_form->setupUi(window.data());
    window->setObjectName(QStringLiteral("customPresetsWindow"));
    presetsTableView = m_form->presetsTableView;
    progr = m_form->progr;
    progr->setVisible(false);

    const auto text = [](auto read) {
        return [read](const PACustomPreset& preset, int role) -> QVariant {
            return role == Qt::DisplayRole ? QVariant(read(preset)) : QVariant();
        };
    };
    auto* model = new ArrayControllerModel(
        customPresetsLibraryController,
        {
            makeColumn<PACustomPreset>(
                tr("Name"),
                [](const PACustomPreset& preset, int role) -> QVariant {
                    const QString owner = preset.presetOwner();
                    switch (role) {
                    case Qt::DisplayRole:
                        return owner.isEmpty() ? preset.presetName()
                                               : tr("%1 (saved by %2)").arg(preset.presetName(), owner);
                    case Qt::ToolTipRole:
                        return owner.isEmpty() ? preset.presetPath()
                                               : tr("Saved by the user %1; a change of network location "
                                                    "never activates it.")
                                                     .arg(owner);
                    default:
                        return {};
                    }
                }),
            makeColumn<PACustomPreset>(tr("Description"), text([](const PACustomPreset& preset) {
                                           return preset.presetDescription();
                                       })),
            makeColumn<PACustomPreset>(tr("Network Location"), text([](const PACustomPreset& preset) {
                                           return preset.presetLocationName();
                                       })),
        },
        presetsTableView);
    presetsTableView->setModel(model);
    model->bindSelectionModel(presetsTableView->selectionModel());
    presetsTableView->horizontalHeader()->setStretchLastSection(true);
    presetsTableView->setColumnWidth(0, 200);
    presetsTableView->setColumnWidth(1, 280);
    presetsTableView->verticalHeader()->setVisible(false);
    m_listCutNote = new QLabel(tr("Some presets of other users are not listed: the shared folder holds more "
                                  "of their files than are looked at."),
                               window);
    m_listCutNote->setObjectName(QStringLiteral("listCutNote"));
    m_listCutNote->setWordWrap(true);
    m_listCutNote->setVisible(m_listCut);
    m_form->windowLayout->insertWidget(m_form->windowLayout->indexOf(presetsTableView) + 1, m_listCutNote);

    connect(m_form->saveButton, &QAbstractButton::clicked, this, [this] { saveCurrent(); });
    connect(m_form->overwriteButton, &QAbstractButton::clicked, this, [this] { overwritePreset(); });
    connect(m_form->deleteButton, &QAbstractButton::clicked, this, [this] { deletePreset(); });
    connect(m_form->enableButton, &QAbstractButton::clicked, this, [this] { enablePreset(); });
    connect(m_form->infoButton, &QAbstractButton::clicked, this,
            [this] { openInfoPopover(m_form->infoButton); });
    connect(presetsTableView, &QAbstractItemView::doubleClicked, this, [this] { enablePreset(); });
    // The commands on a preset offer themselves only when one is selected.
    const auto followSelection = [this] {
        const bool selected = !customPresetsLibraryController->selectionIndexes().empty();
        for (QPushButton* button : {m_form->overwriteButton, m_form->deleteButton, m_form->enableButton})
            button->setEnabled(selected);
    };
    connect(customPresetsLibraryController, &ArrayControllerBase::selectionChanged, this, followSelection);
    followSelection();

    m_saveForm = std::make_unique<Ui::PACustomPresetSaveView>();
    saveView = new QWidget;
    m_saveForm->setupUi(saveView.data());
    saveView->setObjectName(QStringLiteral("saveView"));
    p_name = m_saveForm->p_name;
    p_description = m_saveForm->p_description;
    locationPopup = m_saveForm->locationPopup;
    connect(locationPopup, &PopUpButton::itemChosen, this, [this] { m_takenPick.reset(); });

    infopopover = new Popover(window);
    infopopover->setObjectName(QStringLiteral("infopopover"));
    auto* info = new QLabel(
        tr("A custom preset is a copy of the whole firewall configuration: the Global Rules, the Managed "
           "Folders, the managed apps and the preferences.\n\n"
           "Save the current configuration as a preset, overwrite a preset with it, or activate a preset "
           "to replace the current configuration with it.\n\n"
           "Bind a preset to a network location when you save it: when the computer switches to that "
           "location, the preset is activated by itself. Each location takes one preset.\n\n"
           "Presets are kept in the shared folder %1, which every user of this computer sees.")
            .arg(thePath()));
    info->setWordWrap(true);
    info->setMargin(12);
    info->setFixedWidth(360);
    infopopover->setContentWidget(info);
}

void PACustomPresetsWindowController::showWin()
{
    loadWindow();
    showOnScreen(window);
    displayAllCustomPresets();
}

void PACustomPresetsWindowController::closeWin()
{
    if (window)
        window->close();
}

void PACustomPresetsWindowController::openInfoPopover(QWidget* sender)
{
    if (infopopover && sender)
        infopopover->showRelativeTo(QRect(), sender, Popover::Edge::MinY);
}

// ---------------------------------------------------------------- commands

std::shared_ptr<PACustomPreset> PACustomPresetsWindowController::m_selectedPreset() const
{
    const auto selected = customPresetsLibraryController->selectedObjects();
    return selected.size() == 1 ? selected.front() : nullptr;
}

void PACustomPresetsWindowController::m_tell(const QString& message, const QString& information,
                                             std::function<void()> dismissed)
{
    Alert alert;
    alert.messageText = message;
    alert.informativeText = information;
    // On the presets window when it shows, else as a window of its own (a
    // location switch in a run where the list was never opened).
    QObject* on = window && window->isVisible() ? window.data() : nullptr;
    AlertPresenter::shared().beginSheet(alert, on, [dismissed = std::move(dismissed)](AlertResult) {
        if (dismissed)
            dismissed();
    });
}

PACustomPresetsWindowController::LocationsSource
PACustomPresetsWindowController::locationsOf(std::shared_ptr<NetworkLocations> store)
{
    return [store = std::move(store)](QObject* context, std::function<void(LocationList)> answer) {
        // A location controller made only to list watches nothing.
        const PALocationController lister(store, {});
        lister.askLocations(context, [answer = std::move(answer)](const QList<PALocation>& listed) {
            LocationList locations;
            for (const PALocation& location : listed)
                locations.append({location.locationName(), location.locationID()});
            answer(locations);
        });
    };
}

void PACustomPresetsWindowController::drawLocationMenu()
{
    m_fillLocationMenu();
    if (!locationsSource)
        return;
    // NetworkManager may take its time, or hang: the sheet shows what is
    // known and fills in when the answer comes.
    QPointer<PACustomPresetsWindowController> self(this);
    locationsSource(this, [self](const LocationList& locations) {
        if (!self)
            return;
        self->m_knownLocations = locations;
        self->m_fillLocationMenu();
    });
}

void PACustomPresetsWindowController::m_fillLocationMenu()
{
    if (!locationPopup) {
        locationIDsArray.clear();
        return;
    }
    // A location the user already picked stays picked when the menu fills in.
    const int picked = locationPopup->indexOfSelectedItem();
    const QString pickedID =
        picked > 0 && picked - 1 < locationIDsArray.size() ? locationIDsArray.at(picked - 1) : QString();
    const QString pickedTitle = locationPopup->titleOfSelectedItem();
    locationIDsArray.clear();
    locationPopup->removeAllItems();
    locationPopup->addItemWithTitle(QStringLiteral("none"));
    int select = 0;
    for (const auto& [name, id] : m_knownLocations) {
        if (alreadyUsedLocationsIDs.contains(id))
            continue;
        locationPopup->addItemWithTitle(name);
        locationIDsArray.append(id);
        if (id == pickedID)
            select = int(locationIDsArray.size());
    }
    locationPopup->selectItemAtIndex(select);
    // The user's pick is bound now: the save is not to bind the preset to
    // nothing behind the user's back.
    if (m_saveSheetOpen && !pickedID.isEmpty() && alreadyUsedLocationsIDs.contains(pickedID))
        m_takenPick = std::make_pair(pickedID, pickedTitle);
}

void PACustomPresetsWindowController::m_followListing()
{
    m_fillLocationMenu();
    // Each save that binds a location is checked against a listing started
    // after every save before it.
    while (!m_savesAwaitingListing.empty() && !isListing()) {
        PresetToSave preset = std::move(m_savesAwaitingListing.front());
        m_savesAwaitingListing.erase(m_savesAwaitingListing.begin());
        m_saveOrWait(std::move(preset));
    }
}

void PACustomPresetsWindowController::saveCurrent()
{
    if (isNotifyWindowOpen)
        return;
    loadWindow();
    QPointer<PACustomPresetsWindowController> self(this);
    // Behind the model changes already queued, and the requests being
    // decided; not while a connection alert waits for the user.
    const CommandTurn turn = PACommandQueue::run([self] {
        if (!self)
            return;
        const QString fileName = randomCharacterFunc(16);
        self->p_name->clear();
        self->p_description->clear();
        self->window->raise();
        self->window->activateWindow();
        // A fresh sheet: nothing picked from the last one.
        if (self->locationPopup)
            self->locationPopup->selectItemAtIndex(0);
        self->m_saveSheetOpen = true;
        self->m_takenPick.reset();
        self->drawLocationMenu();
        Alert alert;
        alert.messageText = QStringLiteral("Save current configuration as custom preset?");
        alert.buttons = {QStringLiteral("Save Custom Preset"), QStringLiteral("Cancel")};
        alert.accessoryView = self->saveView;
        AlertPresenter::shared().beginSheet(alert, self->window, [self, fileName](AlertResult result) {
            if (!self)
                return;
            self->m_saveSheetOpen = false;
            if (result.response == AlertFirstButtonReturn)
                self->writeCustomPreset(fileName);
            self->m_takenPick.reset();
        });
    });
    if (turn == CommandTurn::AlertOpen)
        PACommandQueue::tellAlertIsOpen(window);
}

bool PACustomPresetsWindowController::writeCustomPreset(const QString& fileName)
{
    PresetToSave preset;
    preset.fileName = fileName;
    preset.name = p_name ? p_name->text() : QString();
    if (preset.name.isEmpty())
        return false;
    preset.description = p_description ? p_description->text() : QString();
    const int index = locationPopup ? locationPopup->indexOfSelectedItem() : 0;
    if (index > 0 && index - 1 < locationIDsArray.size()) {
        preset.locationID = locationIDsArray.at(index - 1);
        preset.locationName = locationPopup->titleOfSelectedItem();
    } else if (m_takenPick) {
        m_refuseBoundLocation(preset.name, m_takenPick->first, m_takenPick->second);
        return false;
    }
    return m_saveOrWait(std::move(preset));
}

bool PACustomPresetsWindowController::m_saveOrWait(PresetToSave preset)
{
    if (!preset.locationID.isEmpty()) {
        // Which locations are bound only a listing tells, and one under way
        // may find the one picked bound.
        if (isListing()) {
            m_savesAwaitingListing.push_back(std::move(preset));
            return false;
        }
        if (alreadyUsedLocationsIDs.contains(preset.locationID)) {
            m_refuseBoundLocation(preset.name, preset.locationID, preset.locationName);
            return false;
        }
    }
    return m_writePreset(preset);
}

void PACustomPresetsWindowController::m_refuseBoundLocation(const QString& name, const QString& locationID,
                                                            const QString& locationName)
{
    QString holder;
    for (const auto& listed : customPresetsLibrary) {
        if (listed->presetIsOurs() && listed->presetLocationID() == locationID) {
            holder = listed->presetName();
            break;
        }
    }
    const QString boundTo =
        holder.isEmpty() ? tr("another custom preset") : tr("custom preset '%1'").arg(holder);
    qCWarning(lcConfiguration).noquote()
        << QStringLiteral("Custom preset %1 not saved: location %2 is bound to %3")
               .arg(name, locationID, boundTo);
    m_tell(tr("Custom preset not saved"),
           tr("Custom preset '%1' was not saved: the network location '%2' is already bound to %3, and a "
              "location takes one preset. Save it again with another location, or with none.")
               .arg(name, locationName, boundTo));
}

bool PACustomPresetsWindowController::m_writePreset(const PresetToSave& preset)
{
    const QString& name = preset.name;
    const QString& fileName = preset.fileName;
    presetLocationID = preset.locationID;
    presetLocationName = preset.locationName;
    presetName = name;
    presetDescription = preset.description;

    // A name is taken only when no file has it: a drawn name that happens to
    // be some preset's already is drawn again, never written over.
    QString error;
    QString path;
    bool claimed = false;
    if (SharedFolderFiles::makeSharedFolder(thePath(), &error)) {
        QString file = fileName;
        for (int attempt = 0; attempt < 8 && !claimed; ++attempt) {
            path = thePath() + file + QStringLiteral(".plist");
            bool taken = false;
            claimed = SharedFolderFiles::claim(path, &error, &taken);
            if (!taken)
                break;
            file = randomCharacterFunc(16);
        }
    }
    bool written = false;
    if (claimed) {
        const QByteArray bytes = PAConfiguration::confFileData(true);
        written = !bytes.isEmpty() && SharedFolderFiles::replace(path, bytes, &error);
        if (bytes.isEmpty())
            error = QStringLiteral("the configuration cannot be written as a property list");
        if (!written)
            QFile::remove(path);
    }

    displayAllCustomPresets();
    presetName = QString();
    presetLocationID = QString();
    presetLocationName = QString();
    if (!written) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Custom preset %1 could not be written to %2 (%3)").arg(name, thePath(), error);
        m_tell(tr("Custom preset not saved"),
               tr("Custom preset '%1' could not be saved in %2: %3").arg(name, thePath(), error));
    }
    return written;
}

void PACustomPresetsWindowController::m_askConfirmation(const QString& key, const Alert& alert,
                                                        std::function<void()> action)
{
    QPointer<PACustomPresetsWindowController> self(this);
    loadWindow();
    AlertPresenter::shared().beginSheet(alert, window, [self, key, action](AlertResult result) {
        if (self)
            self->finishPresetConfirmation(key, result, action);
    });
}

void PACustomPresetsWindowController::finishPresetConfirmation(const QString& key, const AlertResult& result,
                                                               const std::function<void()>& action)
{
    if (result.suppressionChecked)
        userDefaults().setBool(true, key);
    if (result.response == AlertFirstButtonReturn)
        action();
}

namespace {

bool silenced(const QString& key)
{
    return userDefaults().contains(key) && userDefaults().boolForKey(key);
}

Alert caution(const QString& message, const QString& information, const QStringList& buttons)
{
    Alert alert;
    alert.messageText = message;
    alert.informativeText = information;
    alert.buttons = buttons;
    alert.showsSuppressionButton = true;
    alert.icon = QStringLiteral("NSCaution");
    return alert;
}

} // namespace

void PACustomPresetsWindowController::m_runOverwrite()
{
    if (isNotifyWindowOpen)
        return;
    QPointer<PACustomPresetsWindowController> self(this);
    if (PACommandQueue::run([self] {
            if (self)
                self->overwriteCustomPreset();
        }) == CommandTurn::AlertOpen)
        PACommandQueue::tellAlertIsOpen(window);
}

void PACustomPresetsWindowController::overwritePreset()
{
    if (silenced(overwriteWarningKey)) {
        m_runOverwrite();
        return;
    }
    m_askConfirmation(
        overwriteWarningKey,
        caution(QStringLiteral("Overwrite selected preset?"),
                QStringLiteral("This operation is irreversible. Are you sure you want to overwrite selected "
                               "custom preset with current Palisor configuration?"),
                {QStringLiteral("Yes, overwrite selected custom preset"), QStringLiteral("No")}),
        [this] { m_runOverwrite(); });
}

bool PACustomPresetsWindowController::overwriteCustomPreset()
{
    const std::shared_ptr<PACustomPreset> preset = m_selectedPreset();
    if (!preset)
        return false;
    const QString path = preset->presetPath();
    if (path.isEmpty() || !SharedFolderFiles::owner(path))
        return false;

    // The file keeps its own name, location and description; the running
    // configuration's description is left as it was.
    const QString runningDescription = presetDescription;
    const QVariantList records = getPalisorConf(path);
    presetName = PACustomPresetFile::value(records, QStringLiteral("presetName"));
    presetLocationID = PACustomPresetFile::value(records, QStringLiteral("presetLocationID"));
    presetLocationName = PACustomPresetFile::value(records, QStringLiteral("presetLocationName"));
    presetDescription = PACustomPresetFile::value(records, QStringLiteral("presetDescription"));
    const QByteArray bytes = PAConfiguration::confFileData(true);
    QString error = QStringLiteral("the configuration cannot be written as a property list");
    const bool written = !bytes.isEmpty() && SharedFolderFiles::replace(path, bytes, &error);

    displayAllCustomPresets();
    presetName = QString();
    presetLocationID = QString();
    presetLocationName = QString();
    presetDescription = runningDescription;

    const QString name = preset->presetName();
    QPointer<PACustomPresetsWindowController> self(this);
    if (!written)
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Custom preset %1 could not be rewritten (%2)").arg(path, error);
    MainQueue::async([self, name, written, error] {
        if (!self)
            return;
        if (written)
            self->m_tell(QStringLiteral("Done"), QStringLiteral("Custom preset '") + name +
                                                     QStringLiteral("' has been overwritten."));
        else
            self->m_tell(tr("Custom preset not overwritten"),
                         tr("Custom preset '%1' could not be overwritten: %2").arg(name, error));
    });
    return written;
}

void PACustomPresetsWindowController::deletePreset()
{
    if (silenced(deleteWarningKey)) {
        deleteSelectedPreset();
        return;
    }
    // The sheet names the preset it deletes; a row without a name (a file
    // that holds no preset) is named by its file.
    const std::shared_ptr<PACustomPreset> preset = m_selectedPreset();
    const QString file = preset ? preset->presetFile() : QString();
    QString question = QStringLiteral("Are you sure you want to delete selected custom preset");
    if (preset) {
        const QString name =
            preset->presetName().isEmpty() ? QDir(thePath()).relativeFilePath(file) : preset->presetName();
        question += QStringLiteral(" '") + name + QLatin1Char('\'');
    }
    m_askConfirmation(
        deleteWarningKey,
        caution(QStringLiteral("Delete custom preset?"),
                QStringLiteral("Deleted custom presets cannot be restored. ") + question + QLatin1Char('?'),
                {QStringLiteral("Yes, delete selected custom preset"), QStringLiteral("No")}),
        [this, file] {
            // Only the preset the sheet named: when a listing meanwhile
            // found it gone, its neighbour is selected, and that one the
            // user never confirmed.
            const std::shared_ptr<PACustomPreset> selected = m_selectedPreset();
            if (selected && selected->presetFile() == file)
                deleteSelectedPreset();
        });
}

void PACustomPresetsWindowController::deleteSelectedPreset()
{
    const std::shared_ptr<PACustomPreset> preset = m_selectedPreset();
    if (!preset)
        return;
    const QString path = preset->presetFile();
    QString error;
    // A file that had gone already is as deleted as one removed now.
    bool deleted = true;
    if (!path.isEmpty() && SharedFolderFiles::owner(path) &&
        ::unlink(QFile::encodeName(path).constData()) != 0) {
        error = qt_error_string(errno);
        deleted = false;
    }
    displayAllCustomPresets();
    if (deleted) {
        m_tell(QStringLiteral("Done"), QStringLiteral("Custom preset '") + preset->presetName() +
                                           QStringLiteral("' has been deleted."));
        return;
    }
    qCWarning(lcConfiguration).noquote()
        << QStringLiteral("Custom preset %1 could not be deleted (%2)").arg(path, error);
    m_tell(tr("Custom preset not deleted"),
           tr("Custom preset '%1' could not be deleted: %2").arg(preset->presetName(), error));
}

void PACustomPresetsWindowController::enablePreset()
{
    if (silenced(enableWarningKey)) {
        activateSelectedPreset();
        return;
    }
    m_askConfirmation(
        enableWarningKey,
        caution(
            QStringLiteral("Activate selected custom preset?"),
            QStringLiteral("Activating a new custom preset deletes and replaces current configuration. To "
                           "store current configuration please export it to file or save it as custom "
                           "preset. "),
            {QStringLiteral("Activate selected custom preset"), QStringLiteral("Cancel")}),
        [this] { activateSelectedPreset(); });
}

void PACustomPresetsWindowController::activateSelectedPreset()
{
    if (isNotifyWindowOpen)
        return;
    const auto selected = customPresetsLibraryController->selectedObjects();
    if (selected.empty())
        return;
    const std::shared_ptr<PACustomPreset> preset = selected.front();
    const QString path = preset->presetPath();
    const QString name = preset->presetName();
    if (path.isEmpty() && QFileInfo::exists(preset->presetFile())) {
        m_tell(tr("Custom preset not activated"),
               tr("The file %1 holds no custom preset that can be read; the current configuration is kept.")
                   .arg(preset->presetFile()));
        return;
    }
    if (progr) {
        progr->setRange(0, 0);
        progr->setVisible(true);
    }
    QPointer<PACustomPresetsWindowController> self(this);
    const auto stopProgress = [self] {
        if (self && self->progr)
            self->progr->setRange(0, 1);
    };
    // Behind the requests being decided, as every command that changes the
    // rules; told only when done, and only what came of it.
    const CommandTurn turn = PACommandQueue::run([self, path, name, stopProgress] {
        if (self)
            self->m_activateInTurn(path, name, stopProgress);
    });
    if (turn == CommandTurn::AlertOpen) {
        stopProgress();
        PACommandQueue::tellAlertIsOpen(window);
    }
}

void PACustomPresetsWindowController::m_activateInTurn(const QString& path, const QString& name,
                                                       const std::function<void()>& stopProgress)
{
    // Gone behind the window's back, maybe while the activation waited its
    // turn.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        m_tell(tr("Custom preset not found"),
               tr("The file of custom preset '%1' no longer exists; nothing has been changed.").arg(name),
               stopProgress);
        displayAllCustomPresets();
        return;
    }
    if (palisorconfiguration && palisorconfiguration->loadPreset(path)) {
        m_tell(QStringLiteral("Done"),
               QStringLiteral("Custom preset '") + name + QStringLiteral("' has been loaded and activated."),
               stopProgress);
        return;
    }
    const QString reason = palisorconfiguration ? palisorconfiguration->loadFailure() : QString();
    m_tell(tr("Custom preset not activated"),
           reason.isEmpty()
               ? tr("Custom preset '%1' could not be loaded; the current configuration is kept.").arg(name)
               : tr("Custom preset '%1' could not be loaded (%2); the current configuration is kept.")
                     .arg(name, reason),
           stopProgress);
}

bool PACustomPresetsWindowController::loadAndEnablePresetFromPlist(const QString& path)
{
    if (!QFileInfo::exists(path) || SharedFolderFiles::isLink(path))
        return false;
    appNotificationCenter().post(QStringLiteral("loadCustomPreset"), {{QStringLiteral("presetPath"), path}});
    return palisorconfiguration &&
           palisorconfiguration->lastCustomPresetLoad() == PAConfiguration::PresetLoad::Loaded;
}

// ---------------------------------------------------------------- network location

void PACustomPresetsWindowController::m_holdLocationUntilAnswer(const QString& id)
{
    // Only the latest location counts: one noticed since this one's look-up
    // began, or while the alert is open, takes its place (see locationID()).
    if (!m_nextLocationID)
        m_nextLocationID = id;
    // The queue holds the wait until the alert is answered.
    if (m_waitingForAnswer)
        return;
    m_waitingForAnswer = true;
    QPointer<PACustomPresetsWindowController> self(this);
    // The next switch runs outside the queue's item, where its load may use
    // the queue.
    synchronizedQueue().asyncBarrier([self] {
        MainQueue::async([self] {
            if (!self)
                return;
            self->m_waitingForAnswer = false;
            self->m_switchToNextLocation();
        });
    });
}

void PACustomPresetsWindowController::locationID(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("locationID"));
    if (value.typeId() != QMetaType::QString) {
        qCWarning(lcConfiguration).noquote() << QStringLiteral("locationID without a location ID ignored");
        return;
    }
    // The rules of the place the machine has left must not stay in force:
    // the switch loads at once. A network that flaps reports a new location
    // every few moments, and each one loading a whole configuration (and
    // telling so) would bury the user in alerts and the daemon in rule sets:
    // changes that come while a switch is being loaded, or while its alert
    // is on screen, wait, and then one load follows, for the latest of them,
    // where the network settled.
    m_nextLocationID = value.toString();
    m_switchToNextLocation();
}

bool PACustomPresetsWindowController::isSwitchingLocation() const
{
    return m_lookingUpLocation || m_loadQueued;
}

void PACustomPresetsWindowController::m_switchToNextLocation()
{
    if (!m_nextLocationID || m_lookingUpLocation || m_loadQueued || m_waitingForAnswer || m_switchAlertOpen)
        return;
    m_switchToLocation(*std::exchange(m_nextLocationID, std::nullopt));
}

void PACustomPresetsWindowController::m_switchToLocation(const QString& id)
{
    // Reached only when no look-up is under way (m_switchToNextLocation):
    // each switch is looked up and activated before the next one starts.
    if (isNotifyWindowOpen) {
        m_holdLocationUntilAnswer(id);
        return;
    }
    // The shared folder is as large as any local user makes it: the preset
    // of the location is looked for on the listing's worker.
    m_lookingUpLocation = true;
    QPointer<PACustomPresetsWindowController> self(this);
    m_workerQueue().async([self, id, folder = thePath()] {
        const QString path = m_presetOfLocation(folder, id);
        const QString name =
            path.isEmpty() ? QString()
                           : PACustomPresetFile::value(presetRecords(path), QStringLiteral("presetName"));
        MainQueue::async([self, id, path, name] {
            if (!self)
                return;
            self->m_lookingUpLocation = false;
            self->m_activateForLocation(id, path, name);
            if (self)
                self->m_switchToNextLocation();
        });
    });
}

void PACustomPresetsWindowController::m_activateForLocation(const QString& id, const QString& path,
                                                            const QString& name)
{
    if (isNotifyWindowOpen) {
        m_holdLocationUntilAnswer(id);
        return;
    }
    if (path.isEmpty())
        return;
    if (loadAndEnablePresetFromPlist(path)) {
        m_finishSwitch(id, path, name, true);
        return;
    }
    if (!palisorconfiguration ||
        palisorconfiguration->lastCustomPresetLoad() != PAConfiguration::PresetLoad::Queued) {
        m_finishSwitch(id, path, name, false);
        return;
    }
    // The load waits its turn behind the requests being decided; the switch
    // is told when it has run, however late, and a later change waits
    // behind it, not beside it.
    m_loadQueued = true;
    QPointer<PACustomPresetsWindowController> self(this);
    palisorconfiguration->afterLastCustomPresetLoad([self, id, path, name](bool loaded) {
        // The alert and the next switch outside the load's turn, where the
        // next load may use the queue.
        MainQueue::async([self, id, path, name, loaded] {
            if (!self)
                return;
            self->m_loadQueued = false;
            self->m_finishSwitch(id, path, name, loaded);
            if (self)
                self->m_switchToNextLocation();
        });
    });
}

void PACustomPresetsWindowController::m_finishSwitch(const QString& id, const QString& path,
                                                     const QString& name, bool loaded)
{
    if (!loaded) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Custom preset %1 of location %2 could not be loaded").arg(path, id);
        return;
    }
    // Read after the load: the preset's own preferences may have set it.
    if (displayAlertWhenSwitchingLocationAwarenessPreset)
        m_announceSwitch(name);
}

void PACustomPresetsWindowController::m_announceSwitch(const QString& name)
{
    // One such alert at a time: the next switch waits until it is closed.
    m_switchAlertOpen = true;
    QPointer<PACustomPresetsWindowController> self(this);
    m_tell(QStringLiteral("Palisor firewall configuration has changed"),
           QStringLiteral("A network location change has been detected, preset '") + name +
               QStringLiteral("' has been activated."),
           [self] {
               if (!self)
                   return;
               self->m_switchAlertOpen = false;
               self->m_switchToNextLocation();
           });
}
