#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class ConcurrentQueue;
class ManualDocument;
class QNetworkAccessManager;
class QNetworkReply;
class QTextBrowser;
class QWidget;

// The manual window's view: a text browser filled with the manual page,
// which it fetches itself, within a bound and never waiting on the main
// thread; what the page names comes only from the manual's own place (see
// ManualDocument). The window floats above ordinary windows.
class PAWebManual : public QObject
{
    Q_OBJECT

public:
    // Where the maker's site keeps the manual.
    static constexpr const char* kManualPath = "/helper22";

    // `pictures` decodes the pages' pictures off the main thread.
    explicit PAWebManual(ConcurrentQueue& pictures, QObject* parent = nullptr);
    ~PAWebManual() override;

    // Outlets, connected by MainInterface; both name the manual window's
    // parts.
    QPointer<QTextBrowser> manualWebView;
    QPointer<QWidget> manualWindow;
    // The manual page: the maker's, when the build names its site, else the
    // page among the agent's resources.
    QUrl manualURL;

    void viewDidLoad() {}
    // Brings the window forward above ordinary windows and loads the page
    // again, replacing what the view showed.
    void openManual();

    // The page the view shows or is loading.
    QUrl currentURL() const { return m_current; }

signals:
    // A load has ended, shown or not.
    void pageLoaded(const QUrl& url, bool shown);

private:
    void m_load(const QUrl& url);
    void m_followLink(const QUrl& link);
    // Shows the page that came, or why none did when `page` is none.
    void m_show(const std::optional<QByteArray>& page, const QString& type, const QString& error);
    QNetworkAccessManager* m_network();

    ConcurrentQueue& m_pictures;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    // The view whose links lead here.
    QPointer<QTextBrowser> m_linkedView;
    QPointer<ManualDocument> m_document;
    QUrl m_current;
    // Counts loads, so that only the last one shows.
    quint64 m_loads = 0;
};
