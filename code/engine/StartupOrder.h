// Order of the program's static objects. The memory manager is built first and destroyed
// last, so its exit report can still use the logs; the logs outlive the profiler's report.
#pragma once

// Use as: SomeType object STARTUP_ORDER(STARTUP_LOGS)(arguments);
#define STARTUP_ORDER(priority) __attribute__((init_priority(priority)))
#define STARTUP_MEMMAN 1000
#define STARTUP_PROFILER 1010
#define STARTUP_LOGS 1020
#define STARTUP_SYMBOLS 1030
#define STARTUP_LOCKS 1040
