/* The interposers behind RealtimeProbe.h. Written in C so that each definition can match
   glibc's prototype without C++ exception specifications getting in the way. The executable
   that links this file exports these symbols (ENABLE_EXPORTS), so the dynamic linker binds
   every caller in the process to them, including a bundle loaded later with dlopen.

   Memory goes to glibc's own allocator through its __libc_* entry points: whatever allocates
   or frees, and whichever path it takes, the heap stays one and the same. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "RealtimeInterpose.h"

/* glibc's internal allocator entry points; calling them directly reaches the real heap without
   re-entering the interposed malloc and friends defined below. */
extern void* __libc_malloc (size_t);
extern void* __libc_calloc (size_t, size_t);
extern void* __libc_realloc (void*, size_t);
extern void* __libc_memalign (size_t, size_t);
extern void __libc_free (void*);

/* Thread-local with the initial-exec model: each thread counts only its own calls, and access is a
   fixed offset from the thread pointer rather than a runtime TLS lookup. */
static __thread int armed __attribute__ ((tls_model ("initial-exec")));
static __thread struct rtprobe_counts counts __attribute__ ((tls_model ("initial-exec")));

void rtprobe_arm (void)
{
    /* The tallies are zeroed before armed is set, so the new stretch never starts from stale
       numbers. */
    struct rtprobe_counts zero = { 0, 0, 0, 0, 0, 0 };
    counts = zero;
    armed = 1;
}

struct rtprobe_counts rtprobe_disarm (void)
{
    /* armed is cleared before the tallies are returned, so no later call on this thread adds to
       them. */
    armed = 0;
    return counts;
}

extern char* getenv (const char*);
extern long strtol (const char*, char**, int);

/* A debugging aid: RTPROBE_TRAP=N in the environment stops the program at the Nth counted call
   within one armed stretch (RTPROBE_TRAP_ALLOCATION=N: the Nth allocation), so that a
   debugger shows who made it. */
static long trapAtCount = -1, trapAtAllocation = -1;

/* An unset variable reads as 0, which leaves that trap off. */
static long fromEnvironment (const char* name)
{
    const char* text = getenv (name);
    return text != NULL ? strtol (text, NULL, 10) : 0;
}

/* Called after the field has been incremented, so the sum includes the current call: with
   RTPROBE_TRAP=3, the third counted call of an armed stretch traps. */
static void counted (int isAllocation)
{
    /* -1 means the environment has not been read yet; the first counted call reads both variables,
       and an unset one stores 0. */
    if (trapAtCount < 0)
    {
        trapAtCount = fromEnvironment ("RTPROBE_TRAP");
        trapAtAllocation = fromEnvironment ("RTPROBE_TRAP_ALLOCATION");
    }
    const uint64_t all = counts.allocations + counts.deallocations + counts.locks + counts.tryLocks + counts.wakes + counts.systemCalls;
    /* __builtin_trap stops the process inside the offending call, so a debugger's backtrace shows
       who made it. */
    if ((trapAtCount > 0 && all == (uint64_t) trapAtCount)
        || (isAllocation && trapAtAllocation > 0 && counts.allocations == (uint64_t) trapAtAllocation))
        __builtin_trap();
}

/* Counts only on an armed thread; the address comparison tells counted whether this call bumped
   the allocation tally, which RTPROBE_TRAP_ALLOCATION watches. */
#define COUNT(field) \
    do { if (armed) { ++counts.field; counted (&counts.field == &counts.allocations); } } while (0)

/* Looked up once per function; a racing first lookup only repeats the same answer. */
#define REAL(name) \
    static __typeof__ (&name) real_##name; \
    if (real_##name == NULL) \
        real_##name = (__typeof__ (&name)) dlsym (RTLD_NEXT, #name)

/* ---- heap ------------------------------------------------------------------------------ */

void* malloc (size_t n)
{
    /* Counted on an armed thread, then handed straight to glibc's allocator. */
    COUNT (allocations);
    return __libc_malloc (n);
}

void* calloc (size_t n, size_t size)
{
    COUNT (allocations);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t n)
{
    /* A realloc counts as one allocation whether it grows, shrinks or moves the block, and never
       as a free. */
    COUNT (allocations);
    return __libc_realloc (p, n);
}

void free (void* p)
{
    /* free(NULL) does nothing, so it is not counted. */
    if (p != NULL)
        COUNT (deallocations);
    __libc_free (p);
}

void* memalign (size_t alignment, size_t n)
{
    COUNT (allocations);
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    COUNT (allocations);
    /* Served by __libc_memalign, as memalign is. */
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    /* Counted before the alignment check, so a rejected request still shows as an allocation. The
       alignment must be a power of two no smaller than a pointer: 24 fails because 24 & 23 is 16. */
    COUNT (allocations);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, n);
    if (p == NULL)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (size_t n)
{
    COUNT (allocations);
    /* valloc aligns to a 4096-byte page. */
    return __libc_memalign (4096, n);
}

void* pvalloc (size_t n)
{
    COUNT (allocations);
    /* pvalloc also rounds the size up to whole pages: n = 5000 gives (5000 + 4095) & ~4095 = 8192. */
    return __libc_memalign (4096, (n + 4095) & ~(size_t) 4095);
}

/* ---- blocking synchronisation ---------------------------------------------------------- */

int pthread_mutex_lock (pthread_mutex_t* m)
{
    /* REAL looks up the next definition of the symbol once with dlsym(RTLD_NEXT); the call is then
       counted and forwarded with its arguments unchanged. */
    REAL (pthread_mutex_lock);
    COUNT (locks);
    return real_pthread_mutex_lock (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    REAL (pthread_mutex_trylock);
    /* Try-locks go to their own tally because they return at once instead of blocking. */
    COUNT (tryLocks);
    return real_pthread_mutex_trylock (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    REAL (pthread_mutex_timedlock);
    COUNT (locks);
    return real_pthread_mutex_timedlock (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    REAL (pthread_rwlock_rdlock);
    COUNT (locks);
    return real_pthread_rwlock_rdlock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    REAL (pthread_rwlock_wrlock);
    COUNT (locks);
    return real_pthread_rwlock_wrlock (l);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
{
    REAL (pthread_rwlock_tryrdlock);
    COUNT (tryLocks);
    return real_pthread_rwlock_tryrdlock (l);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
{
    REAL (pthread_rwlock_trywrlock);
    COUNT (tryLocks);
    return real_pthread_rwlock_trywrlock (l);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const struct timespec* t)
{
    REAL (pthread_rwlock_timedrdlock);
    COUNT (locks);
    return real_pthread_rwlock_timedrdlock (l, t);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const struct timespec* t)
{
    REAL (pthread_rwlock_timedwrlock);
    COUNT (locks);
    return real_pthread_rwlock_timedwrlock (l, t);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
    REAL (pthread_spin_lock);
    COUNT (locks);
    return real_pthread_spin_lock (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    REAL (pthread_cond_wait);
    /* A condition wait can block like a lock, so it counts under locks; signal and broadcast count
       as wakes. */
    COUNT (locks);
    return real_pthread_cond_wait (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    REAL (pthread_cond_timedwait);
    COUNT (locks);
    return real_pthread_cond_timedwait (c, m, t);
}

int pthread_cond_signal (pthread_cond_t* c)
{
    REAL (pthread_cond_signal);
    COUNT (wakes);
    return real_pthread_cond_signal (c);
}

int pthread_cond_broadcast (pthread_cond_t* c)
{
    REAL (pthread_cond_broadcast);
    COUNT (wakes);
    return real_pthread_cond_broadcast (c);
}

int sem_wait (sem_t* s)
{
    REAL (sem_wait);
    /* Semaphores follow the same split: waits count as locks, sem_post as a wake. */
    COUNT (locks);
    return real_sem_wait (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    REAL (sem_timedwait);
    COUNT (locks);
    return real_sem_timedwait (s, t);
}

int sem_post (sem_t* s)
{
    REAL (sem_post);
    COUNT (wakes);
    return real_sem_post (s);
}

/* ---- system calls ---------------------------------------------------------------------- */

long syscall (long number, ...)
{
    REAL (syscall);
    /* The number of arguments passed is unknown here, so six argument words are forwarded, the
       most a Linux system call takes. */
    COUNT (systemCalls);
    va_list ap;
    va_start (ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg (ap, long);
    va_end (ap);
    return real_syscall (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int sched_yield (void)
{
    REAL (sched_yield);
    /* Yielding and sleeping both enter the kernel, so they count as system calls. */
    COUNT (systemCalls);
    return real_sched_yield();
}

int nanosleep (const struct timespec* req, struct timespec* rem)
{
    REAL (nanosleep);
    COUNT (systemCalls);
    return real_nanosleep (req, rem);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* req, struct timespec* rem)
{
    REAL (clock_nanosleep);
    COUNT (systemCalls);
    return real_clock_nanosleep (clock, flags, req, rem);
}

int usleep (unsigned int usec)
{
    REAL (usleep);
    COUNT (systemCalls);
    return real_usleep (usec);
}

unsigned int sleep (unsigned int seconds)
{
    REAL (sleep);
    COUNT (systemCalls);
    return real_sleep (seconds);
}

long read (int fd, void* buf, size_t n)
{
    REAL (read);
    COUNT (systemCalls);
    return real_read (fd, buf, n);
}

long write (int fd, const void* buf, size_t n)
{
    REAL (write);
    COUNT (systemCalls);
    return real_write (fd, buf, n);
}

int open (const char* path, int flags, ...)
{
    REAL (open);
    COUNT (systemCalls);
    va_list ap;
    va_start (ap, flags);
    /* A mode argument is passed only with O_CREAT or O_TMPFILE, so it is read from the variadic
       list only then. */
    const unsigned int mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg (ap, unsigned int) : 0u;
    va_end (ap);
    return real_open (path, flags, mode);
}

int openat (int dir, const char* path, int flags, ...)
{
    REAL (openat);
    COUNT (systemCalls);
    va_list ap;
    va_start (ap, flags);
    const unsigned int mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg (ap, unsigned int) : 0u;
    va_end (ap);
    return real_openat (dir, path, flags, mode);
}

int close (int fd)
{
    REAL (close);
    /* Like read, write and open, close is counted as a system call on an armed thread before being
       forwarded. */
    COUNT (systemCalls);
    return real_close (fd);
}
