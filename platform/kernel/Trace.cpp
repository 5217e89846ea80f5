/*
 * Writes trace text to standard error or a file, with the target chosen at the first trace or by
 * SetTraceTarget. The target and its stream change only under g_Lock, while g_Mode is atomic so
 * that silent tracing costs one read and no lock.
 */
#include "platform/kernel/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

enum class Mode { Unread, Silent, Active };

std::atomic<Mode> g_Mode{Mode::Unread};
std::mutex g_Lock;
FILE* g_pOut = nullptr;  // guarded by g_Lock; stderr or our own file

void CloseOutLocked()
{
    if (g_pOut && g_pOut != stderr) std::fclose(g_pOut);
    g_pOut = nullptr;
}

void ApplyLocked(const char* setting)
{
    // The old target goes first, so a target that cannot be opened leaves tracing silent.
    CloseOutLocked();
    if (!setting || !*setting) {
        g_Mode = Mode::Silent;
        return;
    }
    if (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "stderr") == 0) {
        g_pOut = stderr;
    } else {
        // The trace may hold host and user names: keep the file private.
        const int fd = open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            g_pOut = fdopen(fd, "a");
            if (!g_pOut) close(fd);
        }
    }
    g_Mode = g_pOut ? Mode::Active : Mode::Silent;
}

}  // namespace

void SetTraceTarget(const char* setting)
{
    std::lock_guard lock(g_Lock);
    ApplyLocked(setting);
}

void Trace(const char* fmt, ...)
{
    if (g_Mode == Mode::Silent) return;
    std::lock_guard lock(g_Lock);
    // Tested again under the lock, as another thread may have set or silenced the target in
    // between.
    if (g_Mode == Mode::Unread) ApplyLocked(std::getenv("ORVELA_TRACE"));
    if (g_Mode != Mode::Active || !fmt) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(g_pOut, fmt, args);
    va_end(args);
    std::fflush(g_pOut);
}

}  // namespace plat
