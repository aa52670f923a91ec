#include "setup/PAHelpController.h"

#include "app/MainInterface.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/Resources.h"
#include "setup/ManualViewerProcess.h"
#include "setup/PAWebManual.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/WindowManager.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Starting the engine takes a few seconds, several under the sanitizers on a
// busy machine.
constexpr int kLoadWaitMs = 60000;

QByteArray page(const QByteArray& title, const QByteArray& body = "<p>Palisor manual</p>")
{
    return LoopbackHttpServer::response(
        200, "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>",
        "text/html; charset=utf-8");
}

bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class PAHelpControllerTest : public AgentFixture
{
};

// Without its viewer (a broken installation) the help command shows nothing
// and the agent carries on; a later command tries again.
TEST_F(PAHelpControllerTest, AMissingViewerLeavesTheAgentRunning)
{
    QTemporaryDir bundle;
    ASSERT_TRUE(QDir().mkpath(bundle.filePath(QStringLiteral("Contents/Resources"))));
    const QString resources = Resources::resourcesPath();
    Resources::setResourcesPath(bundle.filePath(QStringLiteral("Contents/Resources")));
    const auto restore = qScopeGuard([&] { Resources::setResourcesPath(resources); });
    ManualViewerProcess* viewer = m_interface->manualWindow();
    QSignalSpy ended(viewer, &ManualViewerProcess::ended);
    for (int i = 1; i <= 2; ++i) {
        controller().manualItem->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return ended.count() == i; }));
        EXPECT_EQ(viewer->processId(), 0);
    }
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

// The help command against the viewer program itself, on the X display: the
// engine needs one, and offscreen there is none to show its window.
class PAHelpControllerOnDisplay : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the web engine needs an X display";
        // The tests run as root in CI, where the engine's sandbox will not
        // start; a user's agent never turns it off.
        if (::geteuid() == 0)
            m_sandbox = std::make_unique<ScopedEnvironmentVariable>("QTWEBENGINE_DISABLE_SANDBOX", "1");
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            m_proxies.push_back(std::make_unique<ScopedEnvironmentVariable>(name, QByteArray()));
        QObject::connect(viewer(), &ManualViewerProcess::pageLoaded, viewer(),
                         [this](const QUrl& url, bool shown, const QString& title) {
                             m_loads.append({url, shown, title});
                         });
        QObject::connect(viewer(), &ManualViewerProcess::shown, viewer(),
                         [this](quint64 window) { m_window = window; });
        QObject::connect(viewer(), &ManualViewerProcess::refused, viewer(),
                         [this](const QUrl& url) { m_refused.append(url); });
    }

    struct Load
    {
        QUrl url;
        bool shown;
        QString title;
    };

    ManualViewerProcess* viewer() { return m_interface->manualWindow(); }
    PAWebManual& manual() { return *m_interface->webManual(); }

    // The help command, to the end of the load it starts.
    std::optional<Load> openManual()
    {
        const qsizetype before = m_loads.size();
        controller().manualItem->trigger();
        if (!processEventsUntil([&] { return m_loads.size() > before; }, kLoadWaitMs))
            return std::nullopt;
        return m_loads.last();
    }

    // The window as it is on the screen, with whatever covers it.
    QImage onScreen() { return QGuiApplication::primaryScreen()->grabWindow(WId(m_window)).toImage(); }

    // Waits for the middle of the window to show `colour`, as nearly as a
    // grab of the screen tells.
    bool showsColour(const QColor& colour)
    {
        return processEventsUntil(
            [&] {
                const QImage shot = onScreen();
                if (shot.isNull())
                    return false;
                const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
                return qAbs(middle.red() - colour.red()) + qAbs(middle.green() - colour.green()) +
                           qAbs(middle.blue() - colour.blue()) <
                       24;
            },
            kLoadWaitMs);
    }

    void saveScreenshot(const QString& name)
    {
        const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        onScreen().save(folder + QStringLiteral("/manual-%1.png").arg(name));
    }

    std::unique_ptr<ScopedEnvironmentVariable> m_sandbox;
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> m_proxies;
    QList<Load> m_loads;
    QList<QUrl> m_refused;
    quint64 m_window = 0;
};

int pageRequests(const LoopbackHttpServer& server, const QByteArray& path)
{
    int count = 0;
    for (const auto& request : server.requests())
        count += request.path == path;
    return count;
}

// The site's page shows in the window, in the theme of each opening; the
// second command goes to the same viewer, which loads the page again.
TEST_F(PAHelpControllerOnDisplay, ThePageShowsInTheThemeOfEachOpeningInOneViewer)
{
    LoopbackHttpServer site;
    site.setResponse(LoopbackHttpServer::response(404, "not here"));
    site.setResponseFor("/helper22", page("Online manual", "<h1>Palisor</h1>"));
    manual().manualURL = site.url(QStringLiteral("/helper22"));

    currentTheme = 1;
    const auto first = openManual();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->shown);
    EXPECT_EQ(first->title, "Online manual");
    EXPECT_EQ(first->url, manual().manualURL);
    const qint64 pid = viewer()->processId();
    ASSERT_TRUE(alive(pid));
    ASSERT_NE(m_window, 0u);
    // A page that names no colours of its own: light text on a dark page.
    const auto darkWithLightText = [&] {
        const QImage shot = onScreen();
        if (shot.isNull() || shot.pixelColor(shot.width() / 2, shot.height() / 2).lightness() > 64)
            return false;
        int light = 0;
        for (int y = 0; y < 60 && y < shot.height(); ++y)
            for (int x = 0; x < 200 && x < shot.width(); ++x)
                light += shot.pixelColor(x, y).lightness() > 200;
        return light > 50;
    };
    EXPECT_TRUE(processEventsUntil(darkWithLightText, kLoadWaitMs));
    saveScreenshot(QStringLiteral("dark"));

    currentTheme = 0;
    const auto second = openManual();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->shown);
    EXPECT_EQ(viewer()->processId(), pid) << "the running viewer, not a second one";
    EXPECT_EQ(pageRequests(site, "/helper22"), 2) << "loaded again";
    EXPECT_TRUE(showsColour(Qt::white)) << "the theme is applied at each opening";
    saveScreenshot(QStringLiteral("light"));
}

// A build that names no site shows the page bundled with the agent, the one
// file the viewer will show.
TEST_F(PAHelpControllerOnDisplay, TheBundledManualShowsWhenTheBuildNamesNoSite)
{
    ASSERT_TRUE(manual().manualURL.isLocalFile()) << "the tests' build names no site";
    const auto opened = openManual();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->shown);
    EXPECT_EQ(opened->url, manual().manualURL);
    EXPECT_EQ(opened->title, "Palisor Help");
    EXPECT_TRUE(m_refused.isEmpty());
}

// Above an ordinary window that comes later and takes the focus, under a
// window manager that keeps to the common hints.
TEST_F(PAHelpControllerOnDisplay, TheWindowStaysAboveAnOrdinaryWindow)
{
    const WindowManager manager;
    if (manager.outcome() == WindowManager::Outcome::Skip)
        GTEST_SKIP() << qPrintable(manager.reason());
    ASSERT_EQ(manager.outcome(), WindowManager::Outcome::Started) << qPrintable(manager.reason());
    LoopbackHttpServer site;
    site.setResponse(page("Green", "<style>html{background:#00c000}</style>"));
    manual().manualURL = site.url(QStringLiteral("/helper22"));
    const auto opened = openManual();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->shown);
    ASSERT_TRUE(showsColour(QColor(0x00, 0xc0, 0x00)));

    QWidget ordinary;
    ordinary.setWindowTitle(QStringLiteral("Ordinary"));
    QPalette red = ordinary.palette();
    red.setColor(QPalette::Window, QColor(0xc0, 0, 0));
    ordinary.setPalette(red);
    ordinary.setAutoFillBackground(true);
    ordinary.setGeometry(QGuiApplication::primaryScreen()->geometry());
    ordinary.show();
    ordinary.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ordinary));
    drainEvents();
    EXPECT_TRUE(showsColour(QColor(0x00, 0xc0, 0x00))) << "covered by the ordinary window";
    saveScreenshot(QStringLiteral("above"));
}

// The agent's quit ends the viewer, and with it the engine's own processes.
TEST_F(PAHelpControllerOnDisplay, TheAgentsQuitEndsTheViewer)
{
    LoopbackHttpServer site;
    site.setResponse(page("Online manual"));
    manual().manualURL = site.url(QStringLiteral("/helper22"));
    ASSERT_TRUE(openManual());
    const qint64 pid = viewer()->processId();
    ASSERT_TRUE(alive(pid));
    m_interface.reset();
    EXPECT_FALSE(alive(pid));
    // The fixture ends with an interface of its own.
    m_interface = std::make_unique<MainInterface>();
}

// Nothing but the web reaches the window: not a file the agent is told to
// show, nor one a page links or redirects to.
TEST_F(PAHelpControllerOnDisplay, NoFileIsShownByAddressLinkOrRedirect)
{
    QTemporaryDir folder;
    const QString secret = folder.filePath(QStringLiteral("secret.html"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>Secret</title></head><body>secret</body></html>");
    file.close();
    const QByteArray secretUrl = QUrl::fromLocalFile(secret).toEncoded();
    LoopbackHttpServer site;
    site.setResponse(LoopbackHttpServer::response(404, "not here"));
    // The page follows its link to the file itself, then goes on to a page
    // of the site: a file shown would have loaded before it.
    site.setResponseFor("/link",
                        page("Linking", "<a id=\"l\" href=\"" + secretUrl +
                                            "\">file</a><script>document.getElementById('l').click();"
                                            "setTimeout(function(){location='/after';}, 500);</script>"));
    site.setResponseFor("/after", page("After"));
    site.setResponseFor("/redirect", "HTTP/1.1 302 Found\r\nLocation: " + secretUrl +
                                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

    manual().manualURL = QUrl::fromEncoded(secretUrl);
    controller().manualItem->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !m_refused.isEmpty(); }, kLoadWaitMs));
    EXPECT_EQ(m_refused.first(), manual().manualURL);

    manual().manualURL = site.url(QStringLiteral("/link"));
    ASSERT_TRUE(openManual());
    ASSERT_TRUE(
        processEventsUntil([&] { return m_loads.last().title == QLatin1String("After"); }, kLoadWaitMs));

    manual().manualURL = site.url(QStringLiteral("/redirect"));
    const auto redirected = openManual();
    ASSERT_TRUE(redirected);
    EXPECT_FALSE(redirected->shown);
    for (const Load& load : m_loads) {
        EXPECT_NE(load.title, "Secret");
        EXPECT_NE(load.url.scheme(), "file");
    }
}

// The proxy of the environment carries the page, as it carries the update
// check: the site's name is one only the proxy knows.
TEST_F(PAHelpControllerOnDisplay, TheEnvironmentsProxyCarriesThePage)
{
    LoopbackHttpServer proxy;
    proxy.setResponse(page("Through the proxy"));
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.url(QString()).port());
    ScopedEnvironmentVariable http("http_proxy", address);
    manual().manualURL = QUrl(QStringLiteral("http://manual.invalid/helper22"));
    const auto opened = openManual();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->shown);
    EXPECT_EQ(opened->title, "Through the proxy");
    EXPECT_EQ(pageRequests(proxy, "http://manual.invalid/helper22"), 1);
}

} // namespace
