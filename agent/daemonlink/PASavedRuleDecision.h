#pragma once

#include "core/PackedStrings.h"

#include <QString>
#include <QStringList>

#include <memory>

class PAApplication;
class PAAppsIndex;

// One request as the saved rules look at it, and what one app's rule answers
// to it, from the app's fields alone (the app itself, or a copy of them).
class PASavedRuleQuery
{
public:
    PASavedRuleQuery(const QString& request, const QString& path, const QString& address,
                     const QString& port);

    // Appends what an app at `appPath` with this state, binaries and matches
    // answers: all it answers, once for each of its binaries that judges the
    // path.
    void appendAnswers(qint64 state, const QString& appPath, const PackedStrings& binaries,
                       const PackedStrings& matches, QStringList& answers) const;

private:
    const QString& m_request;
    const QString& m_path;
    const QString& m_address;
    const QString m_passAddress;
    const QString m_blockAddress;
    const QString m_passPort;
    const QString m_blockPort;
};

// What the saved rules say about one request, decided from the request and
// a snapshot of the managed apps alone: it sends nothing and changes nothing.
struct PASavedRuleDecision
{
    // Every answer that holds, in the order the daemon gets them. Each app
    // whose binary the path holds answers on its own, and each match of an
    // asking app that holds answers on its own: nothing stops early.
    QStringList answers;
    // When no rule answers but the app is in a quiet period: that app and
    // the side it passes or blocks on.
    std::shared_ptr<PAApplication> quietApp;
    bool quietPass = false;

    // Neither a rule nor a quiet period answers: the user is asked.
    bool asksUser() const { return answers.isEmpty() && !quietApp; }
    // The answer of the quiet period, and the match it remembers.
    QString quietAnswer(const QString& request) const;
    QString quietMatch(const QString& address) const;

    // `request` is the daemon's text as it came, `path` the executable the
    // rules are looked up by (an XPC service already replaced by its host).
    // A path that is not `verified` is only the name a process gave itself:
    // any process can claim a saved app's path, so only the user decides.
    static PASavedRuleDecision decide(const QString& request, const QString& path, bool verified,
                                      const QString& address, const QString& port, const PAAppsIndex& apps);
};
