#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>

namespace Ui {
class PANotifyWindowController;
}

// The alert's two timers, under the names the alert is known by; the alert
// carries them and PANotifyTimeout runs them.
struct PANotifyTimers
{
    // Once, after the time-out: the request gets the time-out's answer.
    TimerRef timeoutTimer;
    // Every second: the bars count down.
    TimerRef indicatorTimer;
};

// The alert's time-out and its quiet period. The time-out counts down in the
// two bars (the one shown tells what the time-out answers), stops while a
// menu of the alert is open and starts again from the top once the last one
// closes. The quiet period is the switch and slider that silence the app for
// a few seconds after a pass or block of its address. Made with the alert's
// window; main thread only.
class PANotifyTimeout : public QObject
{
    Q_OBJECT

public:
    // The bars, the switch and the slider are `form`'s; `answered` is the
    // alert's, set once the request has its answer: nothing counts after it.
    PANotifyTimeout(PANotifyTimers& timers, Ui::PANotifyWindowController& form, const bool& answered,
                    QObject* parent = nullptr);

    // Shows the bar of the time-out's answer and counts down from the top.
    void start();
    // Counts down from the top, the running count stopped first.
    void schedule();
    void stop();
    void decreaseIndicator();
    double indicatorValue() const { return m_indicatorValue; }

    // The count stops while any menu is open and starts again as the last
    // one closes.
    void menuWillOpen();
    void menuDidClose();

    // The quiet period as the preferences have it, its slider hidden.
    void loadQuietPeriod();
    // Each request starts with the quiet period off.
    void resetQuietPeriod();
    // The quiet period is offered only with the address row chosen.
    void showQuietChoice(bool shown);
    void updateQuietSlider();
    void showHideQuietSlider();
    bool quietChosen() const;

    // A preference as a slider position; one from a damaged configuration
    // that is no number, or no int, still gives one.
    static int sliderValue(double value);
    static QString secondsTitle(double seconds);

signals:
    // The time-out ran out with no answer given.
    void expired();

private:
    void m_setIndicator(double value);

    PANotifyTimers& m_timers;
    Ui::PANotifyWindowController& ui;
    const bool& m_answered;
    double m_indicatorValue = 0.0;
    int m_openMenus = 0;
};
