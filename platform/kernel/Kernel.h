#pragma once

// The kernel services in one include: tick count, sleep, local and file time, threads and
// named mutexes.
#include "platform/kernel/Clock.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Thread.h"
