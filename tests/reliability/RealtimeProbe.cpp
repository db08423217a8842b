/*
 * Routes every form of global operator new and delete through malloc, aligned_alloc and free, and
 * wraps the C arming entry points in the rtprobe API. arm and disarm bracket a counting window on
 * the calling thread. disarm converts the C counts to Counts, which ScopedArm adds into its
 * target. selfTest runs one heap pair and one mutex lock under ScopedArm to check that the counts
 * reach it.
 */
#include "RealtimeProbe.h"

#include "RealtimeInterpose.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <sstream>

// The C++ allocation functions go through malloc and free, where the interposers count them.
// Replacing them here, rather than relying on libstdc++'s own going through malloc, keeps the
// count right whatever the runtime does internally.
namespace
{
void* allocateOrThrow (std::size_t n)
{
    // A zero-byte request still asks for one byte, so operator new returns a usable pointer for
    // size zero.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t n, std::align_val_t a)
{
    const auto alignment = static_cast<std::size_t> (a);
    // aligned_alloc wants the size to be a multiple of the alignment, so the size is rounded up: n
    // = 10 at alignment 16 gives (10 + 15) / 16 * 16 = 16, and n = 0 is treated as 1 and also
    // gives 16.
    const auto size = ((n == 0 ? 1 : n) + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc (alignment, size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t n) { return allocateOrThrow (n); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return std::malloc (n == 0 ? 1 : n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return std::malloc (n == 0 ? 1 : n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAlignedOrThrow (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAlignedOrThrow (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    // The nothrow aligned forms turn the bad_alloc thrown by the helper into a null return.
    try { return allocateAlignedOrThrow (n, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (n, a); } catch (...) { return nullptr; }
}

// Every delete form goes to free, whatever size or alignment it is given, since all the new forms
// above get their memory from malloc or aligned_alloc.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace rtprobe
{
Counts& Counts::operator+= (const Counts& o)
{
    allocations += o.allocations;
    deallocations += o.deallocations;
    locks += o.locks;
    tryLocks += o.tryLocks;
    wakes += o.wakes;
    systemCalls += o.systemCalls;
    return *this;
}

std::string Counts::describe() const
{
    std::ostringstream s;
    s << allocations << " allocations, " << deallocations << " deallocations, " << locks << " blocking locks/waits, "
      << tryLocks << " try-locks, " << wakes << " wake-ups, " << systemCalls << " system calls";
    return s.str();
}

void arm() { rtprobe_arm(); }

Counts disarm()
{
    const auto c = rtprobe_disarm();
    Counts r;
    r.allocations = c.allocations;
    r.deallocations = c.deallocations;
    r.locks = c.locks;
    r.tryLocks = c.tryLocks;
    r.wakes = c.wakes;
    r.systemCalls = c.systemCalls;
    return r;
}

bool selfTest (std::string& whyNot)
{
    std::mutex m;
    Counts c;
    {
        // The scope closes before the check, so the destructor has already added the counts into
        // c, and building the failure message is not counted.
        ScopedArm armed (c);
        // volatile keeps the compiler from eliding the pair.
        int* volatile p = new int (1);
        delete p;
        m.lock();
        m.unlock();
    }
    if (c.allocations != 1 || c.deallocations != 1 || c.locks != 1)
    {
        whyNot = "new/delete/std::mutex on an armed thread counted as: " + c.describe();
        return false;
    }
    return true;
}
} // namespace rtprobe
