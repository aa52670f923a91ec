#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <memory>

class QWebEngineView;
class QWidget;
class ManualPage;
class SchemeGuard;

// The manual window of the viewer program: a web view the agent drives with
// one command a line (see command()), and that tells the agent of each load
// with one line of its own (said()).
//
// Commands:
//   theme <n>    the agent's theme setting, applied to the window
//   front        the window shown, raised and made active
//   above        the window kept above ordinary windows
//   load <url>   the page loaded, replacing what the view showed
class ManualViewer : public QObject
{
    Q_OBJECT

public:
    // `bundledPage`: the page bundled with the agent, the only file the
    // viewer shows; empty when there is none.
    explicit ManualViewer(const QUrl& bundledPage, QObject* parent = nullptr);
    ~ManualViewer() override;

    // Only web pages are shown, and the bundled page.
    static bool mayShow(const QUrl& url, const QUrl& bundledPage);

    void command(const QByteArray& line);

    QWidget* window() const { return m_window.get(); }

signals:
    // A line for the agent, without its end of line:
    //   shown <window id>
    //   loaded <1 shown, 0 not> <url> <title>
    //   refused <url>
    void said(const QByteArray& line);

private:
    void m_applyPending();
    void m_refused(const QUrl& url);
    void m_darkPages(bool dark);

    const QUrl m_bundledPage;
    std::unique_ptr<QWidget> m_window;
    QWebEngineView* m_view = nullptr;
    ManualPage* m_page = nullptr;
    SchemeGuard* m_guard = nullptr;
    // What the commands read so far asked for, applied once they are all
    // read: a flag set after the window shows would hide and show it again.
    bool m_wantFront = false;
    bool m_wantAbove = false;
    bool m_pendingScheduled = false;
};
