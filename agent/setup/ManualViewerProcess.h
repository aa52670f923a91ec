#pragma once

#include "platform/BoundedLines.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QProcess;

// The manual window, shown by a viewer program of its own (PalisorManual,
// next to the agent in its bundle) that hosts the web engine: the agent links
// none of it, and no page laid out there holds the agent's thread or memory.
// The first command starts the viewer; later ones go to the same one while
// it runs. It ends when its window closes, and with the agent.
class ManualViewerProcess : public QObject
{
    Q_OBJECT

public:
    // A line from the viewer longer than this is no answer of its own.
    static constexpr qsizetype kLongestLine = 16 * 1024;

    explicit ManualViewerProcess(QObject* parent = nullptr);
    ~ManualViewerProcess() override;

    // Where the viewer program is: beside the agent in its bundle.
    static QString programPath();

    // The bundled page: the only file the viewer will show.
    void setBundledPage(const QString& path) { m_bundledPage = path; }

    void applyTheme(int theme);
    void bringForward();
    void floatAboveOrdinaryWindows();
    void load(const QUrl& url);

    // The viewer's process id while it runs, else 0.
    qint64 processId() const;

signals:
    // The viewer has shown its window, whose native id is `window`.
    void shown(quint64 window);
    // A load has ended, shown or not, with the page's title.
    void pageLoaded(const QUrl& url, bool shown, const QString& title);
    // The viewer would not go to `url`.
    void refused(const QUrl& url);
    void ended();

private:
    void m_send(const QByteArray& line);
    void m_readAnswers();
    void m_answer(const QByteArray& line);
    void m_end();

    QString m_bundledPage;
    QPointer<QProcess> m_process;
    BoundedLines m_lines;
};
