#pragma once

// The C allocator keeps memory a program frees and, once a large block has
// come and gone, raises the bar below which it gives any back: the transient
// trees and buffers of one large configuration would stay in the agent's
// resident size for the rest of its life. After such work the agent hands
// the freed pages back itself.
class FreedMemory
{
public:
    // Fixes the allocator's bars for the life of the process, before any
    // large block: blocks of 256 KiB and more get pages of their own, which
    // go back to the system when freed, and a free top of a heap larger than
    // 1 MiB is cut. Otherwise a thread's heap keeps a top that once held a
    // configuration (tens of MB) resident, which no trim reaches.
    static void configure();
    // Returns the allocator's free pages to the system. Costs a walk over the
    // heap's free blocks: call it after large work, not in a loop.
    static void release();
    // The same on a later turn of the main thread's event loop, once the
    // caller's own temporaries (and those of whoever called it) are gone.
    // Several requests before that turn release once.
    static void releaseSoon();

    // A block that a worker thread takes along with results it hands to
    // another thread, and that is freed after them. A thread's heap keeps its
    // freed top resident, and a trim does not reach it; freeing a block this
    // large makes the allocator gather that heap's freed blocks and cut its
    // top. Without it, the heap that decoded a large configuration stays
    // resident (tens of MB) after the records are gone.
    class ThreadHeapRelease
    {
    public:
        ThreadHeapRelease();
        ~ThreadHeapRelease();
        ThreadHeapRelease(ThreadHeapRelease&& other) noexcept;
        ThreadHeapRelease& operator=(ThreadHeapRelease&& other) noexcept;
        ThreadHeapRelease(const ThreadHeapRelease&) = delete;
        ThreadHeapRelease& operator=(const ThreadHeapRelease&) = delete;

    private:
        void* m_block = nullptr;
    };
};
