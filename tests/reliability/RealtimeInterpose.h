#ifndef CORVELANE_REALTIME_INTERPOSE_H
#define CORVELANE_REALTIME_INTERPOSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Per-thread counts; see RealtimeProbe.h for what each field covers. */
struct rtprobe_counts
{
    uint64_t allocations;
    uint64_t deallocations;
    uint64_t locks;
    uint64_t tryLocks;
    uint64_t wakes;
    uint64_t systemCalls;
};

void rtprobe_arm (void);
struct rtprobe_counts rtprobe_disarm (void);

#ifdef __cplusplus
}
#endif

#endif
