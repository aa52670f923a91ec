#include "daemonlink/PASavedRuleDecision.h"

#include "core/PAApplication.h"
#include "core/TLMatchIP.h"
#include "daemonlink/DaemonAnswer.h"
#include "daemonlink/PAAppsIndex.h"

QString PASavedRuleDecision::quietAnswer(const QString& request) const
{
    return DaemonAnswer::withMatch(request, false, !quietPass);
}

QString PASavedRuleDecision::quietMatch(const QString& address) const
{
    return (quietPass ? QLatin1Char('@') : QLatin1Char('#')) + address;
}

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

void PASavedRuleQuery::appendAnswers(qint64 state, const QString& appPath, const QStringList& binaries,
                                     const QStringList& matches, QStringList& answers) const
{
    const TLMatchIP matcher;
    for (const QString& binary : binaries) {
        if (!PAApplication::belongsTo(PAApplication::binaryPathIn(appPath, binary), m_path))
            continue;
        if (state >= 0 && state <= 3) {
            answers.append(DaemonAnswer::withState(m_request, state));
            continue;
        }
        if (state != 4)
            continue;
        for (const QString& match : matches) {
            if (match == m_passAddress)
                answers.append(DaemonAnswer::withMatch(m_request, false, false));
            if (match == m_blockAddress)
                answers.append(DaemonAnswer::withMatch(m_request, false, true));
            if (match == m_passPort)
                answers.append(DaemonAnswer::withMatch(m_request, true, false));
            if (match == m_blockPort)
                answers.append(DaemonAnswer::withMatch(m_request, true, true));
            if (!match.contains(QLatin1Char('/')))
                continue;
            QString network = match;
            network.remove(QLatin1Char('#'));
            network.remove(QLatin1Char('@'));
            const QString networkAnswer =
                DaemonAnswer::withMatch(m_request, false, !match.startsWith(QLatin1Char('@')));
            if (match.contains(QLatin1Char(':')) && matcher.matchIPV6(m_address, network))
                answers.append(networkAnswer);
            if (matcher.matchIP(m_address, network))
                answers.append(networkAnswer);
        }
    }
}

PASavedRuleDecision PASavedRuleDecision::decide(const QString& request, const QString& path, bool verified,
                                                const QString& address, const QString& port,
                                                const PAAppsIndex& apps)
{
    PASavedRuleDecision decision;
    if (!verified)
        return decision;
    const PASavedRuleQuery query(request, path, address, port);
    for (const int position : apps.appsNamedWithin(path)) {
        const PAApplication& app = *apps.apps()[static_cast<size_t>(position)];
        query.appendAnswers(app.appIsBlockedOrAllowed(), app.appPath(), app.appBinaries(), app.appMatches(),
                            decision.answers);
    }
    if (!decision.answers.isEmpty())
        return decision;

    const int position = apps.firstHolding(path);
    if (position >= 0) {
        const std::shared_ptr<PAApplication>& app = apps.apps()[static_cast<size_t>(position)];
        if (app->appIsQuietPass() || app->appIsQuietBlock()) {
            decision.quietApp = app;
            decision.quietPass = app->appIsQuietPass();
        }
    }
    return decision;
}
