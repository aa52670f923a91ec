#include "ManualViewer.h"

#include "platform/widgets/Appearance.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>

namespace {

// A page's title as the agent reads it: one line, and short.
QByteArray oneLine(QString text)
{
    text.truncate(512);
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.toUtf8();
}

} // namespace

// Refuses what the page asks of the network beyond the web: a main page or
// a frame only from the web or the bundled page, and nothing of this
// machine's files for anything a page names.
class SchemeGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    SchemeGuard(const QUrl& bundledPage, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_bundledPage(bundledPage)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (ManualViewer::mayShow(url, m_bundledPage))
            return;
        const auto type = info.resourceType();
        const bool page = type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                          type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ||
                          type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame ||
                          type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame;
        const QString scheme = url.scheme();
        if (page || scheme == QLatin1String("file") || scheme == QLatin1String("qrc")) {
            info.block(true);
            emit refused(url);
        }
    }

signals:
    void refused(const QUrl& url);

private:
    const QUrl m_bundledPage;
};

// Every navigation, a link's, a script's or a redirect's, goes where
// mayShow() allows; a page that asks for a window of its own gets none.
class ManualPage : public QWebEnginePage
{
    Q_OBJECT

public:
    ManualPage(const QUrl& bundledPage, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_bundledPage(bundledPage)
    {
    }

signals:
    void refused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (ManualViewer::mayShow(url, m_bundledPage))
            return true;
        emit refused(url);
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    // What a page's scripts write to their console would otherwise go to
    // the standard error the viewer shares with the agent, its log, as much
    // as the page likes.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

private:
    const QUrl m_bundledPage;
};

ManualViewer::ManualViewer(const QUrl& bundledPage, QObject* parent)
    : QObject(parent)
    , m_bundledPage(bundledPage)
    , m_window(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    m_window->setObjectName(QStringLiteral("manualWindow"));
    m_window->setWindowTitle(QStringLiteral("Palisor Help"));
    m_window->resize(760, 600);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The manual keeps nothing on the disk between openings.
    auto* profile = new QWebEngineProfile(this);
    m_guard = new SchemeGuard(m_bundledPage, this);
    profile->setUrlRequestInterceptor(m_guard);
    m_page = new ManualPage(m_bundledPage, profile, this);
    m_view = new QWebEngineView(m_window.get());
    m_view->setObjectName(QStringLiteral("manualWebView"));
    m_view->setPage(m_page);
    layout->addWidget(m_view);
    connect(m_guard, &SchemeGuard::refused, this, &ManualViewer::m_refused);
    connect(m_page, &ManualPage::refused, this, &ManualViewer::m_refused);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        emit said("loaded " + QByteArray(ok ? "1 " : "0 ") + m_page->url().toEncoded() + ' ' +
                  oneLine(m_page->title()));
    });
}

ManualViewer::~ManualViewer()
{
    // The view goes before the page, and the page before its profile.
    m_window.reset();
    delete m_page;
}

bool ManualViewer::mayShow(const QUrl& url, const QUrl& bundledPage)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    if (bundledPage.isEmpty() || !url.isLocalFile())
        return false;
    QUrl page = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    return page == bundledPage.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

void ManualViewer::m_darkPages(bool dark)
{
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QWebEngineScript& script : scripts.find(QStringLiteral("darkPages")))
        scripts.remove(script);
    if (!dark)
        return;
    QWebEngineScript script;
    script.setName(QStringLiteral("darkPages"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    // The page's own colour scheme stands; one that names none gets the
    // engine's dark colours.
    script.setSourceCode(
        QStringLiteral("(function () {"
                       "  function dark() {"
                       "    var root = document.documentElement;"
                       "    if (root && !root.style.colorScheme) root.style.colorScheme = 'dark';"
                       "  }"
                       "  dark();"
                       "  document.addEventListener('readystatechange', dark);"
                       "})();"));
    scripts.insert(script);
}

void ManualViewer::m_refused(const QUrl& url)
{
    emit said("refused " + url.toEncoded());
}

void ManualViewer::command(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = space < 0 ? line : line.left(space);
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
    if (verb == "theme") {
        bool ok = false;
        const int theme = argument.toInt(&ok);
        if (!ok)
            return;
        const std::optional<bool> dark = Appearance::themeIsDark(theme);
        Appearance::applyTheme(m_window.get(), theme);
        // A page that names no background of its own shows the window's, and
        // in the dark look the engine's light text for it.
        m_page->setBackgroundColor(m_window->palette().color(QPalette::Window));
        if (dark)
            m_darkPages(*dark);
    } else if (verb == "front") {
        m_wantFront = true;
    } else if (verb == "above") {
        m_wantAbove = true;
    } else if (verb == "load") {
        const QUrl url = QUrl::fromEncoded(argument, QUrl::StrictMode);
        if (argument.isEmpty()) {
            m_view->setHtml(QStringLiteral("<p>The manual is not installed.</p>"));
        } else if (!mayShow(url, m_bundledPage)) {
            m_refused(url);
        } else {
            m_view->load(url);
        }
    } else {
        return;
    }
    if (!m_pendingScheduled) {
        m_pendingScheduled = true;
        QTimer::singleShot(0, this, &ManualViewer::m_applyPending);
    }
}

void ManualViewer::m_applyPending()
{
    m_pendingScheduled = false;
    if (m_wantAbove && !m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_wantAbove = false;
    if (!m_wantFront)
        return;
    m_wantFront = false;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    emit said("shown " + QByteArray::number(quint64(m_window->winId())));
}

#include "ManualViewer.moc"
