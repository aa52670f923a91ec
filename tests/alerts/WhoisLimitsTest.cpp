#include "alerts/PANotifyLookups.h"
#include "core/PAWorkQueues.h"
#include "platform/CommandRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The real runner with a shell script in place of whois; `milliseconds`, when
// given, replaces the time the look-up allows.
class StandInWhois : public CommandRunner
{
public:
    StandInWhois(const QString& script, int milliseconds = -1)
        : m_script(script)
        , m_milliseconds(milliseconds)
    {
        CommandRunner::setShared(this);
    }
    ~StandInWhois() override { CommandRunner::setShared(nullptr); }

    QString runChecked(const QString& program, const QStringList& arguments, Limits limits) override
    {
        if (program != QLatin1String("/usr/bin/whois"))
            return QStringLiteral("ERROR");
        if (m_milliseconds >= 0)
            limits.milliseconds = m_milliseconds;
        return CommandRunner::runChecked(m_script, arguments, limits);
    }

private:
    const QString m_script;
    const int m_milliseconds;
};

class WhoisLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString script(const QByteArray& body)
    {
        const QString path = m_dir.filePath(QStringLiteral("whois"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // Standard output goes to `file` from now on (in a death test's child).
    static void captureStandardOutput(const QString& file)
    {
        const int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }

    // Whether the stand-in that wrote its pid is no longer running.
    bool standInIsGone() const
    {
        QFile pid(path("pid"));
        return pid.open(QIODevice::ReadOnly) && ::kill(pid.readAll().trimmed().toInt(), 0) != 0;
    }

    QTemporaryDir m_dir;
};

} // namespace

// A whois that never stops writing: the record written is the first bound's
// worth with its line feed, and the look-up ends (the stand-in with it).
TEST_F(WhoisLimitsTest, AnEndlessRecordIsCutAtTheBound)
{
    const QString whois = script("echo $$ >" + path("pid").toLocal8Bit() + "; exec tr '\\0' x </dev/zero");
    EXPECT_EXIT(
        {
            ::alarm(60);
            captureStandardOutput(path("out"));
            PAWorkQueues queues;
            StandInWhois standIn(whois);
            PANotifyLookups::clickWhois(queues, QStringLiteral("192.0.2.1"));
            if (!queues.lookUps().waitForDone(50000))
                std::_Exit(2);
            const qint64 written = QFileInfo(path("out")).size();
            if (written != PANotifyLookups::kLargestWhoisRecord + 1) {
                std::fprintf(stderr, "%lld bytes written\n", static_cast<long long>(written));
                std::_Exit(3);
            }
            std::_Exit(standInIsGone() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// A whois that never ends: past its time it is ended and "ERROR" is
// written; and the agent quitting while one runs does not wait for it.
TEST_F(WhoisLimitsTest, AWhoisThatNeverEndsHoldsNeitherTheLookUpNorTheQuit)
{
    const QString whois =
        script("echo $$ >" + path("pid").toLocal8Bit() + "; printf 'partial'; exec sleep 1000");
    EXPECT_EXIT(
        {
            // Far less than the time a whois is allowed.
            ::alarm(15);
            captureStandardOutput(path("out"));
            {
                PAWorkQueues queues;
                StandInWhois standIn(whois, 300);
                PANotifyLookups::clickWhois(queues, QStringLiteral("192.0.2.1"));
                if (!queues.lookUps().waitForDone(20000))
                    std::_Exit(2);
            }
            QFile out(path("out"));
            if (!out.open(QIODevice::ReadOnly) || out.readAll() != "ERROR\n")
                std::_Exit(3);
            QFile::remove(path("pid"));
            // Now with the time the agent allows, far longer than this test.
            auto queues = std::make_unique<PAWorkQueues>();
            StandInWhois standIn(whois);
            PANotifyLookups::clickWhois(*queues, QStringLiteral("192.0.2.1"));
            while (!QFileInfo::exists(path("pid")) || QFileInfo(path("pid")).size() == 0)
                ::usleep(10000);
            queues.reset();
            std::_Exit(standInIsGone() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}
