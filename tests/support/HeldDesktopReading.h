#pragma once

#include "support/ThreadGate.h"

#include <QTemporaryDir>

#include <atomic>
#include <functional>

// Stands for a slow applications folder: holds the thread that reads the
// desktop's entries at the end of a reading of another, empty root, so the
// entries of the root the test runs under stay unread, and a reading they
// need waits behind it, until release(). What waits for them shows then.
class HeldDesktopReading
{
public:
    HeldDesktopReading();
    // Releases, forgets what was read and puts back the read handler.
    ~HeldDesktopReading();
    HeldDesktopReading(const HeldDesktopReading&) = delete;
    HeldDesktopReading& operator=(const HeldDesktopReading&) = delete;

    // Whether the reading thread is held now (waits up to 5 s for it).
    bool isHeld();
    void release();
    // Readings ended so far, the held one included.
    int readings() const { return m_readings.load(); }

private:
    QTemporaryDir m_otherRoot;
    ThreadGate m_gate;
    std::atomic<int> m_readings{0};
    std::function<void()> m_previousHandler;
};
