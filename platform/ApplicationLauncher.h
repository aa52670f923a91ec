#pragma once

#include <QString>
#include <QVariantMap>

// Launches an application bundle.
class ApplicationLauncher
{
public:
    // The entry of a launch request's configuration whose list of strings
    // the launched program gets as its arguments.
    static inline const QString argumentsKey = QStringLiteral("arguments");

    virtual ~ApplicationLauncher() = default;

    // True only when the application's process has really started.
    // `options` and `configuration` are the launch request as the caller
    // words it; a launcher takes from them what it can honour.
    virtual bool launchApplication(const QString& bundlePath, quint32 options,
                                   const QVariantMap& configuration) = 0;
};

// Starts Contents/MacOS/<CFBundleExecutable> of the bundle as a detached
// process that outlives the caller. Every launch here is asynchronous, so the
// options are accepted and left aside; of the configuration only the
// arguments are taken. A bundle that is missing, has no executable or one
// that cannot be run fails at once.
class WorkspaceApplicationLauncher : public ApplicationLauncher
{
public:
    bool launchApplication(const QString& bundlePath, quint32 options,
                           const QVariantMap& configuration) override;
};
