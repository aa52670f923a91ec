#include "setup/ManualViewerProcess.h"

#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

// Time the viewer has to end after it was told to, at the agent's quit.
constexpr int kEndWaitMs = 1000;

} // namespace

ManualViewerProcess::ManualViewerProcess(QObject* parent)
    : QObject(parent)
    , m_lines(kLongestLine)
{
}

ManualViewerProcess::~ManualViewerProcess()
{
    m_end();
}

QString ManualViewerProcess::programPath()
{
    return QDir::cleanPath(Resources::resourcesPath() + QStringLiteral("/../MacOS/PalisorManual"));
}

qint64 ManualViewerProcess::processId() const
{
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

void ManualViewerProcess::applyTheme(int theme)
{
    m_send("theme " + QByteArray::number(theme));
}

void ManualViewerProcess::bringForward()
{
    m_send("front");
}

void ManualViewerProcess::floatAboveOrdinaryWindows()
{
    m_send("above");
}

void ManualViewerProcess::load(const QUrl& url)
{
    m_send("load " + (url.isEmpty() ? QByteArray() : url.toEncoded()));
}

void ManualViewerProcess::m_send(const QByteArray& line)
{
    if (!m_process) {
        // One viewer at a time: a command while one runs goes to it.
        auto* process = new QProcess(this);
        m_process = process;
        // The engine's own reports go where the agent's go.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(process, &QProcess::readyReadStandardOutput, this, &ManualViewerProcess::m_readAnswers);
        connect(process, &QProcess::finished, this, [this, process] {
            process->deleteLater();
            if (m_process == process) {
                m_process = nullptr;
                m_lines.clear();
                emit ended();
            }
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            qWarning().noquote() << "The manual's viewer could not start:" << process->errorString();
            process->deleteLater();
            if (m_process == process) {
                m_process = nullptr;
                emit ended();
            }
        });
        QStringList arguments{QString::number(QCoreApplication::applicationPid())};
        if (!m_bundledPage.isEmpty())
            arguments << m_bundledPage;
        process->start(programPath(), arguments);
    }
    // Written once the viewer has started; a viewer that could not start
    // (its failure may come within start()) takes nothing.
    if (m_process)
        m_process->write(line + '\n');
}

void ManualViewerProcess::m_readAnswers()
{
    QProcess* process = m_process;
    if (!process)
        return;
    char chunk[4096];
    for (;;) {
        const qint64 got = process->read(chunk, sizeof chunk);
        if (got <= 0)
            return;
        bool current = true;
        m_lines.feed(chunk, got, [&](const QByteArray& line) {
            m_answer(line);
            // An answer's receiver may have ended the viewer.
            current = process == m_process;
            return current;
        });
        if (!current)
            return;
    }
}

void ManualViewerProcess::m_answer(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() >= 2 && words[0] == "shown") {
        emit shown(words[1].toULongLong());
    } else if (words.size() >= 3 && words[0] == "loaded") {
        const qsizetype titleAt = words[0].size() + words[1].size() + words[2].size() + 3;
        emit pageLoaded(QUrl::fromEncoded(words[2]), words[1] == "1",
                        QString::fromUtf8(line.mid(qMin(titleAt, line.size()))));
    } else if (words.size() >= 2 && words[0] == "refused") {
        emit refused(QUrl::fromEncoded(words[1]));
    }
}

void ManualViewerProcess::m_end()
{
    QProcess* process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    disconnect(process, nullptr, this, nullptr);
    // The end of its commands ends the viewer; the signal ends one that does
    // not read them. The engine's helpers go with it.
    process->closeWriteChannel();
    process->terminate();
    if (!process->waitForFinished(kEndWaitMs)) {
        process->kill();
        process->waitForFinished(kEndWaitMs);
    }
    delete process;
}
