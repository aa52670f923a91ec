/*
 * Works out the answers saved rules give to one daemon request. PASavedRuleQuery builds the '@'-
 * and '#'-prefixed address and port once, then compares each app's binaries and matches against
 * them. decide() runs a query over every app whose name occurs in the path. Only if no rule
 * answers does it look for the app holding the path and check its quiet period.
 */
#include "daemonlink/PASavedRuleDecision.h"

#include "core/PAApplication.h"
#include "core/TLMatchIP.h"
#include "daemonlink/DaemonAnswer.h"
#include "daemonlink/PAAppsIndex.h"

#include <algorithm>

QString PASavedRuleDecision::quietAnswer(const QString& request) const
{
    return DaemonAnswer::withMatch(request, false, !quietPass);
}

QString PASavedRuleDecision::quietMatch(const QString& address) const
{
    // '@' marks a pass and '#' a block, the same prefixes appendAnswers compares matches with.
    return (quietPass ? QLatin1Char('@') : QLatin1Char('#')) + address;
}

// Request, path and address are kept by reference and must outlive the query. The prefixed strings
// are built once, so no match needs a new string to be compared.
PASavedRuleQuery::PASavedRuleQuery(const QString& request, const QString& path, const QString& address,
                                   const QString& port)
    : m_request(request)
    , m_path(path)
    , m_address(address)
    , m_passAddress(QLatin1Char('@') + address)
    , m_blockAddress(QLatin1Char('#') + address)
    , m_passPort(QLatin1Char('@') + port)
    , m_blockPort(QLatin1Char('#') + port)
{
}

void PASavedRuleQuery::appendAnswers(qint64 state, const QString& appPath, const PackedStrings& binaries,
                                     const PackedStrings& matches, QStringList& answers) const
{
    const TLMatchIP matcher;
    // Every callback returns false, so any() walks all binaries and matches rather than stopping
    // at a hit.
    binaries.any([&](QAnyStringView binary) {
        if (!PAApplication::belongsTo(PAApplication::binaryPathIn(appPath, binary.toString()), m_path))
            return false;
        // States 0 to 3 answer for the whole app. State 4 answers per match. Any other state adds
        // nothing.
        if (state >= 0 && state <= 3) {
            answers.append(DaemonAnswer::withState(m_request, state));
            return false;
        }
        if (state != 4)
            return false;
        matches.any([&](QAnyStringView match) {
            // With port "443", the match "#443" equals m_blockPort and gives withMatch(request,
            // true, true).
            if (QAnyStringView::equal(match, m_passAddress))
                answers.append(DaemonAnswer::withMatch(m_request, false, false));
            if (QAnyStringView::equal(match, m_blockAddress))
                answers.append(DaemonAnswer::withMatch(m_request, false, true));
            if (QAnyStringView::equal(match, m_passPort))
                answers.append(DaemonAnswer::withMatch(m_request, true, false));
            if (QAnyStringView::equal(match, m_blockPort))
                answers.append(DaemonAnswer::withMatch(m_request, true, true));
            const bool network = match.visit([](auto view) {
                return std::any_of(view.begin(), view.end(), [](auto c) { return c == u'/'; });
            });
            if (!network)
                return false;
            const QString text = match.toString();
            QString range = text;
            range.remove(QLatin1Char('#'));
            range.remove(QLatin1Char('@'));
            const QString networkAnswer =
                DaemonAnswer::withMatch(m_request, false, !text.startsWith(QLatin1Char('@')));
            // A range with ':' is tried as IPv6. Every range is tried with matchIP.
            if (text.contains(QLatin1Char(':')) && matcher.matchIPV6(m_address, range))
                answers.append(networkAnswer);
            if (matcher.matchIP(m_address, range))
                answers.append(networkAnswer);
            return false;
        });
        return false;
    });
}

PASavedRuleDecision PASavedRuleDecision::decide(const QString& request, const QString& path, bool verified,
                                                const QString& address, const QString& port,
                                                const PAAppsIndex& apps)
{
    PASavedRuleDecision decision;
    // An empty decision asks the user.
    if (!verified)
        return decision;
    const PASavedRuleQuery query(request, path, address, port);
    for (const int position : apps.appsNamedWithin(path)) {
        const PAApplication& app = *apps.app(position);
        query.appendAnswers(app.appIsBlockedOrAllowed(), app.appPath(), app.packedBinaries(),
                            app.packedMatches(), decision.answers);
    }
    // Any rule answer wins; the quiet period is consulted only when none holds.
    if (!decision.answers.isEmpty())
        return decision;

    // firstHolding() belongs to the main thread, so decide() does too.
    const int position = apps.firstHolding(path);
    if (position >= 0) {
        const std::shared_ptr<PAApplication>& app = apps.app(position);
        if (app->appIsQuietPass() || app->appIsQuietBlock()) {
            decision.quietApp = app;
            decision.quietPass = app->appIsQuietPass();
        }
    }
    return decision;
}
