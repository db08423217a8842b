#pragma once

#include <cstdint>
#include <string>

// Counts what a thread does that an audio callback must not do: heap traffic, blocking
// synchronisation and sleeping or yielding system calls. RealtimeProbe.cpp replaces the
// global allocation functions and interposes the pthread and libc entry points in the test
// executable, so every caller in the process (JUCE, the C++ runtime, a dlopen'ed bundle)
// reaches them. Counting happens only on threads that armed the probe, and each thread keeps
// its own counts, so other threads may allocate and lock freely meanwhile.
//
// Covered: malloc, calloc, realloc, free, memalign, posix_memalign, aligned_alloc, valloc,
// every form of operator new and delete; pthread_mutex_lock, _trylock, _timedlock,
// pthread_rwlock_(rd|wr|tryrd|trywr|timedrd|timedwr)lock, pthread_spin_lock,
// pthread_cond_wait, _timedwait, _signal, _broadcast, sem_wait, _timedwait, _post;
// syscall (covers a raw futex), sched_yield, nanosleep, clock_nanosleep, usleep, sleep;
// read, write, open, openat, close.
// Not covered: anything libc does internally without going through its exported symbols,
// inline system call instructions, and spin locks made of atomics alone (JUCE's SpinLock is
// seen only when it gives up and yields).
namespace rtprobe
{
struct Counts
{
    std::uint64_t allocations = 0;   // malloc family and operator new
    std::uint64_t deallocations = 0; // free and operator delete (non-null pointers)
    std::uint64_t locks = 0;         // blocking lock or wait calls
    std::uint64_t tryLocks = 0;      // non-blocking lock attempts
    std::uint64_t wakes = 0;         // condition signal/broadcast, sem_post
    std::uint64_t systemCalls = 0;   // syscall, sleeps, yields, file I/O

    std::uint64_t total() const { return allocations + deallocations + locks + tryLocks + wakes + systemCalls; }
    Counts& operator+= (const Counts& o);
    std::string describe() const;
};

// Starts counting on the calling thread from zero.
void arm();
// Stops counting on the calling thread and returns what it counted since arm().
Counts disarm();

// Arms on construction, adds the counts to `into` on destruction.
class ScopedArm
{
public:
    explicit ScopedArm (Counts& into) : target (into) { arm(); }
    ~ScopedArm() { target += disarm(); }
    ScopedArm (const ScopedArm&) = delete;
    ScopedArm& operator= (const ScopedArm&) = delete;

private:
    Counts& target;
};

// True when the interposers are really in the call path (a self-check of the probe).
bool selfTest (std::string& whyNot);
} // namespace rtprobe
