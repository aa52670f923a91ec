/*
 * Measures, from grabbed pixels, how readable the agent's windows are in four theme settings:
 * light, dark, and the system setting under a dark and a light desktop. lowContrastTexts walks a
 * window's widgets and compares each text's palette colour with the main colour behind it, found
 * by backgroundOf, against the WCAG ratio of 4.5. inkOf finds the strongest stroke in an area.
 * Three tests use these: one checks every window, one checks that the chosen tab or segment stands
 * out, and one checks that switched-off text recedes. SetUp sets the desktop variable before the
 * fixture starts, binds a daemon peer and the socket, and then applies the theme. Every grabbed
 * picture is saved per theme.
 */
#include "alerts/PANotifyWindowController.h"
#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PARuleLists.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "daemonlink/PARequestRoad.h"
#include "daemonlink/managesocketagent.h"
#include "mainwindow/PAConnection.h"
#include "mainwindow/PAConnectionController.h"
#include "mainwindow/PAController.h"
#include "platform/AlertPresenter.h"
#include "platform/SystemColors.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/DialogFileChooser.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/Popover.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "setup/PACustomPresetsWindowController.h"
#include "setup/PAPreferencesController.h"
#include "setup/PAUpdateController.h"
#include "setup/PAWizardController.h"
#include "support/DaemonPeer.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <ostream>
#include <unistd.h>

namespace {

// WCAG's least contrast for body text.
constexpr double kLeastContrast = 4.5;
// How far the face of a chosen tab or segment stands from the others': on
// the dark look it takes the accent colour; the light look keeps the style's
// own sunken or raised face.
constexpr double kSelectedApartDark = 1.8;
// The ratio between the chosen face and the others' face, used when the theme is not dark.
constexpr double kSelectedApartLight = 1.15;

// Colours that carry a meaning of their own (the rule states, chosen by the
// user, a built-in or switched-off rule's grey) are not the theme's to pick.
bool meaningColour(const QColor& colour)
{
    // Holds the red, orange, magenta and grey colours plus the label colour of each rule state
    // from 0 to 4.
    std::vector<QColor> meanings{SystemColors::red(),     SystemColors::systemRed(), SystemColors::orange(),
                                 SystemColors::magenta(), SystemColors::grey(),      QColor(Qt::gray)};
    for (qint64 state = 0; state <= 4; ++state)
        meanings.push_back(labelColorOfState(state));
    // Compares rgb() only, so alpha is ignored. Colours that are not valid are skipped so they
    // never match.
    for (const QColor& meaning : meanings)
        if (meaning.isValid() && meaning.rgb() == colour.rgb())
            return true;
    return false;
}

// The colour most pixels of `area` have, within its frame: the background
// behind its text. Shades a step apart count as one, so that a gradient face
// outweighs a flat rim.
QColor backgroundOf(const QImage& picture, const QRect& area)
{
    // Trims up to 3 pixels of rim, but never more than a quarter of either side. For example, a
    // 20×8 area gives min(3, 5, 2) = 2, which leaves 16×4 pixels.
    const int margin = std::min({3, area.width() / 4, area.height() / 4});
    const QRect inside = area.adjusted(margin, margin, -margin, -margin);
    struct Shade
    {
        int count = 0;
        qint64 red = 0, green = 0, blue = 0;
    };
    QHash<QRgb, Shade> shades;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Masking each channel to its high nibble puts nearby shades in one bucket. For
            // example, 0x123456 and 0x1a3f5c both land in 0x103050. The alpha byte is masked away
            // as well.
            Shade& shade = shades[pixel & 0xf0f0f0u];
            ++shade.count;
            shade.red += qRed(pixel);
            shade.green += qGreen(pixel);
            shade.blue += qBlue(pixel);
        }
    // Keeps the bucket with the most pixels. Because the comparison is strict, a tie goes to
    // whichever bucket the hash yields first.
    Shade most;
    for (const Shade& shade : std::as_const(shades))
        if (shade.count > most.count)
            most = shade;
    // An empty area yields an invalid colour, and every caller checks for that.
    if (most.count == 0)
        return {};
    // Returns the average of the real pixel values in the winning bucket, not its masked key.
    return QColor(int(most.red / most.count), int(most.green / most.count), int(most.blue / most.count));
}

// Every text of `window` a user can read (labels, buttons, the rows of its
// lists and tables, a menu's items) whose colour stands out from the pixels
// behind it by less than the least contrast.
QStringList lowContrastTexts(QWidget* window)
{
    // Converting to RGB32 makes pixel() return opaque values that backgroundOf can bucket.
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStringList found;
    // Tells whether a second colour passes on the same area. It is used only for chosen buttons
    // and selected rows, which may be drawn in HighlightedText on the accent.
    const auto reads = [&](const QColor& text, const QRect& area) {
        const QColor background = backgroundOf(picture, area.intersected(picture.rect()));
        return background.isValid() && Appearance::contrastRatio(text, background) >= kLeastContrast;
    };
    const auto check = [&](const QString& what, const QColor& text, const QRect& area) {
        const QRect inside = area.intersected(picture.rect());
        // Skips texts with no colour, colours in meaningColour and areas outside the picture, so
        // they are never reported.
        if (!text.isValid() || meaningColour(text) || inside.isEmpty())
            return;
        const QColor background = backgroundOf(picture, inside);
        if (!background.isValid())
            return;
        const double ratio = Appearance::contrastRatio(text, background);
        if (ratio < kLeastContrast)
            found << QStringLiteral("%1: %2 on %3, %4")
                         .arg(what, text.name(), background.name(), QString::number(ratio, 'f', 2));
    };
    // The window is put first so its own text is checked too.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Switched-off controls are meant to recede.
        if (!widget->isVisible() || !widget->isEnabled() || widget->visibleRegion().isEmpty())
            continue;
        // Widget rectangles are mapped into the window's coordinates, because the picture is the
        // grab of the whole window.
        const QRect area(widget->mapTo(window, QPoint()), widget->size());
        // The text colour comes from the palette role, not from the pixels. Only the background is
        // measured.
        const QColor text = widget->palette().color(widget->foregroundRole());
        const QString name =
            QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().trimmed().isEmpty())
                check(name + QStringLiteral(" \"%1\"").arg(label->text().left(40)), text, area);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A chosen segment or toolbar button may be drawn on the accent,
            // its title in the accent's text colour.
            const bool chosen = (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)) &&
                                button->isChecked();
            // A chosen button is reported only when neither its normal colour nor HighlightedText
            // reads on what is behind it. An unchosen button is checked with its normal colour
            // alone.
            if (!button->text().trimmed().isEmpty() &&
                (!chosen || !reads(button->palette().color(QPalette::HighlightedText), area)))
                check(name + QStringLiteral(" \"%1\"").arg(button->text()), text, area);
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            for (QAction* action : menu->actions())
                if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                    check(name + QStringLiteral(" \"%1\"").arg(action->text()), text,
                          menu->actionGeometry(action).translated(area.topLeft()));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            QAbstractItemModel* model = view->model();
            QWidget* viewport = view->viewport();
            const QRect shown(viewport->mapTo(window, QPoint()), viewport->size());
            // Checks at most the first 40 rows, and none at all when the view has no model.
            for (int row = 0; model && row < std::min(model->rowCount(), 40); ++row)
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    if (index.data(Qt::DisplayRole).toString().trimmed().isEmpty())
                        continue;
                    // Each cell is clipped to the viewport, so cells that are scrolled out become
                    // empty and are skipped.
                    const QRect cell = view->visualRect(index).translated(shown.topLeft()).intersected(shown);
                    if (cell.isEmpty())
                        continue;
                    // An index's own ForegroundRole brush wins. Otherwise the view's Text colour
                    // is used.
                    const QVariant own = index.data(Qt::ForegroundRole);
                    const QColor rowText =
                        own.isValid() ? own.value<QBrush>().color() : view->palette().color(QPalette::Text);
                    // A view's own delegate may draw a selected row in its
                    // plain colours, on a mark of its own.
                    const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
                    const QString what =
                        name + QStringLiteral(" row %1 \"%2\"").arg(row).arg(index.data().toString());
                    if (!selected || !reads(view->palette().color(QPalette::HighlightedText), cell))
                        check(what, rowText, cell);
                }
        }
    }
    return found;
}

// One instance of the suite. setting goes to currentTheme, and desktop goes to PALISOR_APPEARANCE.
struct Theme
{
    const char* name;
    int setting;
    // What the desktop asks for.
    const char* desktop;
};

// Lets Google Test print the theme's name in failure messages instead of raw bytes.
void PrintTo(const Theme& theme, std::ostream* out)
{
    *out << theme.name;
}

// Every window of the agent, in each theme, as the agent builds and opens it.
class ThemeContrastOnDisplay : public AgentFixture, public ::testing::WithParamInterface<Theme>
{
protected:
    void SetUp() override
    {
        // The variable is set before the fixture builds the agent, so the agent starts under that
        // desktop look. It is unset last, in TearDown.
        m_desktop = std::make_unique<ScopedEnvironmentVariable>("PALISOR_APPEARANCE", GetParam().desktop);
        AgentFixture::SetUp();
        // Returns early if the fixture's own setup failed, so the peer and the socket are not set
        // up on a broken agent.
        if (HasFatalFailure())
            return;
        m_peer = std::make_unique<DaemonPeer>();
        ASSERT_TRUE(m_peer->isBound());
        QString error;
        // The socket needs a bound peer, which is why the peer is created first. The error text is
        // printed when this fails.
        ASSERT_TRUE(managesocketagent::setUpSocket(&error)) << error.toStdString();
        currentTheme = GetParam().setting;
        // As at start: the application first, the main window at the end.
        Appearance::applyTheme(currentTheme);
        m_interface->appDelegate()->applyTheme();
        m_folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/themes");
        QDir().mkpath(m_folder);
    }

    // Undoes SetUp in reverse order: the fixture first, then the peer, then the environment
    // variable.
    void TearDown() override
    {
        AgentFixture::TearDown();
        m_peer.reset();
        m_desktop.reset();
    }

    // Managed apps, Global Rules, Managed Folders and logged connections, in
    // both rule states.
    void fill()
    {
        // Uses three rule states, 0, 1 and 4, and gives curl an address rule so its rules popover
        // has rows.
        addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 0, {QStringLiteral("#10.0.0.9")});
        addApp(QStringLiteral("ssh"), QStringLiteral("/usr/bin/ssh"), 1);
        addApp(QStringLiteral("wget"), QStringLiteral("/usr/bin/wget"), 4);
        // Two Global Rules and two folders, one in each of states 0 and 1.
        ruleLists().replaceRecords({std::make_shared<PAManagedRecords>(QStringLiteral("10.0.0.1"), 0, 0),
                                    std::make_shared<PAManagedRecords>(QStringLiteral("10.0.0.2"), 0, 1)});
        ruleLists().replaceExclusions(
            {std::make_shared<PAExclusion>(QStringLiteral("/opt/tools"), 0, false, false),
             std::make_shared<PAExclusion>(QStringLiteral("/opt/games"), 1, false, false)});
        // One allowed and one blocked connection for curl, under the current user's uid, so the
        // log shows both looks.
        for (const bool blocked : {false, true})
            m_interface->connectionController()->addConnection(
                new PAConnection(QStringLiteral("/usr/bin/curl"), QStringLiteral("10.0.0.5"), 443, 4242,
                                 QString::number(getuid()), blocked, QString(), QString(), false));
        drainEvents();
    }

    // The main window, filled, on screen; returns a small place in it for
    // popovers to point at.
    QWidget* showFilledMainWindow()
    {
        fill();
        QMainWindow* main = controller().window();
        main->resize(1100, 600);
        main->show();
        // A 10×10 child widget at (20, 20) gives the popovers a fixed point to anchor to.
        auto* anchor = new QWidget(main);
        anchor->setGeometry(20, 20, 10, 10);
        anchor->show();
        return anchor;
    }

    // The rules popover of the first app, its rows filled in.
    QWidget* openRulesPopover(QWidget* anchor)
    {
        controller().appsLibraryController->setSelectionIndexes({0});
        controller().openAppPopover(anchor);
        drainEvents();
        // The popover's rows are filled on the work queues. Draining, waiting and draining again
        // lets their results be posted back before the popover is grabbed.
        workQueues().waitForDone();
        drainEvents();
        return controller().appPopover.data();
    }

    // The connection alert as the request road opens it.
    QWidget* openAlert()
    {
        m_alert = std::make_shared<PANotifyWindowController>(road(), workQueues());
        synchronizedQueue().suspend();
        // The alert is registered on the road under a fresh tag, and the same tag is embedded in
        // the request string it will answer.
        const QString tag = road().takeTag();
        road().open(tag, m_alert);
        m_alert->parameterProcessPid = QStringLiteral("4242");
        m_alert->parameterProcessName = QStringLiteral("/usr/bin/curl");
        m_alert->parameterProcessUID = QString::number(getuid());
        m_alert->parameterProcessIP = QStringLiteral("10.1.2.3");
        m_alert->parameterProcessPort = QStringLiteral("443");
        m_alert->parameterProcessUDPorTCP = QStringLiteral("TCP");
        m_alert->parameterProcessIPversion = QStringLiteral("4");
        m_alert->parameterOriginalRequestString = QStringLiteral("k%1 10.1.2.3 443 4242 TCP 4 0").arg(tag);
        m_alert->parameterTagString = tag;
        m_alert->parameterResponsibleApp = QStringLiteral("0");
        // Waiting on the work queues and draining afterwards lets the alert window be built before
        // it is returned.
        m_alert->showAlertOnMain();
        workQueues().waitForDone();
        drainEvents();
        return m_alert->myNotifyWindow();
    }

    // The alert again, on a background colour the user picked, with every
    // text it can show: the further choices and the sibling's link.
    QWidget* openAlertOn(const QColor& colour)
    {
        // The previous alert is passed silently before a new one opens on the chosen colour.
        m_alert->silentlyPass();
        // notificationBackgroundColor() returns a reference, so this assignment changes the colour
        // the next alert is drawn on.
        notificationBackgroundColor() = colour;
        showMoreOptions = true;
        enableTolvaneInteraction = true;
        return openAlert();
    }

    // The message box on screen, once the real dialogs show it.
    static QWidget* shownMessageBox()
    {
        QWidget* shown = nullptr;
        // Returns the last visible QMessageBox among the top-level widgets, or null if none shows
        // before processEventsUntil gives up.
        processEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
                    shown = widget;
            return shown != nullptr;
        });
        return shown;
    }

    void expectReadable(const QString& name, QWidget* window)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(window, nullptr);
        drainEvents();
        // Saves a picture named after the theme and the window, whatever the contrast result.
        window->grab().save(m_folder +
                            QStringLiteral("/%1-%2.png").arg(QLatin1String(GetParam().name), name));
        const QStringList found = lowContrastTexts(window);
        // On failure, prints every low-contrast text with its colours and ratio, one per line.
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<ScopedEnvironmentVariable> m_desktop;
    std::unique_ptr<DaemonPeer> m_peer;
    std::shared_ptr<PANotifyWindowController> m_alert;
    LoopbackHttpServer m_server;
    QString m_folder;
};

// The windows open in order, and each step closes or hides what the step before it opened, so
// every grab shows one window on top.
TEST_P(ThemeContrastOnDisplay, EveryWindowsTextsReadOnTheirBackground)
{
    QWidget* anchor = showFilledMainWindow();
    QMainWindow* main = controller().window();
    // Waits until the presets controller has stopped listing, so the window is grabbed with its
    // list filled.
    const auto firstCustomPresets = [&] {
        m_interface->appDelegate()->openCustomPresetsWindow();
        processEventsUntil([&] { return !m_interface->customPresetsController()->isListing(); });
        return m_interface->customPresetsController()->window.data();
    };
    PAPreferencesController& preferences = *m_interface->preferencesController();
    DialogFileChooser folders;
    // Each page is opened through its toolbar slot, with a null sender.
    const auto preferencesTab = [&](void (PAPreferencesController::*tab)(QObject*)) {
        preferences.openPreferences();
        (preferences.*tab)(nullptr);
        return preferences.prefsWindow.data();
    };

    const struct
    {
        const char* name;
        std::function<QWidget*()> open;
    } windows[] = {
        {"apps", [&] { return main; }},
        {"connections",
         [&] {
             controller().mainTabView()->setCurrentWidget(
                 controller().mainTabView()->findChild<QWidget*>(QStringLiteral("logsTab")));
             return main;
         }},
        {"strategies",
         [&] {
             controller().mainTabView()->setCurrentWidget(controller().strategiesTabViewItem());
             return main;
         }},
        {"legend",
         [&] {
             controller().mainTabView()->setCurrentIndex(0);
             controller().openLegenda(anchor);
             return static_cast<QWidget*>(controller().popoverLegenda());
         }},
        {"rules-popover",
         [&] {
             controller().popoverLegenda()->close();
             return openRulesPopover(anchor);
         }},
        {"add-address-popover",
         [&] {
             controller().appPopover->close();
             controller().openAddRecordPopover(anchor);
             return static_cast<QWidget*>(controller().addIPPopover());
         }},
        {"logs-menu",
         [&] {
             controller().addIPPopover()->close();
             QMenu* menu = m_interface->connectionController()->mainActionMenu;
             menu->popup(main->mapToGlobal(QPoint(100, 100)));
             return static_cast<QWidget*>(menu);
         }},
        {"about",
         [&] {
             m_interface->connectionController()->mainActionMenu->close();
             controller().showAboutWindow();
             return controller().aboutWindow();
         }},
        {"preferences-general", [&] { return preferencesTab(&PAPreferencesController::tbGeneral); }},
        {"preferences-notifications",
         [&] { return preferencesTab(&PAPreferencesController::tbNotifications); }},
        {"preferences-logs", [&] { return preferencesTab(&PAPreferencesController::tbLogs); }},
        {"preferences-appearance", [&] { return preferencesTab(&PAPreferencesController::tbAppearance); }},
        {"presets",
         [&] {
             preferences.prefsWindow->close();
             return firstCustomPresets();
         }},
        {"assistant",
         [&] {
             m_interface->customPresetsController()->window->close();
             m_interface->wizardController()->startWizard();
             return m_interface->wizardController()->window.data();
         }},
        {"alert",
         [&] {
             m_interface->wizardController()->window->hide();
             return openAlert();
         }},
        {"alert-navy", [&] { return openAlertOn(QColor(0x10, 0x20, 0x50)); }},
        {"alert-paleyellow", [&] { return openAlertOn(QColor(0xff, 0xf4, 0xb0)); }},
        {"update-offer",
         [&] {
             // Clears the shared alert presenter, so the sheets from here on come up as
             // QMessageBox windows that shownMessageBox can find. The fixture's presenter is set
             // back after the loop.
             AlertPresenter::setShared(nullptr);
             LoopbackHttpServer& server = m_server;
             // The loopback server answers the version-file request with status 200 and a fixed
             // body, so the update check has something to offer.
             server.setResponse(LoopbackHttpServer::response(200, "a#14"));
             PAUpdateController& updates = *m_interface->updateController();
             updates.versionFileURL = server.url(QStringLiteral("/palisorversion/version.txt"));
             updates.checkForUpdates(false);
             return shownMessageBox();
         }},
        {"status-sheet",
         [&] {
             // Each sheet step rejects the box left by the previous step before it opens its own.
             qobject_cast<QDialog*>(shownMessageBox())->reject();
             main->show();
             controller().displayStatusView();
             return shownMessageBox();
         }},
        {"global-rule-sheet",
         [&] {
             qobject_cast<QDialog*>(shownMessageBox())->reject();
             m_interface->recordsController()->popAddView();
             return shownMessageBox();
         }},
        {"folder-panel",
         [&] {
             qobject_cast<QDialog*>(shownMessageBox())->reject();
             folders.beginChooseFolderToOpen(QStringLiteral("Choose a folder"), main, {});
             QFileDialog* panel = nullptr;
             processEventsUntil([&] {
                 panel = main->findChild<QFileDialog*>();
                 return panel && panel->isVisible();
             });
             return static_cast<QWidget*>(panel);
         }},
    };
    for (const auto& window : windows) {
        QWidget* shown = window.open();
        expectReadable(QLatin1String(window.name), shown);
    }
    // Puts back the fixture's alert presenter that the update step cleared.
    AlertPresenter::setShared(&m_alerts.presenter());
}

// The pixel of `area` that stands out most from `background`: the core of
// its text's strokes.
QColor inkOf(const QImage& picture, const QRect& area, const QColor& background)
{
    // Scans every pixel and keeps the one with the highest contrast against the background. Ties
    // keep the first pixel found, and an area outside the picture yields an invalid colour.
    QColor ink;
    double most = 0.0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = QColor::fromRgb(picture.pixel(x, y));
            const double ratio = Appearance::contrastRatio(pixel, background);
            if (ratio > most)
                most = ratio, ink = pixel;
        }
    return ink;
}

// The chosen tab or segment is told from the others at a glance: its face
// differs from theirs by a clear contrast, and its title reads on it.
TEST_P(ThemeContrastOnDisplay, TheSelectedTabOrSegmentStandsOut)
{
    // The test builds each place in turn. From the two areas of a place it measures the chosen
    // face against the other face, and the chosen title's ink against the chosen face.
    QWidget* anchor = showFilledMainWindow();
    QMainWindow* main = controller().window();
    PAPreferencesController& preferences = *m_interface->preferencesController();
    struct Pair
    {
        QWidget* window;
        QRect selected;
        QRect other;
    };
    // Expects one button checked and the other not. If either button is missing, it returns empty
    // rectangles, which give invalid colours and fail the ASSERT below.
    const auto buttons = [](QWidget* window, const char* selected, const char* other) {
        auto* on = window->findChild<QAbstractButton*>(QLatin1String(selected));
        auto* off = window->findChild<QAbstractButton*>(QLatin1String(other));
        EXPECT_TRUE(on && off && on->isChecked() && !off->isChecked()) << selected;
        if (!on || !off)
            return Pair{window, {}, {}};
        return Pair{window, QRect(on->mapTo(window, QPoint()), on->size()),
                    QRect(off->mapTo(window, QPoint()), off->size())};
    };
    // Compares the current tab with tab 1 when tab 0 is current, and with tab 0 otherwise. Both
    // rectangles are mapped into the window's coordinates.
    const auto tabs = [](QWidget* window, QTabBar* bar) {
        EXPECT_TRUE(bar && bar->count() > 1);
        if (!bar || bar->count() < 2)
            return Pair{window, {}, {}};
        const int current = bar->currentIndex();
        const int other = current == 0 ? 1 : 0;
        return Pair{window, bar->tabRect(current).translated(bar->mapTo(window, QPoint())),
                    bar->tabRect(other).translated(bar->mapTo(window, QPoint()))};
    };
    const struct
    {
        const char* name;
        std::function<Pair()> open;
    } places[] = {
        {"main-window-segments", [&] { return buttons(main, "segmentApps", "segmentLogs"); }},
        {"legend-tabs",
         [&] {
             controller().openLegenda(anchor);
             QWidget* legend = controller().popoverLegenda();
             return tabs(legend, controller().legendaTabView()->tabBar());
         }},
        {"rules-popover-segments",
         [&] {
             controller().popoverLegenda()->close();
             QWidget* popover = openRulesPopover(anchor);
             return tabs(popover, popover->findChild<QTabBar*>(QStringLiteral("appPopoverSegmentedControl")));
         }},
        // The toolbar that picks the preferences' page.
        {"preferences-toolbar",
         [&] {
             controller().appPopover->close();
             preferences.openPreferences();
             preferences.tbGeneral(nullptr);
             return buttons(preferences.prefsWindow.data(), "tbGeneralBtn", "tbLogsBtn");
         }},
    };
    // A theme whose darkness cannot be decided is measured against the light threshold.
    const bool dark = Appearance::themeIsDark(GetParam().setting).value_or(false);
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        const Pair pair = place.open();
        ASSERT_NE(pair.window, nullptr);
        drainEvents();
        const QImage picture = pair.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        picture.save(
            m_folder +
            QStringLiteral("/%1-%2.png").arg(QLatin1String(GetParam().name), QLatin1String(place.name)));
        const QColor selected = backgroundOf(picture, pair.selected);
        const QColor other = backgroundOf(picture, pair.other);
        ASSERT_TRUE(selected.isValid() && other.isValid());
        // For example, a dark theme whose chosen face has a contrast of 1.5 against the others
        // fails, because it is below kSelectedApartDark (1.8).
        const double apart = Appearance::contrastRatio(selected, other);
        const QColor ink = inkOf(picture, pair.selected, selected);
        EXPECT_GE(apart, dark ? kSelectedApartDark : kSelectedApartLight)
            << selected.name().toStdString() << " against " << other.name().toStdString();
        EXPECT_GE(Appearance::contrastRatio(ink, selected), kLeastContrast)
            << ink.name().toStdString() << " on " << selected.name().toStdString();
    }
}

// How far switched-off text recedes: its strokes stand from the background by
// at most this part of what an enabled text's do, and are still seen.
constexpr double kDisabledRecedes = 0.6;
// With an enabled stroke of 10.0, a disabled stroke passes only if it lies between 1.3 and 6.0.
constexpr double kDisabledSeen = 1.3;

// Switched-off text, in menus and in windows, is told from the rest at a
// glance in either theme: it is drawn dimmer than enabled text on the same
// background, never as bright (a light highlight drawn under it once made a
// disabled menu item on the dark look as bright as the others).
TEST_P(ThemeContrastOnDisplay, DisabledTextsReadAsDisabled)
{
    showFilledMainWindow();
    QMainWindow* main = controller().window();
    // The contrast of the strongest stroke of `area` on its background.
    const auto strokes = [](const QImage& picture, const QRect& area) {
        const QColor background = backgroundOf(picture, area);
        return Appearance::contrastRatio(inkOf(picture, area, background), background);
    };
    const auto expectRecedes = [](const QString& what, double disabled, double enabled) {
        SCOPED_TRACE(what.toStdString());
        EXPECT_LE(disabled, enabled * kDisabledRecedes) << disabled << " against enabled " << enabled;
        EXPECT_GE(disabled, kDisabledSeen);
    };

    // The apps' menu before a copy ("Paste Rules") and the log's menu
    // ("Copy Host Name"), each beside its enabled items.
    struct MenuCase
    {
        const char* name;
        QMenu* menu;
        QString disabled;
    };
    // Selects an app and a log row, so both context menus have the items they offer for a
    // selection.
    controller().appsLibraryController->setSelectionIndexes({0});
    m_interface->connectionController()->allConnsTableView()->selectRow(0);
    const MenuCase menus[] = {
        {"apps-menu", controller().rightClickMenu, QStringLiteral("Paste Rules")},
        {"logs-menu", m_interface->connectionController()->contextualMenu, QStringLiteral("Copy Host Name")},
    };
    for (const MenuCase& each : menus) {
        SCOPED_TRACE(each.name);
        ASSERT_NE(each.menu, nullptr);
        each.menu->popup(main->mapToGlobal(QPoint(200, 120)));
        ASSERT_TRUE(processEventsUntil([&] { return each.menu->isVisible(); }));
        QAction* off = nullptr;
        for (QAction* action : each.menu->actions())
            if (action->text() == each.disabled)
                off = action;
        ASSERT_NE(off, nullptr);
        // The item is disabled by hand so the result does not depend on the clipboard or the
        // selection. It is enabled again after the menu closes.
        off->setEnabled(false);
        drainEvents();
        const QImage picture = each.menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        picture.save(m_folder + QStringLiteral("/%1-%2-disabled.png")
                                    .arg(QLatin1String(GetParam().name), QLatin1String(each.name)));
        // The disabled item is measured against the strongest enabled item in the same menu. If
        // there is no enabled item, the test fails.
        double enabled = 0.0;
        for (QAction* action : each.menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                enabled = std::max(enabled, strokes(picture, each.menu->actionGeometry(action)));
        ASSERT_GT(enabled, 0.0) << "no enabled item beside it";
        expectRecedes(each.disabled, strokes(picture, each.menu->actionGeometry(off)), enabled);
        each.menu->close();
        off->setEnabled(true);
    }

    // The main window's buttons and labels, as the lock switches them off.
    QList<QWidget*> texts;
    // Only buttons and labels that show plain text without an icon or pixmap are kept, so the ink
    // being measured is the text's.
    for (QWidget* widget : main->centralWidget()->findChildren<QWidget*>()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        auto* label = qobject_cast<QLabel*>(widget);
        const bool plainText = (button && !button->text().trimmed().isEmpty() && button->icon().isNull()) ||
                               (label && !label->text().trimmed().isEmpty() && label->pixmap().isNull());
        if (plainText && widget->isEnabled() && widget->isVisible() && !widget->visibleRegion().isEmpty())
            texts << widget;
    }
    ASSERT_FALSE(texts.isEmpty());
    const auto areaOf = [main](QWidget* widget) {
        return QRect(widget->mapTo(main, QPoint()), widget->size());
    };
    // The same areas are grabbed before and after the central widget is disabled, so each widget
    // is compared with its own enabled look.
    const QImage before = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    main->centralWidget()->setEnabled(false);
    drainEvents();
    const QImage after = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    after.save(m_folder + QStringLiteral("/%1-main-window-disabled.png").arg(QLatin1String(GetParam().name)));
    for (QWidget* widget : std::as_const(texts)) {
        const QString name =
            QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        expectRecedes(name, strokes(after, areaOf(widget)), strokes(before, areaOf(widget)));
    }
    main->centralWidget()->setEnabled(true);
}

// The fixed light and dark settings run under a desktop asking for the opposite look. The two
// system entries share setting 2 and differ only in the desktop. Hyphens are removed from the test
// names, so "system-dark" runs as "systemdark".
INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrastOnDisplay,
                         ::testing::Values(Theme{"light", 0, "dark"}, Theme{"dark", 1, "light"},
                                           Theme{"system-dark", 2, "dark"},
                                           Theme{"system-light", 2, "light"}),
                         [](const ::testing::TestParamInfo<Theme>& info) {
                             QString name = QLatin1String(info.param.name);
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
