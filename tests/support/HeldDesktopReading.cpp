#include "support/HeldDesktopReading.h"

#include "platform/DesktopEntries.h"
#include "support/ScopedEnvironmentVariable.h"

HeldDesktopReading::HeldDesktopReading()
{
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
