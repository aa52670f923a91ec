#include "setup/PAHelpController.h"

#include "app/MainInterface.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/widgets/Appearance.h"
#include "setup/PAUpdateController.h"
#include "setup/PAWebManual.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/widgets/AgentFixture.h"

#include <QAction>
#include <QDir>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class PAHelpControllerTest : public AgentFixture
{
protected:
    QWidget* window() { return m_interface->manualWindow(); }
    PAWebManual& manual() { return *m_interface->webManual(); }
    QTextBrowser* view() { return window()->findChild<QTextBrowser*>(QStringLiteral("manualWebView")); }

    // The help command, to the end of its page's load; whether it was shown.
    bool openManual()
    {
        QSignalSpy loaded(&manual(), &PAWebManual::pageLoaded);
        controller().manualItem->trigger();
        if (!processEventsUntil([&] { return loaded.count() == 1; }))
            return false;
        return loaded.first().at(1).toBool();
    }
};

TEST_F(PAHelpControllerTest, TheHelpItemShowsTheBundledManualAboveOtherWindows)
{
    ASSERT_NE(window(), nullptr);
    ASSERT_NE(view(), nullptr);
    EXPECT_FALSE(window()->isVisible()) << "hidden until the first help command";
    EXPECT_TRUE(manual().manualURL.isLocalFile()) << "the tests' build names no site";
    EXPECT_TRUE(manual().manualURL.path().endsWith(QLatin1String("/helper22.html")));

    ASSERT_TRUE(openManual());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Palisor Help")));

    // Closing keeps the window and its page; the next command loads it again.
    window()->close();
    view()->setPlainText(QStringLiteral("scribbled"));
    ASSERT_TRUE(openManual());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Palisor Help")));
}

TEST_F(PAHelpControllerTest, TheThemeIsAppliedAtEachOpening)
{
    const QColor dark = Appearance::darkPalette().color(QPalette::Window);
    currentTheme = 1;
    ASSERT_TRUE(openManual());
    EXPECT_EQ(window()->palette().color(QPalette::Window), dark);
    EXPECT_EQ(view()->palette().color(QPalette::Base), Appearance::darkPalette().color(QPalette::Base))
        << "the page follows its window";
    EXPECT_TRUE(view()->document()->defaultStyleSheet().contains(
        Appearance::darkPalette().color(QPalette::Link).name()))
        << "and so do its links";

    currentTheme = 0;
    ASSERT_TRUE(openManual());
    EXPECT_EQ(window()->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(window()->palette().color(QPalette::WindowText),
              Appearance::lightPalette().color(QPalette::WindowText))
        << "the dark look's light text does not stay on the white window";
    EXPECT_EQ(view()->palette().color(QPalette::Text), Appearance::lightPalette().color(QPalette::Text));
}

TEST_F(PAHelpControllerTest, TheMakersPageIsFetchedAndItsLinksFollowed)
{
    LoopbackHttpServer server;
    server.setResponse(LoopbackHttpServer::response(
        200, "<h1>Online manual</h1><p><a href=\"/helper22#rules\">rules</a> <a href=\"other\">more</a></p>",
        "text/html; charset=utf-8"));
    manual().manualURL = server.url(QStringLiteral("/helper22"));
    ASSERT_TRUE(openManual());
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Online manual")));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, "GET");
    EXPECT_EQ(server.requests().first().path, "/helper22");

    // A link within the page only scrolls; one to another page fetches it.
    QSignalSpy loaded(&manual(), &PAWebManual::pageLoaded);
    emit view()->anchorClicked(QUrl(QStringLiteral("/helper22#rules")));
    drainEvents();
    EXPECT_EQ(server.requests().size(), 1);
    server.setResponse(LoopbackHttpServer::response(200, "second page"));
    emit view()->anchorClicked(QUrl(QStringLiteral("other")));
    ASSERT_TRUE(processEventsUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(server.requests().last().path, "/other");
    EXPECT_EQ(view()->toPlainText(), "second page");

    // A page that cannot be had says so in the window; no alert is raised.
    server.setResponse(LoopbackHttpServer::response(404, "gone"));
    EXPECT_FALSE(openManual());
    EXPECT_TRUE(view()->toPlainText().startsWith(QLatin1String("The manual could not be loaded.")));
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

TEST_F(PAHelpControllerTest, TheUpdateItemAsksForAToldCheck)
{
    QSignalSpy started(m_interface->updateController(), &PAUpdateController::checkStarted);
    controller().checkUpdatesItem->trigger();
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(started.first().first().toBool()) << "a check the user asked for";
    EXPECT_TRUE(processEventsUntil([&] { return !m_alerts->shown().isEmpty(); }));
}

// Pictures of the manual window, light and dark, for a reviewer to look at.
TEST_F(PAHelpControllerTest, ScreenshotsOfTheManualWindow)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [theme, name] : {std::pair{0, "light"}, std::pair{1, "dark"}}) {
        currentTheme = theme;
        ASSERT_TRUE(openManual());
        EXPECT_TRUE(
            window()->grab().save(folder + QStringLiteral("/manual-window-%1.png").arg(QLatin1String(name))));
    }
}

} // namespace
