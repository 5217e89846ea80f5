#pragma once

// The kernel services in one include: tick count, sleep, local and file time, threads and
// named mutexes.
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Thread.h"
