/*
 * Reads the "newAppListReceived" posts from a RecordingDistributedCenter. postsNamed filters them
 * by name, and waitFor pumps events until enough have arrived. last and lastFolders flatten the
 * newest post's AppList or ExclusionList into strings that a test can compare.
 */
#include "support/RuleSets.h"

#include "support/EventLoop.h"

namespace RuleSets {

QList<RecordingDistributedCenter::Post> postsNamed(const RecordingDistributedCenter& center,
                                                   const QString& name)
{
    QList<RecordingDistributedCenter::Post> result;
    for (const auto& post : center.posts())
        if (post.name == name)
            result.append(post);
    return result;
}

bool waitFor(const RecordingDistributedCenter& center, int count)
{
    // Re-filters the whole post list on each check, counting only rule-set posts.
    return processEventsUntil(
        [&] { return postsNamed(center, QStringLiteral("newAppListReceived")).size() >= count; });
}

QStringList last(const RecordingDistributedCenter& center)
{
    const auto sets = postsNamed(center, QStringLiteral("newAppListReceived"));
    if (sets.isEmpty())
        return {QStringLiteral("none sent")};
    QStringList apps;
    for (const QVariant& entry : sets.last().userInfo.value(QStringLiteral("AppList")).toList()) {
        const QVariantMap app = entry.toMap();
        // Binaries ["/a", "/b"], state 1 and matches ["x"] give "/a,/b 1 x".
        apps << app.value(QStringLiteral("appBinaries")).toStringList().join(',') + QLatin1Char(' ') +
                    QString::number(app.value(QStringLiteral("appIsBlockedOrAllowed")).toLongLong()) +
                    QLatin1Char(' ') + app.value(QStringLiteral("appMatches")).toStringList().join(',');
    }
    return apps;
}

QStringList lastFolders(const RecordingDistributedCenter& center)
{
    const auto sets = postsNamed(center, QStringLiteral("newAppListReceived"));
    if (sets.isEmpty())
        return {QStringLiteral("none sent")};
    QStringList folders;
    for (const QVariant& entry : sets.last().userInfo.value(QStringLiteral("ExclusionList")).toList()) {
        const QVariantMap folder = entry.toMap();
        // Path "/srv/data" with rule 2 gives "/srv/data:2".
        folders << folder.value(QStringLiteral("path")).toString() + QLatin1Char(':') +
                       QString::number(folder.value(QStringLiteral("rule")).toLongLong());
    }
    return folders;
}

} // namespace RuleSets
