#include "support/HeldDesktopReading.h"

#include "platform/DesktopEntries.h"
#include "support/ScopedEnvironmentVariable.h"

HeldDesktopReading::HeldDesktopReading()
{
    // A reading already under way (the composition root starts one) must end
    // and be forgotten first: ending after the handler is in place, it would
    // be the one held, with its root's entries already read.
    DesktopEntries::reset();
    m_previousHandler = DesktopEntries::setReadHandler([this] {
        if (m_readings.fetch_add(1) == 0)
            m_gate.pass();
        if (m_previousHandler)
            m_previousHandler();
    });
    ScopedEnvironmentVariable root("PALISOR_ROOT", m_otherRoot.path().toUtf8());
    DesktopEntries::prepare();
}

HeldDesktopReading::~HeldDesktopReading()
{
    release();
    DesktopEntries::reset();
    DesktopEntries::setReadHandler(m_previousHandler);
}

bool HeldDesktopReading::isHeld()
{
    return m_gate.waitForWaiting(1);
}

void HeldDesktopReading::release()
{
    m_gate.open();
}
