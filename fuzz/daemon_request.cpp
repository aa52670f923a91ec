// The daemon's request text as the agent's dispatcher reads it, and the
// saved-rule decision it then makes on a small model of managed apps.
// Input: the request text, then optionally a NUL and the process path the
// rules are looked up by (without it, a path one of the apps holds).

#include "FuzzCheck.h"
#include "core/PAApplication.h"
#include "daemonlink/DaemonRequest.h"
#include "daemonlink/PAAppsIndex.h"
#include "daemonlink/PASavedRuleDecision.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<PAApplication> app(const QString& name, const QStringList& binaries, bool bundle,
                                   const QString& path, qint64 state, const QStringList& matches)
{
    auto made = std::make_shared<PAApplication>(name, binaries, bundle, false, path, false);
    made->setAppIsBlockedOrAllowed(state);
    made->setAppMatches(matches);
    return made;
}

// Every rule state, bundles and single binaries, quiet periods, and matches
// of every kind the decision reads.
const PAAppsIndex& model()
{
    static const PAAppsIndex index = [] {
        std::vector<std::shared_ptr<PAApplication>> apps{
            app("curl", {"/usr/bin/curl"}, false, "/usr/bin/curl", 0, {}),
            app("wget", {"/usr/bin/wget"}, false, "/usr/bin/wget", 1, {"@10.0.0.1"}),
            app("Mail.app", {"Mail.app/"}, true, "/Applications/Mail.app", 2, {"#443", "#10.1.0.0/16"}),
            app("bin", {"/usr/bin/curl"}, false, "/usr/bin/curl", 3, {"@fd00::/8"}),
            app("demo-px", {"/usr/local/bin/demo-px"}, false, "/usr/local/bin/demo-px", 4,
                {"@10.1.2.3", "#443", "@53", "#10.2.0.0/16", "@fd00::/8", "#::1/128", "@_range1:1024",
                 "#0.0.0.0/0", "@1.2.3.4/33", "#/", "@::/"}),
            app("", {""}, false, "", 4, {"@"}),
            app("quiet", {"quiet"}, false, "/opt/q/quiet", 4, {}),
            app("big", {"/opt/big"}, false, "/opt/big", 9223372036854775807LL, {"@10.1.2.3"}),
            app("neg", {"/opt/neg"}, false, "/opt/neg", -1, {}),
        };
        apps[6]->setAppIsQuietPass(true);
        return PAAppsIndex(apps);
    }();
    return index;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const std::optional<DaemonRequest> request = DaemonRequest::parse(text);
    if (!request)
        return 0;
    FUZZ_CHECK(request->fields.size() == 7);
    FUZZ_CHECK(!request->stripped.contains(QLatin1Char('\n')));
    FUZZ_CHECK(request->fields.at(3).toULongLong() == request->pid);

    const QString path =
        nul < 0 ? QStringLiteral("/usr/local/bin/demo-px") : QString::fromUtf8(bytes.mid(nul + 1));
    const QString& address = request->fields.at(1);
    const QString& port = request->fields.at(2);
    const PASavedRuleDecision unverified =
        PASavedRuleDecision::decide(text, path, false, address, port, model());
    FUZZ_CHECK(unverified.asksUser());
    const PASavedRuleDecision decision =
        PASavedRuleDecision::decide(text, path, true, address, port, model());
    for (const QString& answer : decision.answers)
        FUZZ_CHECK(answer.startsWith(text + QLatin1Char(' ')));
    // The index's name pre-filter never loses an app whose rule judges the
    // path, nor lets one in whose rule does not.
    bool judged = false;
    bool decidedByState = false;
    for (const auto& each : model().apps()) {
        for (const QString& binary : each->appBinaries()) {
            if (!PAApplication::belongsTo(each->binaryPath(binary), path))
                continue;
            judged = true;
            decidedByState =
                decidedByState || (each->appIsBlockedOrAllowed() >= 0 && each->appIsBlockedOrAllowed() <= 3);
        }
    }
    FUZZ_CHECK(judged || decision.answers.isEmpty());
    FUZZ_CHECK(!decidedByState || !decision.answers.isEmpty());
    if (decision.quietApp) {
        FUZZ_CHECK(decision.answers.isEmpty());
        FUZZ_CHECK(decision.quietApp->holdsProcess(path));
        FUZZ_CHECK(!decision.quietAnswer(text).isEmpty());
        FUZZ_CHECK(decision.quietMatch(address).endsWith(address));
    }
    return 0;
}
