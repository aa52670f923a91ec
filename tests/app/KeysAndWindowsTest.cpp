#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "app/PALockedWindows.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/AlertPresenter.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/RadioMatrix.h"
#include "platform/widgets/SystemTray.h"
#include "setup/PACustomPresetsWindowController.h"
#include "setup/PAPreferencesController.h"
#include "setup/PAWizardController.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Theme
{
    const char* name;
    int setting;
};

void PrintTo(const Theme& theme, std::ostream* out)
{
    *out << theme.name;
}

bool looksDark(QWidget* window)
{
    const QImage picture = window->grab().toImage();
    // A corner of the window's own background, away from its controls.
    return QColor(picture.pixel(2, picture.height() - 3)).lightness() < 128;
}

// The keys and windows a user expects of the agent, on a real display in
// both themes.
class KeysAndWindowsOnDisplay : public AgentFixture, public ::testing::WithParamInterface<Theme>
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        if (HasFatalFailure())
            return;
        currentTheme = GetParam().setting;
        Appearance::applyTheme(currentTheme);
        m_interface->appDelegate()->applyTheme();
        m_folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/keys-and-windows");
        QDir().mkpath(m_folder);
    }

    void TearDown() override
    {
        SystemTray::setAvailability(nullptr);
        AlertPresenter::setShared(&m_alerts.presenter());
        wizardIsRunning = false;
        isLocked = false;
        AgentFixture::TearDown();
    }

    void shoot(QWidget* window, const QString& what)
    {
        drainEvents();
        EXPECT_TRUE(window->grab().save(
            m_folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(GetParam().name), what)));
    }

    static bool exposed(QWidget* window)
    {
        return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
    }

    // The message boxes on screen now, by their message.
    static QStringList shownMessages()
    {
        QStringList shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                shown << box->text();
        return shown;
    }

    QString m_folder;
};

} // namespace

// Started from the applications menu on a desktop without a tray, the agent
// shows its window, with the "Palisor" menu, at once: nothing is waited for.
TEST_P(KeysAndWindowsOnDisplay, WithoutATrayTheWindowShowsAtOnceInARunningSession)
{
    SystemTray::setAvailability([] { return false; });
    controller().setStartedAtLogin(false);
    controller().drawMenulet();
    QMainWindow* window = controller().window();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(window); })) << "no time passed on the clock";
    QMenuBar* bar = window->menuBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions().constFirst()->text(), QStringLiteral("Palisor"));
    shoot(window, QStringLiteral("without-tray-at-once"));
}

// "About Palisor" opens in the middle of the screen, as the other windows do.
TEST_P(KeysAndWindowsOnDisplay, AboutOpensCentred)
{
    controller().showAboutWindow();
    QWidget* about = controller().aboutWindow();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(about); }));
    const QRect screen = about->screen()->availableGeometry();
    const QPoint off = about->frameGeometry().center() - screen.center();
    EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
    shoot(about, QStringLiteral("about"));
}

// Return in the assistant presses the page's Next, and on the last page
// Start, wherever the focus is in the page, unless a button has it.
TEST_P(KeysAndWindowsOnDisplay, ReturnPressesTheAssistantsDefaultButton)
{
    PAWizardController& wizard = *m_interface->wizardController();
    enableNotifications = true;
    wizard.startWizard();
    ASSERT_TRUE(wizardIsRunning);
    QWidget* window = wizard.window;
    ASSERT_TRUE(processEventsUntil([&] { return exposed(window); }));
    shoot(window, QStringLiteral("assistant"));

    // What has the focus in a page: its first choice, or the page itself.
    const auto focusInPage = [&]() -> QWidget* {
        QWidget* page = wizard.wizardTabView()->currentWidget();
        for (QAbstractButton* choice : page->findChildren<QAbstractButton*>())
            if ((qobject_cast<QRadioButton*>(choice) || qobject_cast<QCheckBox*>(choice)) &&
                choice->isVisible())
                return choice;
        return page;
    };
    QList<int> pages{wizard.currentPage()};
    for (int step = 0; step < 12 && wizard.currentPage() != PAWizardController::PageStart; ++step) {
        QWidget* focus = focusInPage();
        focus->setFocus();
        QTest::keyClick(focus, step % 2 ? Qt::Key_Enter : Qt::Key_Return);
        drainEvents();
        ASSERT_NE(wizard.currentPage(), pages.last()) << "Return left page " << pages.last();
        pages << wizard.currentPage();
    }
    ASSERT_EQ(wizard.currentPage(), PAWizardController::PageStart) << "pages " << pages.size();

    // A focused button takes Return itself: Back goes back.
    QAbstractButton* back = wizard.backButton(PAWizardController::PageStart);
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(wizard.currentPage(), pages.at(pages.size() - 2));
    // Return with a modifier is not the plain key.
    QWidget* focus = focusInPage();
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(wizard.currentPage(), pages.at(pages.size() - 2));

    QTest::keyClick(focus, Qt::Key_Return);
    drainEvents();
    ASSERT_EQ(wizard.currentPage(), PAWizardController::PageStart);
    QTest::keyClick(focusInPage(), Qt::Key_Return);
    drainEvents();
    EXPECT_FALSE(wizardIsRunning) << "Start pressed";
}

// Another theme chosen in Preferences turns no window that is open, as the
// notice says: Preferences takes it at its next opening, the main window at
// the next start.
TEST_P(KeysAndWindowsOnDisplay, AnotherThemeWaitsForEachWindowsNextOpening)
{
    QMainWindow* main = controller().window();
    main->resize(1000, 560);
    main->show();
    PAPreferencesController& preferences = *m_interface->preferencesController();
    preferences.openPreferences();
    m_interface->customPresetsController()->showWin();
    processEventsUntil([&] { return !m_interface->customPresetsController()->isListing(); });
    QWidget* presets = m_interface->customPresetsController()->window;
    QWidget* const windows[] = {main, preferences.prefsWindow.data(), presets};
    const bool wasDark = GetParam().setting == 1;
    for (QWidget* window : windows) {
        ASSERT_TRUE(processEventsUntil([&] { return exposed(window); })) << qPrintable(window->objectName());
        ASSERT_EQ(looksDark(window), wasDark) << qPrintable(window->objectName());
    }

    userDefaults().setBool(true, QStringLiteral("DoNotDisplayWarningWhenChangingTheme"));
    preferences.themeMatrix->button(wasDark ? 0 : 1)->click();
    drainEvents();
    for (QWidget* window : windows)
        EXPECT_EQ(looksDark(window), wasDark) << qPrintable(window->objectName());

    preferences.prefsWindow->close();
    preferences.openPreferences();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(preferences.prefsWindow); }));
    EXPECT_EQ(looksDark(preferences.prefsWindow), !wasDark);
    EXPECT_EQ(looksDark(main), wasDark);
    shoot(preferences.prefsWindow, QStringLiteral("theme-chosen-preferences"));
    shoot(main, QStringLiteral("theme-chosen-main"));
}

// The locked main window says why nothing in it answers, and where
// "Unlock..." is; unlocked, the words go.
TEST_P(KeysAndWindowsOnDisplay, TheLockedMainWindowSaysHowToUnlock)
{
    SystemTray::setAvailability([] { return false; });
    controller().drawMenulet();
    QMainWindow* window = controller().window();
    window->resize(1000, 560);
    window->show();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(window); }));
    auto* notice = window->findChild<QToolBar*>(QStringLiteral("lockedNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible()) << "not while unlocked";

    isLocked = true;
    drainEvents();
    auto* words = notice->findChild<QLabel*>(QStringLiteral("lockedNoticeText"));
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(words->isEnabled()) << "it reads while the content does not";
    EXPECT_FALSE(window->centralWidget()->isEnabled());
    EXPECT_EQ(words->text(), PALockedWindows::lockedNotice(false));
    EXPECT_TRUE(words->text().contains(QStringLiteral("\"Unlock...\" in the Palisor menu")));
    EXPECT_LE(words->sizeHint().width(), notice->width()) << "the whole sentence shows";
    shoot(window, QStringLiteral("locked"));
    window->resize(window->minimumSizeHint().width(), 400);
    drainEvents();
    EXPECT_LE(words->sizeHint().width(), notice->width()) << "in the narrowest window too";
    shoot(window, QStringLiteral("locked-narrow"));

    // Hidden and shown again, as a minimised window is restored.
    window->hide();
    window->show();
    drainEvents();
    EXPECT_TRUE(notice->isVisible());
    isLocked = false;
    drainEvents();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(PALockedWindows::lockedNotice(true).contains(QStringLiteral("status menu")));
}

// Both shared sockets taken at start: the two alerts do not open on top of
// each other; the second opens once the first is answered.
TEST_P(KeysAndWindowsOnDisplay, TwoSocketAlertsOpenOneAfterTheOther)
{
    AlertPresenter::setShared(nullptr);
    AppDelegate& delegate = *m_interface->appDelegate();
    const QString reports = QStringLiteral("Palisor cannot receive the connection reports");
    const QString requests = QStringLiteral("Palisor cannot receive the firewall's requests");
    delegate.tellSocketUnavailable(AppDelegate::SharedSocket::Reports, QStringLiteral("in use"));
    delegate.tellSocketUnavailable(AppDelegate::SharedSocket::Requests, QStringLiteral("in use"));
    ASSERT_TRUE(processEventsUntil([] { return !shownMessages().isEmpty(); }));
    drainEvents();
    EXPECT_EQ(shownMessages(), QStringList{reports});
    EXPECT_FALSE(delegate.hasTerminated());

    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            shoot(box, QStringLiteral("socket-alert"));
            box->buttons().first()->click();
        }
    ASSERT_TRUE(processEventsUntil([&] { return shownMessages() == QStringList{requests}; }))
        << shownMessages().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(delegate.hasTerminated()) << "not before the second is answered";
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            box->buttons().first()->click();
    EXPECT_TRUE(processEventsUntil([&] { return delegate.hasTerminated(); }));
    EXPECT_EQ(delegate.exitStatus(), 1);
}

INSTANTIATE_TEST_SUITE_P(Themes, KeysAndWindowsOnDisplay,
                         ::testing::Values(Theme{"light", 0}, Theme{"dark", 1}),
                         [](const ::testing::TestParamInfo<Theme>& info) {
                             return std::string(info.param.name);
                         });
