#include "platform/FreedMemory.h"

#include "platform/MainQueue.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<bool> g_releasePending{false};

} // namespace

void FreedMemory::configure()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void FreedMemory::release()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Large enough to make a free gather and trim its heap, small enough to stay
// below the bar for pages of its own (set in configure()).
constexpr size_t kHeapReleaseBlock = 128 * 1024;

FreedMemory::ThreadHeapRelease::ThreadHeapRelease()
    : m_block(std::malloc(kHeapReleaseBlock))
{
}

FreedMemory::ThreadHeapRelease::~ThreadHeapRelease()
{
    std::free(m_block);
}

FreedMemory::ThreadHeapRelease::ThreadHeapRelease(ThreadHeapRelease&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr))
{
}

FreedMemory::ThreadHeapRelease& FreedMemory::ThreadHeapRelease::operator=(ThreadHeapRelease&& other) noexcept
{
    if (this != &other) {
        std::free(m_block);
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

void FreedMemory::releaseSoon()
{
    if (g_releasePending.exchange(true))
        return;
    MainQueue::async([] {
        g_releasePending = false;
        release();
    });
}
