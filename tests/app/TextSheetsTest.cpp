#include "app/MainInterface.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "mainwindow/PAController.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "ruleeditors/PAExclusionController.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "setup/PACustomPreset.h"
#include "setup/PACustomPresetsWindowController.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The sheets that ask for text, as the agent shows them (real dialogs), typed
// into from the keyboard of the display: whatever has the focus takes the keys.
// Suites named "...OnDisplay" also run on a real X server.
class TextSheetsOnDisplay : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        AlertPresenter::setShared(&m_dialogs);
    }
    void TearDown() override
    {
        AlertPresenter::setShared(&m_alerts.presenter());
        AgentFixture::TearDown();
    }

    // Types `text` and Return into the window, as the keyboard does.
    static void typeAndReturn(QWindow* window, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        drainEvents();
    }

    DialogAlertPresenter m_dialogs;
};

} // namespace

// Each sheet opens with the focus in its field, what the field held last
// selected; typing replaces it, and Return presses the default button with
// what was typed.
TEST_F(TextSheetsOnDisplay, TypingGoesIntoTheFieldAndReturnConfirmsIt)
{
    PAManagedRecordsController& records = *m_interface->recordsController();
    PAExclusionController& folders = *m_interface->exclusionController();
    PACustomPresetsWindowController& presets = *m_interface->customPresetsController();
    const QString folder = QDir::homePath() + QStringLiteral("/Builds");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The field of the Global Rules' sheet keeps what it held last.
    records.newIP()->setText(QStringLiteral("left from before"));
    QMainWindow* window = controller().window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const struct
    {
        const char* sheet;
        std::function<void()> open;
        std::function<QLineEdit*()> field;
        QString typed;
        std::function<bool()> done;
    } sheets[] = {
        {"Add New Global Rule", [&] { records.popAddView(); }, [&] { return records.newIP(); },
         QStringLiteral("10.0.0.0/8"),
         [&] {
             return !records.recordsLibrary.empty() &&
                    records.recordsLibrary.back()->record() == QLatin1String("10.0.0.0/8");
         }},
        {"Add Managed Folder", [&] { folders.popAddAlert(); }, [&] { return folders.exclusionPath(); },
         folder,
         [&] {
             for (const auto& each : folders.exlusionsLibrary)
                 if (each->path() == folder)
                     return true;
             return false;
         }},
        {"Save Custom Preset", [&] { presets.saveCurrent(); }, [&] { return presets.p_name.data(); },
         QStringLiteral("Office"),
         [&] {
             for (const auto& each : presets.customPresetsLibrary)
                 if (each->presetName() == QLatin1String("Office"))
                     return true;
             return false;
         }},
    };
    for (const auto& each : sheets) {
        SCOPED_TRACE(each.sheet);
        each.open();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (box = visibleTopLevel<QMessageBox>()) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        EXPECT_EQ(box->focusWidget(), each.field()) << "the focus is in the field";
        typeAndReturn(box->windowHandle(), each.typed);
        EXPECT_TRUE(processEventsUntil([&] { return visibleTopLevel<QMessageBox>() == nullptr; }))
            << "Return closes the sheet";
        EXPECT_TRUE(processEventsUntil(each.done)) << "what was typed is taken";
    }
}
