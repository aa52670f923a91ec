#include "alerts/PANotifyTimeout.h"

#include "core/SharedState.h"
#include "support/ManualClock.h"
#include "support/SharedStateReset.h"
#include "ui_PANotifyWindowController.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The time-out on a bare form, with no alert, request or daemon around it.
TEST(PANotifyTimeoutTest, CountsDownHoldsForOpenMenusAndStopsAtTheAnswer)
{
    resetSharedState();
    notificationsTimeOut = 5.0;
    ScopedManualClock clock;
    QWidget window;
    Ui::PANotifyWindowController form;
    form.setupUi(&window);
    PANotifyTimers timers;
    bool answered = false;
    PANotifyTimeout timeout(timers, form, answered);
    int expired = 0;
    QObject::connect(&timeout, &PANotifyTimeout::expired, [&] { ++expired; });

    timeout.start();
    clock->advance(2);
    EXPECT_EQ(timeout.indicatorValue(), 3.0);
    EXPECT_EQ(form.timeoutProgress->value(), 30) << "tenths of a second";

    // A submenu closing inside an open menu keeps the count held; the last
    // one to close starts it again from the top.
    timeout.menuWillOpen();
    timeout.menuWillOpen();
    timeout.menuDidClose();
    clock->advance(10);
    EXPECT_EQ(expired, 0);
    timeout.menuDidClose();
    EXPECT_EQ(timeout.indicatorValue(), 5.0);
    clock->advance(5);
    EXPECT_EQ(expired, 1);

    // Once the request has its answer, nothing counts again.
    answered = true;
    timeout.schedule();
    timeout.menuWillOpen();
    timeout.menuDidClose();
    clock->advance(20);
    EXPECT_EQ(expired, 1);
    resetSharedState();
}

} // namespace
