/*
 * A CommandRunner for tests. Each call is recorded under m_mutex and then answered from the tables
 * filled by the answer* methods. Plain and checked runs look up the exact program and arguments.
 * Scripts try the exact command first, then predicates newest first. Administrator runs go to a
 * handler. Unanswered calls give "" for run and "ERROR" for the rest. Predicates and the handler
 * run with the lock released. ScopedCommandRunner swaps the shared runner for one scope.
 */
#include "support/ScriptedCommandRunner.h"

#include <QMutexLocker>

namespace {

template <typename Answer, typename Call>
void putAnswer(QList<Answer>& answers, const Call& call, const QString& output)
{
    // An equal call already registered has its output replaced rather than a duplicate appended,
    // so the lookup's first match is the latest answer.
    for (Answer& answer : answers) {
        if (answer.call == call) {
            answer.output = output;
            return;
        }
    }
    answers.append({call, output});
}

} // namespace

void ScriptedCommandRunner::answerRun(const QString& program, const QStringList& arguments,
                                      const QString& output)
{
    QMutexLocker lock(&m_mutex);
    putAnswer(m_runAnswers, RunCall{program, arguments}, output);
}

void ScriptedCommandRunner::answerCheckedRun(const QString& program, const QStringList& arguments,
                                             const QString& result)
{
    QMutexLocker lock(&m_mutex);
    putAnswer(m_checkedAnswers, RunCall{program, arguments}, result);
}

QList<ScriptedCommandRunner::RunCall> ScriptedCommandRunner::checkedRunCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_checkedRunCalls;
}

QString ScriptedCommandRunner::runChecked(const QString& program, const QStringList& arguments, Limits)
{
    QMutexLocker lock(&m_mutex);
    const RunCall call{program, arguments};
    // Recorded even when no answer is registered.
    m_checkedRunCalls.append(call);
    for (const RunAnswer& answer : m_checkedAnswers) {
        if (answer.call == call)
            return answer.output;
    }
    return QStringLiteral("ERROR");
}

void ScriptedCommandRunner::answerScript(const QString& command, const QString& result)
{
    QMutexLocker lock(&m_mutex);
    m_exactScripts.insert(command, result);
}

void ScriptedCommandRunner::answerScriptMatching(const QRegularExpression& pattern, const QString& result)
{
    // The pattern is captured by value, and the privilege flag plays no part in the match.
    answerScriptWhen([pattern](const QString& command, bool) { return pattern.match(command).hasMatch(); },
                     result);
}

void ScriptedCommandRunner::answerScriptWhen(ScriptPredicate predicate, const QString& result)
{
    QMutexLocker lock(&m_mutex);
    // Appended in order; doShellScript scans from the end, so later rules win.
    m_scriptRules.append({std::move(predicate), result});
}

QList<ScriptedCommandRunner::RunCall> ScriptedCommandRunner::runCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_runCalls;
}

QList<ScriptedCommandRunner::ScriptCall> ScriptedCommandRunner::scriptCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_scriptCalls;
}

QStringList ScriptedCommandRunner::scriptCommands() const
{
    QMutexLocker lock(&m_mutex);
    QStringList commands;
    for (const ScriptCall& call : m_scriptCalls)
        commands.append(call.command);
    return commands;
}

// Only the call logs are cleared; registered answers and the handler stay.
void ScriptedCommandRunner::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_runCalls.clear();
    m_scriptCalls.clear();
    m_administratorRunCalls.clear();
    m_checkedRunCalls.clear();
}

QString ScriptedCommandRunner::run(const QString& program, const QStringList& arguments)
{
    QMutexLocker lock(&m_mutex);
    const RunCall call{program, arguments};
    m_runCalls.append(call);
    for (const RunAnswer& answer : m_runAnswers) {
        if (answer.call == call)
            return answer.output;
    }
    return QString();
}

QString ScriptedCommandRunner::doShellScript(const QString& command, bool withAdministratorPrivileges)
{
    QMutexLocker lock(&m_mutex);
    m_scriptCalls.append({command, withAdministratorPrivileges});
    // The exact table is checked under the lock and, on a hit, answers before any predicate is
    // tried.
    if (const auto exact = m_exactScripts.constFind(command); exact != m_exactScripts.cend())
        return *exact;
    // Copied out so that a predicate may itself look at the runner.
    const QList<ScriptRule> rules = m_scriptRules;
    // QMutex is not recursive, so a predicate calling scriptCalls() with the lock still held would
    // deadlock.
    lock.unlock();
    // Newest rule first.
    for (auto rule = rules.crbegin(); rule != rules.crend(); ++rule) {
        if (rule->predicate(command, withAdministratorPrivileges))
            return rule->result;
    }
    return QStringLiteral("ERROR");
}

ScopedCommandRunner::ScopedCommandRunner(CommandRunner& runner)
    : m_previous(&CommandRunner::shared())
{
    CommandRunner::setShared(&runner);
}

ScopedCommandRunner::~ScopedCommandRunner()
{
    CommandRunner::setShared(m_previous);
}

void ScriptedCommandRunner::answerAdministratorRuns(AdministratorHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_administratorHandler = std::move(handler);
}

QList<ScriptedCommandRunner::RunCall> ScriptedCommandRunner::administratorRunCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_administratorRunCalls;
}

QString ScriptedCommandRunner::runAsAdministrator(const QString& program, const QStringList& arguments)
{
    AdministratorHandler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_administratorRunCalls.append(RunCall{program, arguments});
        // The handler is copied under the lock and called outside it, so it may call back into the
        // runner.
        handler = m_administratorHandler;
    }
    return handler ? handler(program, arguments) : QStringLiteral("ERROR");
}
