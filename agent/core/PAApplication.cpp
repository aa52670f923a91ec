/*
 * Keeps one managed app's record: its rule state, the flags and colour that show that state, its
 * signature status and its timers. Each setter stores its value and then emits changed() and
 * changes().appChanged(); setters for name, binaries or path also bump the shared identity
 * counter, and those that alter a rule also call PARuleEpoch::changed(). Fields few records use
 * live in a Rare block made on first write, and readers fall back to the shared defaults in
 * s_noRare. setRule() maps states 0 to 4 onto the flags; temporary rules keep the earlier rule
 * aside and restore it. The signature check alternates between the check pool and the main queue,
 * carrying a guarded pointer to the record.
 */
#include "core/PAApplication.h"

#include "core/PARuleEpoch.h"
#include "core/SharedState.h"
#include "platform/CodeSigning.h"
#include "platform/CommandRunner.h"
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/SystemColors.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace {

// Prefix test only: the trailing slashes mean "/System/LibraryX/tool" is not counted.
bool isUnderSystemFolder(const QString& path)
{
    return path.startsWith(QLatin1String("/System/Library/")) ||
           path.startsWith(QLatin1String("/usr/libexec/")) || path.startsWith(QLatin1String("/usr/sbin/"));
}

// Returns the whole first line starting "Authority=", prefix included; nullopt when there is none,
// as with an empty description.
std::optional<QString> firstAuthorityLine(const QString& description)
{
    const QStringList lines = description.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Authority=")))
            return line;
    return std::nullopt;
}

// "Authority=Developer ID Application: Name (TEAM)" names the signer between
// the first "=" and the next one (or the end of the line).
QString signerText(const QString& kind, const QString& authorityLine)
{
    // For "Authority=Developer ID Application: Name (TEAM)", the start is 10 and no second "="
    // follows, so the rest is taken; the result is "App is signed by Name (TEAM)". With no "=" at
    // all, indexOf gives -1 and the whole line is used.
    const qsizetype start = authorityLine.indexOf(QLatin1Char('=')) + 1;
    const qsizetype end = authorityLine.indexOf(QLatin1Char('='), start);
    const QString authority = authorityLine.mid(start, end < 0 ? -1 : end - start);
    QString text = kind + QStringLiteral(" is signed by ") + authority;
    text.remove(QStringLiteral("Developer ID Application: "));
    return text;
}

// Whole-line comparison, so any extra text after either name does not count as Apple.
bool isAppleAuthority(const QString& authorityLine)
{
    return authorityLine == QLatin1String("Authority=Software Signing") ||
           authorityLine == QLatin1String("Authority=Apple Mac OS Application Signing");
}

} // namespace

PAApplication::PAApplication(const QString& appName, const PackedStrings& appBinaries, bool appIsBundle,
                             bool appIsBlocked, const QString& appPath, std::optional<bool> pathExists)
    : m_appName(appName)
    , m_appBinaries(appBinaries)
    , m_appPath(appPath)
    , m_appLabelColor(SystemColors::labelColor())
    , m_appIsBundle(appIsBundle)
    , m_appIsBlocked(appIsBlocked)
    , m_appSerial(++s_lastSerial)
{
    // The caller's answer wins; with none, an empty path counts as missing without touching the
    // disk.
    m_appExists = pathExists ? *pathExists : !appPath.isEmpty() && QFileInfo::exists(appPath);
    // Must follow the existence check: setIcon() picks the placeholder image when m_appExists is
    // false.
    setIcon();
    // Until a rule state is set, a blocked app is simply shown red.
    m_appLabelColor = appIsBlocked ? SystemColors::red() : SystemColors::labelColor();
    // The path was looked at a moment ago: a load of thousands of apps need
    // not look at each twice.
    m_getSignatureInfo(m_appExists);
    // Only single executables are counted as system binaries; a bundle under /System/Library is
    // not.
    m_appIsSystemBinary = !appIsBundle && isUnderSystemFolder(appPath);
}

PAApplication::~PAApplication()
{
    // If either timer still fires, its callback checks the guarded pointer and does nothing.
    invalidateTimer(timer());
    invalidateTimer(quietTimer());
}

// What a record without Rare reads: for example, hits 0 and a minimum to show of 9.
const PAApplication::Rare PAApplication::s_noRare;

PAApplication::Rare& PAApplication::m_rareForWriting()
{
    // Made on first write; nothing here frees it before the record goes.
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

std::atomic<quint64> PAApplication::s_identityGeneration{0};
// Pre-incremented, so the first record gets serial 1 and 0 is never handed out.
std::atomic<quint64> PAApplication::s_lastSerial{0};
// Null until setSignatureCheckQueue(); while null, m_getSignatureInfo() starts no check.
ConcurrentQueue* PAApplication::s_signatureCheckQueue = nullptr;

void PAApplication::setSignatureCheckQueue(ConcurrentQueue* queue)
{
    s_signatureCheckQueue = queue;
}

ConcurrentQueue* PAApplication::signatureCheckQueue()
{
    return s_signatureCheckQueue;
}

PAApplicationChanges& PAApplication::changes()
{
    // Never destroyed: a record may still change while statics are torn down.
    static auto* const changes = new PAApplicationChanges;
    return *changes;
}

void PAApplication::m_emitChanged()
{
    // The record's own signal goes first, then the shared one that carries the pointer.
    emit changed();
    emit changes().appChanged(this);
}

void PAApplication::setAppName(const QString& value)
{
    m_appName = value;
    // Bumped before the signals, so a handler that rebuilds an index on changed() already sees the
    // new generation.
    ++s_identityGeneration;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppBinaries(const QStringList& value)
{
    m_appBinaries = value;
    ++s_identityGeneration;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppIsBundle(bool value)
{
    m_appIsBundle = value;
    m_emitChanged();
}

void PAApplication::setAppImage(const QIcon& value)
{
    m_appImage = value;
    m_emitChanged();
}

void PAApplication::setAppIsBlocked(bool value)
{
    m_appIsBlocked = value;
    m_emitChanged();
}

// Stores the state only; the flags and colour that go with it are set by setRule().
void PAApplication::setAppIsBlockedOrAllowed(qint64 value)
{
    m_appIsBlockedOrAllowed = value;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppHits(qint64 value)
{
    // A value equal to the default makes no Rare: setAppHits(0) on a fresh record allocates
    // nothing, while setAppHits(5) does. Once Rare exists, every value is written.
    if (m_rare || value != s_noRare.hits)
        m_rareForWriting().hits = value;
    m_emitChanged();
}

void PAApplication::setAppHitsMinimumToShow(qint64 value)
{
    if (m_rare || value != s_noRare.hitsMinimumToShow)
        m_rareForWriting().hitsMinimumToShow = value;
    m_emitChanged();
}

void PAApplication::setAppPath(const QString& value)
{
    m_appPath = value;
    // The apps index looks apps up by path too.
    ++s_identityGeneration;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppCounterIsVisible(bool value)
{
    m_appCounterIsVisible = value;
    m_emitChanged();
}

void PAApplication::setAppRelatedBundleName(const QString& value)
{
    // An empty name makes no Rare, as with the other rare setters.
    if (m_rare || !value.isEmpty())
        m_rareForWriting().relatedBundleName = value;
    m_emitChanged();
}

void PAApplication::setAppSignatureInfo(const QString& value)
{
    m_appSignatureInfo = value;
    m_emitChanged();
}

void PAApplication::setAppIsSigned(bool value)
{
    m_appIsSigned = value;
    m_emitChanged();
}

void PAApplication::setAppHasValidSignature(bool value)
{
    m_appHasValidSignature = value;
    m_emitChanged();
}

void PAApplication::setAppIsSignedByApple(bool value)
{
    m_appIsSignedByApple = value;
    m_emitChanged();
}

void PAApplication::setAppLocalizedName(const QString& value)
{
    m_appLocalizedName = value;
    m_emitChanged();
}

void PAApplication::setAppLocalizedNameCentered(const QString& value)
{
    m_appLocalizedNameCentered = value;
    m_emitChanged();
}

void PAApplication::setAppIsPersistent(bool value)
{
    m_appIsPersistent = value;
    m_emitChanged();
}

void PAApplication::setTimer(TimerRef value)
{
    // A null timer on a record without Rare allocates nothing.
    if (m_rare || value)
        m_rareForWriting().timer = std::move(value);
    m_emitChanged();
}

void PAApplication::setQuietTimer(TimerRef value)
{
    if (m_rare || value)
        m_rareForWriting().quietTimer = std::move(value);
    m_emitChanged();
}

void PAApplication::setAppHasTimer(bool value)
{
    m_appHasTimer = value;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppLabelColor(const QColor& value)
{
    // Recolouring every app after a load would otherwise repaint all of them.
    if (m_appLabelColor == value && m_appLabelColor.isValid() == value.isValid())
        return;
    m_appLabelColor = value;
    m_emitChanged();
}

void PAApplication::setAppMatches(const QStringList& value)
{
    // The list is packed on its way to setPackedMatches(), so both setters bump the rule epoch.
    setPackedMatches(value);
}

void PAApplication::setPackedMatches(const PackedStrings& value)
{
    m_appMatches = value;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppMatchesBackup(const QStringList& value)
{
    // An empty backup makes no Rare.
    if (m_rare || !value.isEmpty())
        m_rareForWriting().matchesBackup = value;
    m_emitChanged();
}

void PAApplication::setAppIsYellow(bool value)
{
    m_appIsYellow = value;
    m_emitChanged();
}

void PAApplication::setAppIsQuietPass(bool value)
{
    m_appIsQuietPass = value;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppIsQuietBlock(bool value)
{
    m_appIsQuietBlock = value;
    PARuleEpoch::changed();
    m_emitChanged();
}

void PAApplication::setAppGreenShadow(bool value)
{
    m_appGreenShadow = value;
    m_emitChanged();
}

void PAApplication::setAppRedShadow(bool value)
{
    m_appRedShadow = value;
    m_emitChanged();
}

void PAApplication::setAppExists(bool value)
{
    m_appExists = value;
    m_emitChanged();
}

void PAApplication::setAppIsSystemBinary(bool value)
{
    m_appIsSystemBinary = value;
    m_emitChanged();
}

void PAApplication::setAppNameHighlight(TextRange value)
{
    // Every empty range becomes {0, 0}: {5, 0} then equals the default, so it neither allocates
    // nor emits.
    if (value.isEmpty())
        value = {};
    if (value == appNameHighlight())
        return;
    m_rareForWriting().nameHighlight = value;
    m_emitChanged();
}

void PAApplication::setIcon()
{
    // Goes through setAppImage(), so a new icon emits changed().
    setAppImage(m_appExists ? Workspace::iconForApplication(m_appPath)
                            : Resources::image(QStringLiteral("unknownapp")));
}

void PAApplication::getSignatureInfo()
{
    // Looks at the disk again, unlike the constructor, which may pass along what a load found.
    m_getSignatureInfo(!m_appPath.isEmpty() && QFileInfo::exists(m_appPath));
}

void PAApplication::m_getSignatureInfo(bool pathExists)
{
    // With checks off or the path missing, the record counts as signed and valid without running
    // the tool.
    if (!verifySignatures || !pathExists) {
        setAppIsSigned(true);
        setAppHasValidSignature(true);
        setAppIsSignedByApple(false);
        return;
    }
    // Until results arrive, the record shows as signed and valid, with no signer text and no Apple
    // flag; this also clears an earlier check's Apple flag.
    setAppSignatureInfo(QString());
    setAppIsSignedByApple(false);
    setAppHasValidSignature(true);
    setAppIsSigned(true);
    // With no pool, the values just set stay as they are.
    if (!s_signatureCheckQueue)
        return;

    // The worker steps see only copies: the record may be gone by the time
    // they finish, which the guarded pointer tells the main-thread steps.
    const QPointer<PAApplication> self(this);
    const QString path = m_appPath;
    const QString kind = m_appIsBundle ? QStringLiteral("App") : QStringLiteral("Binary");
    // The signing tool is asked directly, never through a shell command line
    // built from the path: a path is whatever the user's disk holds, quotes
    // and "$(...)" included.
    s_signatureCheckQueue->async([self, path, kind] {
        // The verification output decides the next step: empty output counts as a valid signature.
        const QString verification = CodeSigning::shared().verify(path);
        MainQueue::async([self, path, kind, verification] {
            // Ends here if the record is gone or the tool reported it as unsigned.
            if (!self || !self->m_applySignatureVerification(kind, verification))
                return;
            // The pool is read again here: its owner may have gone meanwhile.
            if (!s_signatureCheckQueue)
                return;
            s_signatureCheckQueue->async([self, path, kind] {
                const std::optional<QString> authority =
                    firstAuthorityLine(CodeSigning::shared().describe(path));
                // No authority line: the signer text stays empty and the verification flags stand.
                if (!authority)
                    return;
                const QString signer = signerText(kind, *authority);
                MainQueue::async([self, signer] {
                    if (self)
                        self->m_applySigner(signer, false);
                });
                // For Apple's own signers, a further main-thread step sets the Apple text and the
                // flag.
                if (isAppleAuthority(*authority)) {
                    const QString apple = kind + QStringLiteral(" is signed by Apple");
                    MainQueue::async([self, apple] {
                        if (self)
                            self->m_applySigner(apple, true);
                    });
                }
            });
        });
    });
}

bool PAApplication::m_applySignatureVerification(const QString& kind, const QString& output)
{
    // "object is not signed" gives "App is not signed" (or "Binary ...") and leaves the validity
    // flag as it was. Any other non-empty output means signed but invalid.
    if (output.contains(QLatin1String("object is not signed"))) {
        setAppIsSigned(false);
        setAppSignatureInfo(kind + QStringLiteral(" is not signed"));
        return false;
    }
    setAppIsSigned(true);
    setAppHasValidSignature(output.isEmpty());
    return true;
}

void PAApplication::m_applySigner(const QString& signatureInfo, bool signedByApple)
{
    setAppSignatureInfo(signatureInfo);
    // The Apple flag is only ever raised here; m_getSignatureInfo() is what lowers it.
    if (signedByApple)
        setAppIsSignedByApple(true);
}

void PAApplication::setQuiet(const QString& mode, double time)
{
    // The two quiet flags are kept exclusive: setting one clears the other.
    if (mode == QLatin1String("pass")) {
        setAppIsQuietPass(true);
        setAppIsQuietBlock(false);
    } else if (mode == QLatin1String("block")) {
        setAppIsQuietBlock(true);
        setAppIsQuietPass(false);
    }
    // A new period replaces the running one: its timer would end the new
    // period early.
    invalidateTimer(quietTimer());
    const QPointer<PAApplication> self(this);
    // However it started, expiry clears both quiet flags through expireQuiet().
    setQuietTimer(Clock::shared().scheduledTimer(time, false, [self] {
        if (self)
            self->expireQuiet();
    }));
}

// Clears both flags before invalidating the timer, whichever mode was set.
void PAApplication::expireQuiet()
{
    setAppIsQuietBlock(false);
    setAppIsQuietPass(false);
    invalidateTimer(quietTimer());
}

void PAApplication::removePassedMatchesWithApp(PAApplication& app)
{
    // Keeps only the "#" matches: ["#a", "@b", "c"] becomes ["#a"].
    QStringList kept;
    for (const QString& match : app.appMatches())
        if (match.startsWith(QLatin1Char('#')))
            kept.append(match);
    app.setAppMatches(kept);
}

void PAApplication::removeBlockedMatchesWithApp(PAApplication& app)
{
    // Keeps only the "@" matches: ["#a", "@b", "c"] becomes ["@b"].
    QStringList kept;
    for (const QString& match : app.appMatches())
        if (match.startsWith(QLatin1Char('@')))
            kept.append(match);
    app.setAppMatches(kept);
}

void PAApplication::setRule(qint64 value)
{
    QColor color;
    // States 2 and 3 keep the matches. 0, 1 and any unknown value empty them and store the value
    // as given: 7 is stored as 7, counted as not blocked and shown in colour 0.
    switch (value) {
    case 4:
        // Asking leaves the matches, a quiet period and a temporary rule alone.
        setAppIsBlockedOrAllowed(4);
        setAppIsYellow(true);
        setAppIsBlocked(false);
        setAppLabelColor(labelColor4());
        setAppRedShadow(false);
        setAppGreenShadow(false);
        return;
    case 2:
        setAppIsBlockedOrAllowed(2);
        setAppIsBlocked(false);
        setAppIsYellow(false);
        setAppRedShadow(true);
        setAppGreenShadow(false);
        color = labelColor2();
        break;
    case 3:
        setAppIsBlockedOrAllowed(3);
        setAppIsBlocked(true);
        setAppIsYellow(false);
        setAppRedShadow(false);
        setAppGreenShadow(true);
        color = labelColor3();
        break;
    default:
        // Pass all and block all have no use for matches; an unknown state
        // is treated as pass all.
        setAppMatches({});
        setAppIsBlockedOrAllowed(value);
        setAppIsBlocked(value == 1);
        setAppIsYellow(false);
        setAppRedShadow(false);
        setAppGreenShadow(false);
        color = value == 1 ? labelColor1() : labelColor0();
        break;
    }
    // Every state but 4 ends any quiet period and temporary-rule timer. A caller that begins a
    // temporary rule must therefore start its timer and appHasTimer after this.
    setAppLabelColor(color);
    setAppIsQuietBlock(false);
    setAppIsQuietPass(false);
    invalidateTimer(quietTimer());
    invalidateTimer(timer());
    setAppHasTimer(false);
}

void PAApplication::beginTemporaryRule(qint64 value)
{
    // A rule set while no temporary one ran is the saved one, even when an
    // older saved rule is still kept aside.
    if (!savedRule() || !m_appHasTimer)
        m_rareForWriting().savedRule = SavedRule{m_appIsBlockedOrAllowed, m_appMatches.toList()};
    setRule(value);
}

void PAApplication::keepCurrentRule()
{
    // The epoch is bumped even when nothing was kept aside.
    if (m_rare)
        m_rare->savedRule.reset();
    PARuleEpoch::changed();
}

bool PAApplication::endTemporaryRule()
{
    if (!savedRule())
        return false;
    // Copied before reset(), which destroys the kept rule.
    const SavedRule saved = *m_rare->savedRule;
    m_rare->savedRule.reset();
    // setRule() also stops the timers and clears appHasTimer.
    setRule(saved.state);
    // After setRule(), which empties the matches of states 0 and 1.
    setAppMatches(saved.matches);
    return true;
}

void PAApplication::setAppTimer(double seconds)
{
    // Replaces a running timer. appHasTimer is left as it is for the caller to set.
    invalidateTimer(timer());
    const QPointer<PAApplication> self(this);
    setTimer(Clock::shared().scheduledTimer(seconds, false, [self] {
        if (self)
            self->expireApp();
    }));
}

void PAApplication::expireApp()
{
    // Posts only: the timer, the flags and the rule are left for the receiver to change.
    appNotificationCenter().post(
        QStringLiteral("expireApp"),
        QVariantMap{{QStringLiteral("appName"), m_appName},
                    {QStringLiteral("appSerial"), QVariant::fromValue(m_appSerial)}});
}

void PAApplication::stopAppTimer()
{
    invalidateTimer(timer());
    setAppHasTimer(false);
}

void PAApplication::updateLabelColor()
{
    // Uses the same colour choice as setRule(), without touching any flag; unknown states get
    // colour 0.
    switch (m_appIsBlockedOrAllowed) {
    case 1:
        setAppLabelColor(labelColor1());
        break;
    case 2:
        setAppLabelColor(labelColor2());
        break;
    case 3:
        setAppLabelColor(labelColor3());
        break;
    case 4:
        setAppLabelColor(labelColor4());
        break;
    default:
        setAppLabelColor(labelColor0());
        break;
    }
}

QString PAApplication::eseguiShellCommand(const QString& launchPath, const QStringList& argomenti)
{
    // Passes the program and its argument list to the shared runner and returns its result text.
    return CommandRunner::shared().run(launchPath, argomenti);
}

QString PAApplication::bundleNameOf(const QString& path)
{
    // The first component wins: "/A.app/Contents/B.app/x" gives "A.app", and an empty path gives
    // "".
    for (const QString& component : path.split(QLatin1Char('/')))
        if (component.endsWith(QLatin1String(".app")))
            return component;
    return {};
}

bool PAApplication::belongsTo(const QString& binary, const QString& processPath)
{
    QStringView own(binary);
    // "Mail.app/" and "Mail.app" own the same paths once the trailing slashes are removed.
    while (own.endsWith(QLatin1Char('/')))
        own.chop(1);
    // An empty or all-slash binary owns nothing; otherwise startsWith("") would match every
    // process.
    if (own.isEmpty())
        return false;
    // "/Applications/Mail.app" holds "/Applications/Mail.app/Contents/MacOS/Mail" ("/" follows the
    // prefix), but not "/Applications/Mail.app.x".
    return processPath.startsWith(own) &&
           (processPath.size() == own.size() || processPath.at(own.size()) == QLatin1Char('/'));
}

QString PAApplication::binaryPath(const QString& binary) const
{
    return binaryPathIn(m_appPath, binary);
}

QString PAApplication::binaryPathIn(const QString& appPath, const QString& binary)
{
    // An absolute binary is returned before the empty check. A relative one is joined to appPath's
    // folder: "/Applications/Mail.app" with "Mail.app/" gives "/Applications/Mail.app/".
    if (binary.startsWith(QLatin1Char('/')))
        return binary;
    const qsizetype slash = appPath.lastIndexOf(QLatin1Char('/'));
    if (binary.isEmpty() || slash < 0)
        return {};
    return appPath.left(slash + 1) + binary;
}

bool PAApplication::holdsProcess(const QString& processPath) const
{
    // The app path is tried first, then each binary resolved beside it.
    if (belongsTo(m_appPath, processPath))
        return true;
    return m_appBinaries.any(
        [&](QAnyStringView binary) { return belongsTo(binaryPath(binary.toString()), processPath); });
}

QString PAApplication::bundlePathOf(const QString& path)
{
    // "/Applications/Mail.app/Contents/MacOS/Mail" keeps "", "Applications" and "Mail.app", giving
    // "/Applications/Mail.app".
    const QStringList components = path.split(QLatin1Char('/'));
    QStringList kept;
    bool found = false;
    for (const QString& component : components) {
        kept.append(component);
        if (component.endsWith(QLatin1String(".app"))) {
            found = true;
            break;
        }
    }
    if (!found)
        return {};
    QString result = kept.join(QLatin1Char('/'));
    // "//a//Mail.app" becomes "/a/Mail.app"; the second pass catches the "//" left when a longer
    // run of slashes is collapsed.
    result.replace(QLatin1String("//"), QLatin1String("/"));
    result.replace(QLatin1String("//"), QLatin1String("/"));
    return result;
}

std::shared_ptr<PAApplication> PAApplication::generatePAApplication(qint64 rule, const QString& path)
{
    std::shared_ptr<PAApplication> app;
    // A path without "X.app/Contents/" becomes a single executable whose only binary is the path
    // itself.
    if (!path.contains(QLatin1String(".app/Contents/"))) {
        const QString name = path.section(QLatin1Char('/'), -1);
        app = std::make_shared<PAApplication>(name, QStringList{path}, false, false, path);
        app->setAppLocalizedName(name);
        app->setAppLocalizedNameCentered(name);
    } else {
        const QString name = bundleNameOf(path);
        const QString bundlePath = bundlePathOf(path);
        // The binary is the bundle's name with a slash, such as "Mail.app/", which binaryPathIn()
        // resolves beside the bundle path. No existence answer is passed, so the constructor
        // checks the disk and starts the signature check.
        app = std::make_shared<PAApplication>(name, QStringList{name + QLatin1Char('/')}, true, false,
                                              bundlePath);
        QString shown = name;
        if (shown.endsWith(QLatin1String(".app")))
            shown.chop(4);
        if (!bundlePath.isEmpty()) {
            // CFBundleDisplayName, when the bundle has one, replaces the name without ".app".
            if (const std::optional<QString> displayName =
                    Workspace::bundleInfoString(bundlePath, QStringLiteral("CFBundleDisplayName")))
                shown = *displayName;
        }
        app->setAppLocalizedName(shown);
        app->setAppLocalizedNameCentered(shown);
    }
    // Set last, so the flags and colour match the rule; states 0 and 1 also clear the matches.
    app->setRule(rule);
    return app;
}
