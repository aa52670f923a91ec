#include "alerts/PANotifyTimeout.h"

#include "core/SharedState.h"
#include "ui_PANotifyWindowController.h"

#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

PANotifyTimeout::PANotifyTimeout(PANotifyTimers& timers, Ui::PANotifyWindowController& form,
                                 const bool& answered, QObject* parent)
    : QObject(parent)
    , m_timers(timers)
    , ui(form)
    , m_answered(answered)
{
    connect(ui.quietSlider, &QSlider::valueChanged, this, &PANotifyTimeout::updateQuietSlider);
    connect(ui.quietButton, &QCheckBox::clicked, this, &PANotifyTimeout::showHideQuietSlider);
}

int PANotifyTimeout::sliderValue(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(
        std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

QString PANotifyTimeout::secondsTitle(double seconds)
{
    // A time from a damaged configuration still gives a title.
    const double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0.0;
    const qint64 shown = (whole > -9.2e18 && whole < 9.2e18) ? static_cast<qint64>(whole) : 0;
    return QStringLiteral("Silence for %1 seconds").arg(shown);
}

void PANotifyTimeout::m_setIndicator(double value)
{
    m_indicatorValue = value;
    // The bars count in tenths so that a time-out that is no whole number of
    // seconds still fills them exactly.
    for (QProgressBar* bar : {ui.timeoutProgress, ui.timeoutProgressBlock}) {
        bar->setRange(0, static_cast<int>(std::lround(std::max(0.0, notificationsTimeOut.value()) * 10)));
        bar->setValue(static_cast<int>(std::lround(std::max(0.0, value) * 10)));
    }
}

void PANotifyTimeout::start()
{
    ui.timeoutProgress->setVisible(passAppWhenNotificationExpires);
    ui.timeoutProgressBlock->setVisible(!passAppWhenNotificationExpires);
    schedule();
}

void PANotifyTimeout::schedule()
{
    // Whatever this replaces stops first: a timer left running would answer
    // the request a second time.
    stop();
    if (m_answered)
        return;
    m_setIndicator(notificationsTimeOut);
    QPointer<PANotifyTimeout> self(this);
    m_timers.timeoutTimer = Clock::shared().scheduledTimer(notificationsTimeOut, false, [self] {
        if (self)
            emit self->expired();
    });
    m_timers.indicatorTimer = Clock::shared().scheduledTimer(1.0, true, [self] {
        if (self)
            self->decreaseIndicator();
    });
}

void PANotifyTimeout::stop()
{
    invalidateTimer(m_timers.timeoutTimer);
    invalidateTimer(m_timers.indicatorTimer);
}

void PANotifyTimeout::decreaseIndicator()
{
    m_setIndicator(m_indicatorValue - 1.0);
}

void PANotifyTimeout::menuWillOpen()
{
    ++m_openMenus;
    stop();
}

void PANotifyTimeout::menuDidClose()
{
    m_openMenus = std::max(0, m_openMenus - 1);
    // A submenu closing inside another open menu does not restart the count.
    if (m_openMenus == 0 && !m_answered)
        schedule();
}

void PANotifyTimeout::loadQuietPeriod()
{
    ui.quietSlider->hide();
    {
        // Setting the slider from the preferences is no choice of the
        // user's: its action, which stores what the user picks, stays quiet.
        const QSignalBlocker quiet(ui.quietSlider);
        ui.quietSlider->setMaximum(sliderValue(quietMaxTime));
        ui.quietSlider->setValue(sliderValue(quietTime));
    }
    ui.quietButton->setText(secondsTitle(quietTime));
}

void PANotifyTimeout::resetQuietPeriod()
{
    ui.quietButton->setChecked(false);
    ui.quietSlider->setVisible(ui.quietButton->isChecked());
}

void PANotifyTimeout::showQuietChoice(bool shown)
{
    ui.quietButton->setVisible(shown);
    ui.quietSlider->setVisible(shown && ui.quietButton->isChecked());
}

void PANotifyTimeout::updateQuietSlider()
{
    quietTime = ui.quietSlider->value();
    ui.quietButton->setText(secondsTitle(quietTime));
}

void PANotifyTimeout::showHideQuietSlider()
{
    ui.quietSlider->setVisible(ui.quietButton->isChecked());
    quietButtonState = ui.quietButton->isChecked() ? 1 : 0;
}

bool PANotifyTimeout::quietChosen() const
{
    return ui.quietButton->isChecked();
}
