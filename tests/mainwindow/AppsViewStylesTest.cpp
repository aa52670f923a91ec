#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAConfigurationRecords.h"
#include "core/SharedState.h"
#include "mainwindow/PACollectionView.h"
#include "mainwindow/PAController.h"
#include "platform/ArrayController.h"
#include "platform/widgets/Appearance.h"
#include "support/EventLoop.h"
#include "support/LargeAppPicture.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/CellPictures.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>

namespace {

// The main window on screen with a few managed apps, its apps view shown as
// the user finds it. The suite also runs on a real display.
class AppsViewStylesOnDisplay : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        if (HasFatalFailure())
            return;
        const struct
        {
            const char* name;
            qint64 state;
        } apps[] = {{"firefox-esr", 0},
                    {"curl", 1},
                    {"org.example.averyveryverylongexecutablename-helper-process-x86_64", 4},
                    {"ssh", 3}};
        for (const auto& app : apps)
            addApp(QLatin1String(app.name), QStringLiteral("/usr/bin/") + QLatin1String(app.name), app.state);
        // As a loaded configuration leaves it at start.
        controller().setStyle(QStringLiteral("normal"));
        m_window = controller().window();
        m_window->resize(1100, 560);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        m_view = m_window->findChild<PACollectionView*>();
        ASSERT_NE(m_view, nullptr);
        drainEvents();
    }

    QSize firstItemSize() const { return m_view->visualRect(m_view->model()->index(0, 0)).size(); }

    QMainWindow* m_window = nullptr;
    PACollectionView* m_view = nullptr;
};

TEST_F(AppsViewStylesOnDisplay, TheStyleButtonsSwitchTheItemsShowWhichAndTheStyleIsSavedWithTheRest)
{
    auto* icons = m_window->findChild<QAbstractButton*>(QStringLiteral("iconStyleBtn"));
    auto* list = m_window->findChild<QAbstractButton*>(QStringLiteral("listStyleBtn"));
    ASSERT_TRUE(icons && list);
    for (QAbstractButton* button : {icons, list}) {
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->toolTip().isEmpty());
    }
    // In the apps view's title row, above it.
    const auto* title = m_window->findChild<QLabel*>(QStringLiteral("titleApps"));
    ASSERT_NE(title, nullptr);
    for (QAbstractButton* button : {icons, list}) {
        EXPECT_EQ(button->parentWidget(), title->parentWidget());
        EXPECT_LT(std::abs(button->geometry().center().y() - title->geometry().center().y()),
                  button->height());
        EXPECT_LT(button->geometry().bottom(), m_view->mapTo(title->parentWidget(), QPoint()).y());
    }
    EXPECT_TRUE(icons->isChecked());
    EXPECT_FALSE(list->isChecked());
    const QSize normal = firstItemSize();

    const QString configuration = QFileInfo(PAConfiguration::confPath()).absoluteFilePath();
    const bool written = QFileInfo::exists(configuration);
    QTest::mouseClick(list, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(windowStyle, "mini");
    EXPECT_EQ(m_view->itemStyle(), "mini");
    EXPECT_TRUE(list->isChecked());
    EXPECT_FALSE(icons->isChecked());
    EXPECT_NE(firstItemSize(), normal);
    EXPECT_EQ(firstItemSize(), m_view->itemSize());
    // Not written at once; the next configuration written carries it.
    EXPECT_EQ(QFileInfo::exists(configuration), written);
    EXPECT_EQ(PAConfigurationRecords::preferencesRecord().value("windowStyle").toString(), "mini");

    // By keyboard: the focused button takes Space.
    icons->setFocus(Qt::TabFocusReason);
    QTest::keyClick(icons, Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(windowStyle, "normal");
    EXPECT_EQ(m_view->itemStyle(), "normal");
    EXPECT_TRUE(icons->isChecked());
    EXPECT_FALSE(list->isChecked());
    EXPECT_EQ(firstItemSize(), normal);
    EXPECT_EQ(PAConfigurationRecords::preferencesRecord().value("windowStyle").toString(), "normal");

    // A configuration that brings the list style shows it on the buttons too.
    controller().setStyle(QStringLiteral("mini"));
    EXPECT_TRUE(list->isChecked());
    EXPECT_FALSE(icons->isChecked());
    controller().setStyle(QStringLiteral("Mini"));
    EXPECT_EQ(windowStyle, "normal");
    EXPECT_TRUE(icons->isChecked());
}

// The button that flips the selected app between passing and blocking says
// so, and never takes the word of the firewall's own Lock.
TEST_F(AppsViewStylesOnDisplay, ThePassBlockButtonNamesWhatItDoes)
{
    QAbstractButton* flip = controller().appLockerBtn();
    EXPECT_FALSE(flip->text().contains(
        QRegularExpression(QStringLiteral("\\block\\b"), QRegularExpression::CaseInsensitiveOption)))
        << flip->text().toStdString();
    EXPECT_TRUE(flip->text().contains(QLatin1String("Pass")) && flip->text().contains(QLatin1String("Block")))
        << flip->text().toStdString();
    EXPECT_FALSE(flip->toolTip().isEmpty());

    std::shared_ptr<PAApplication> app = sharedAppsLibrary.front();
    controller().appsLibraryController->setSelectedObjects({app});
    ASSERT_EQ(app->appIsBlockedOrAllowed(), 0);
    QTest::mouseClick(flip, Qt::LeftButton);
    EXPECT_EQ(app->appIsBlockedOrAllowed(), 1);
    QTest::mouseClick(flip, Qt::LeftButton);
    EXPECT_EQ(app->appIsBlockedOrAllowed(), 0);
}

// The strategies send the user to "click the locker": the pass/block button
// carries a padlock beside its title, in the colour of its text in either
// look, so that it reads on the button as the title does.
TEST_F(AppsViewStylesOnDisplay, ThePassBlockButtonCarriesItsPadlock)
{
    auto* flip = qobject_cast<QToolButton*>(controller().appLockerBtn());
    ASSERT_NE(flip, nullptr);
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const auto& [theme, look] : {std::pair{1, "dark"}, std::pair{0, "light"}}) {
        SCOPED_TRACE(look);
        Appearance::applyTheme(m_window, theme);
        drainEvents();
        EXPECT_EQ(flip->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        const QImage padlock = flip->icon().pixmap(flip->iconSize()).toImage();
        ASSERT_FALSE(padlock.isNull());
        const QColor title = flip->palette().color(QPalette::ButtonText);
        const QColor face = flip->palette().color(QPalette::Button);
        int drawn = 0, unlike = 0;
        for (int y = 0; y < padlock.height(); ++y)
            for (int x = 0; x < padlock.width(); ++x) {
                const QColor pixel = padlock.pixelColor(x, y);
                if (pixel.alpha() < 255)
                    continue;
                ++drawn;
                unlike += pixel.rgb() != title.rgb() ? 1 : 0;
            }
        EXPECT_GT(drawn, padlock.width() * padlock.height() / 5);
        EXPECT_EQ(unlike, 0) << "in the title's colour";
        EXPECT_GE(Appearance::contrastRatio(title, face), 4.5);
        // Beside the title, not in its place.
        EXPECT_GT(flip->sizeHint().width(),
                  flip->fontMetrics().horizontalAdvance(flip->text()) + padlock.width());
        EXPECT_TRUE(
            flip->grab().save(folder + QStringLiteral("/pass-block-button-%1.png").arg(QLatin1String(look))));
    }
}

// A picture larger than an app's largest is decoded away from the main
// thread, the generic app drawn meanwhile: once it is decoded the view draws
// it by itself, in either style, without anything else asking it to.
TEST_F(AppsViewStylesOnDisplay, ALargePictureShowsOnceDecoded)
{
    for (const char* style : {"mini", "normal"}) {
        SCOPED_TRACE(style);
        // Each time a picture of its own, never drawn before.
        const QColor colour =
            QLatin1String(style) == QLatin1String("mini") ? QColor(255, 0, 0) : QColor(0, 0, 255);
        const QString program = programWithPicture(m_root.path(), QLatin1String(style), 4096, colour);
        ASSERT_FALSE(program.isEmpty());
        controller().setStyle(QLatin1String(style));
        auto app = addApp(QStringLiteral("pictured"), program, 0);
        const QRect cell = m_view->visualRect(m_view->model()->index(m_view->model()->rowCount() - 1, 0));
        ASSERT_FALSE(cell.isEmpty());
        // Drawn now, before the decoded picture can come back.
        m_view->viewport()->repaint();
        EXPECT_EQ(pixelsShown(*m_view->viewport(), cell, colour), 0) << "the generic app stands in";
        const int side = m_view->itemSize().height() / 3;
        EXPECT_TRUE(processEventsUntil([&] {
            return pixelsShown(*m_view->viewport(), cell, colour) >= side * side;
        })) << pixelsShown(*m_view->viewport(), cell, colour);
    }
}

// Pictures of the apps view in both styles, in both looks.
TEST_F(AppsViewStylesOnDisplay, Screenshots)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    controller().appsLibraryController->setSelectedObjects({sharedAppsLibrary.front()});
    for (const auto& [theme, look] : {std::pair{1, "dark"}, std::pair{0, "light"}}) {
        Appearance::applyTheme(m_window, theme);
        for (const char* name : {"listStyleBtn", "iconStyleBtn"}) {
            auto* button = m_window->findChild<QAbstractButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            button->click();
            drainEvents();
            EXPECT_TRUE(m_window->grab().save(
                folder + QStringLiteral("/apps-view-style-%1-%2.png").arg(windowStyle, QLatin1String(look))));
        }
    }
}

} // namespace
