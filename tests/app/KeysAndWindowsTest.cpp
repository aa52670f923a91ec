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
#include "support/widgets/WindowManager.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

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

namespace {

// How a held key reaches a window: told as repeats, as presses that no
// release follows, or as the display's own repeat, a release and a press at
// one instant that the toolkit did not see together.
enum class Hold { Tapped, ToldAsRepeats, PressesWithoutReleases, ReleaseAndPressAtOneInstant };

// Keys as the display delivers them: to the window, which hands them to the
// control in focus, stamped with the display's clock (a human's pace apart).
class DisplayKeys
{
public:
    explicit DisplayKeys(QWidget* window)
        : m_window(window)
    {
    }

    void send(QEvent::Type type, Qt::Key key, bool autoRepeat = false,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r") : QString();
        QKeyEvent event(type, key, modifiers, text, autoRepeat);
        event.setTimestamp(m_now);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::sendEvent(m_window->windowHandle(), &event);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        m_now += 150;
        send(QEvent::KeyPress, key, false, modifiers);
        drainEvents();
        m_now += 80;
        send(QEvent::KeyRelease, key, false, modifiers);
        drainEvents();
    }

    // `key` held down for `repeats` of the display's repeats, then let go.
    void hold(Qt::Key key, Hold how, int repeats = 30)
    {
        m_now += 150;
        send(QEvent::KeyPress, key);
        drainEvents();
        for (int i = 0; i < repeats && how != Hold::Tapped; ++i) {
            m_now += 40;
            if (how == Hold::ToldAsRepeats) {
                send(QEvent::KeyRelease, key, true);
                send(QEvent::KeyPress, key, true);
            } else if (how == Hold::ReleaseAndPressAtOneInstant) {
                send(QEvent::KeyRelease, key);
                drainEvents();
                send(QEvent::KeyPress, key);
            } else {
                send(QEvent::KeyPress, key);
            }
            drainEvents();
        }
        m_now += 80;
        send(QEvent::KeyRelease, key);
        drainEvents();
    }

private:
    QWidget* m_window;
    ulong m_now = 100000;
};

} // namespace

// The assistant by keyboard alone, from the focus it leaves: after every page
// change the focus is on the page's first choice or on its default button,
// never an action button or Back, so Return walks from the first page to
// Start, also after a click of Next with the mouse, and changes nothing it was
// not asked to. A key held down, however its repeat comes, presses once.
TEST_P(KeysAndWindowsOnDisplay, ReturnPressesTheAssistantsDefaultButton)
{
    PAWizardController& wizard = *m_interface->wizardController();
    const auto showsFocus = [&](const QList<int>& pages) {
        QWidget* focus = QApplication::focusWidget();
        QWidget* page = wizard.wizardTabView()->currentWidget();
        const bool inPage = focus && page->isAncestorOf(focus);
        auto* button = qobject_cast<QPushButton*>(focus);
        const bool choiceOrDefault = button ? button->isDefault()
                                            : qobject_cast<QRadioButton*>(focus) ||
                                                  qobject_cast<QCheckBox*>(focus) ||
                                                  qobject_cast<QAbstractItemView*>(focus);
        return inPage && choiceOrDefault
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure()
                         << "page " << pages.last() << ": the focus is on "
                         << (focus ? focus->objectName().toStdString() : std::string("nothing"));
    };
    const struct
    {
        const char* name;
        Hold hold;
    } cases[] = {
        {"Return pressed", Hold::Tapped},
        {"Return held, told as repeats", Hold::ToldAsRepeats},
        {"Return held, presses without releases", Hold::PressesWithoutReleases},
        {"Return held, release and press at one instant", Hold::ReleaseAndPressAtOneInstant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enableNotifications = true;
        notificationsTimeOut = 20.0;
        passAppWhenNotificationExpires = false;
        // The folder a jail's panel would offer first.
        m_files->queueOpen(QDir::homePath());
        wizard.startWizard();
        ASSERT_TRUE(wizardIsRunning);
        QWidget* window = wizard.window;
        ASSERT_TRUE(processEventsUntil([&] { return exposed(window); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        DisplayKeys keys(window);

        // Each Return, held or not, moves one page on: interactive, asking
        // for every app, no jail, no log, the alerts as they are offered.
        const QList<int> path{PAWizardController::Page00, PAWizardController::Page01,
                              PAWizardController::Page02, PAWizardController::Page03,
                              PAWizardController::Page05, PAWizardController::PageStart};
        QList<int> pages{wizard.currentPage()};
        EXPECT_TRUE(showsFocus(pages));
        // Return with a modifier is not the plain key.
        keys.press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(wizard.currentPage(), PAWizardController::Page00);
        while (pages.size() < path.size()) {
            if (c.hold == Hold::Tapped && wizard.currentPage() == PAWizardController::Page05) {
                // A click of Next with the mouse leaves the focus where a key
                // goes on as well.
                QAbstractButton* next = wizard.nextButton(PAWizardController::Page05);
                QWindow* handle = window->windowHandle();
                const QPoint at = next->mapTo(window, next->rect().center());
                QTest::mouseClick(handle, Qt::LeftButton, {}, at);
                drainEvents();
            } else {
                keys.hold(Qt::Key_Return, c.hold);
            }
            pages << wizard.currentPage();
            EXPECT_TRUE(showsFocus(pages));
        }
        ASSERT_EQ(pages, path);
        if (c.hold == Hold::Tapped) {
            // Back by the keyboard is Shift+Tab to it, then Return.
            keys.press(Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(QApplication::focusWidget(), wizard.backButton(PAWizardController::PageStart));
            keys.press(Qt::Key_Return);
            ASSERT_EQ(wizard.currentPage(), PAWizardController::Page05);
            EXPECT_TRUE(showsFocus({PAWizardController::Page05}));
            keys.press(Qt::Key_Return);
            ASSERT_EQ(wizard.currentPage(), PAWizardController::PageStart);
        }
        shoot(window, QStringLiteral("assistant-ready"));
        keys.hold(Qt::Key_Return, c.hold);
        EXPECT_FALSE(wizardIsRunning) << "Start pressed";
        EXPECT_TRUE(m_files->titles().isEmpty()) << "a jail's panel opened";
        EXPECT_FALSE(managedFolderPaths().contains(QDir::homePath())) << "the home folder became a jail";
        EXPECT_EQ(notificationsTimeOut, 30.0) << "the time-out the assistant offered";
        EXPECT_TRUE(passAppWhenNotificationExpires);
        EXPECT_TRUE(enableNotifications);
        processEventsUntil([&] { return !window->isVisible(); });
    }
}

namespace {

// Counts the presses of a key that reach a window from the display.
class PressCounter : public QObject
{
public:
    PressCounter(QWindow* window, Qt::Key key)
        : m_key(key)
    {
        window->installEventFilter(this);
    }

    int presses = 0;
    bool released = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == m_key && event->type() == QEvent::KeyPress)
                ++presses;
            if (key->key() == m_key && event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
                released = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Qt::Key m_key;
};

} // namespace

// The same by the keys a user types, through a window manager: Return held
// down, repeated by the display itself, moves one page, and Return alone
// walks on to Start, changing nothing it was not asked to.
TEST_P(KeysAndWindowsOnDisplay, TheAssistantByReturnThroughAWindowManager)
{
    const WindowManager manager;
    if (manager.outcome() == WindowManager::Outcome::Skip)
        GTEST_SKIP() << qPrintable(manager.reason());
    ASSERT_EQ(manager.outcome(), WindowManager::Outcome::Started) << qPrintable(manager.reason());
    PAWizardController& wizard = *m_interface->wizardController();
    enableNotifications = true;
    notificationsTimeOut = 20.0;
    passAppWhenNotificationExpires = false;
    m_files->queueOpen(QDir::homePath());
    wizard.startWizard();
    QWidget* window = wizard.window;
    // A window manager that has just taken the display can be slow to map the
    // first window it manages on a loaded machine.
    ASSERT_TRUE(processEventsUntil([&] { return exposed(window); }, 20000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    PressCounter returns(window->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(manager.xdotool({QStringLiteral("keydown"), QStringLiteral("Return")}));
    // Long enough for the display to repeat it a good many times.
    processEventsUntil([&] { return returns.presses >= 20; }, 5000);
    ASSERT_TRUE(manager.xdotool({QStringLiteral("keyup"), QStringLiteral("Return")}));
    EXPECT_TRUE(processEventsUntil([&] { return returns.released; }));
    EXPECT_GE(returns.presses, 20) << "the display did not repeat the key";
    ASSERT_EQ(wizard.currentPage(), PAWizardController::Page01) << "a held Return moves one page";

    const QList<int> path{PAWizardController::Page01, PAWizardController::Page02, PAWizardController::Page03,
                          PAWizardController::Page05, PAWizardController::PageStart};
    QList<int> pages{wizard.currentPage()};
    while (pages.size() < path.size() && wizardIsRunning) {
        ASSERT_TRUE(manager.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        processEventsUntil([&] { return wizard.currentPage() != pages.last(); }, 3000);
        pages << wizard.currentPage();
    }
    ASSERT_EQ(pages, path);
    ASSERT_TRUE(manager.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(processEventsUntil([&] { return !wizardIsRunning; })) << "Start pressed";
    EXPECT_TRUE(m_files->titles().isEmpty()) << "a jail's panel opened";
    EXPECT_FALSE(managedFolderPaths().contains(QDir::homePath())) << "the home folder became a jail";
    EXPECT_EQ(notificationsTimeOut, 30.0) << "the time-out the assistant offered";
    EXPECT_TRUE(passAppWhenNotificationExpires);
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
