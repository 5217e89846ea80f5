/*
 * Runs a procedure on a pthread that first waits to be resumed or cancelled. Owner and thread
 * share one State, whose flags and exit code change under its lock, with a notification on its
 * condition variable for each flag change. Create hands the thread its own reference to that
 * State, so it stays valid even when the owner lets go first.
 */
#include "platform/kernel/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

namespace plat {

struct Thread::State {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    Proc m_Proc;
    bool m_bResumed = false;
    bool m_bCancelled = false;
    bool m_bFinished = false;
    uint32_t m_nExitCode = kStillActive;
};

void* Thread::Entry(void* arg)
{
    // Takes over the heap-allocated reference from Create and frees it on every way out.
    const std::unique_ptr<std::shared_ptr<State>> ref(static_cast<std::shared_ptr<State>*>(arg));
    State& s = **ref;
    {
        std::unique_lock lock(s.m_Lock);
        s.m_Changed.wait(lock, [&] { return s.m_bResumed || s.m_bCancelled; });
        // Resumed wins over cancelled: after Resume, a Join that comes before the thread wakes
        // still lets the procedure run.
        if (s.m_bCancelled && !s.m_bResumed) {
            s.m_nExitCode = 0;
            s.m_bFinished = true;
            s.m_Changed.notify_all();
            return nullptr;
        }
    }
    // Called without the lock, so that GetExitCode, Wait and Join can take it meanwhile.
    const uint32_t code = s.m_Proc();
    std::lock_guard lock(s.m_Lock);
    s.m_nExitCode = code;
    s.m_bFinished = true;
    s.m_Changed.notify_all();
    return nullptr;
}

Thread::~Thread() { Join(); }

// The source is left without a State, so its destructor's Join returns at once and its stale
// handle is not used.
Thread::Thread(Thread&& other) noexcept
    : m_pState(std::move(other.m_pState)), m_hThread(other.m_hThread)
{
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // The thread held so far must end before its handle is overwritten.
        Join();
        m_pState = std::move(other.m_pState);
        m_hThread = other.m_hThread;
    }
    return *this;
}

bool Thread::Create(Proc proc)
{
    if (m_pState || !proc) return false;
    std::shared_ptr<State> state(new (std::nothrow) State);
    if (!state) return false;
    state->m_Proc = std::move(proc);
    auto* ref = new (std::nothrow) std::shared_ptr<State>(state);
    if (!ref) return false;
    if (pthread_create(&m_hThread, nullptr, &Thread::Entry, ref) != 0) {
        // No thread was created to take the reference over.
        delete ref;
        return false;
    }
    m_pState = std::move(state);
    return true;
}

bool Thread::Start(Proc proc)
{
    if (!Create(std::move(proc))) return false;
    Resume();
    return true;
}

void Thread::Resume()
{
    if (!m_pState) return;
    std::lock_guard lock(m_pState->m_Lock);
    m_pState->m_bResumed = true;
    m_pState->m_Changed.notify_all();
}

bool Thread::GetExitCode(uint32_t& code) const
{
    if (!m_pState) return false;
    std::lock_guard lock(m_pState->m_Lock);
    code = m_pState->m_nExitCode;
    return true;
}

bool Thread::Wait(uint32_t timeoutMs) const
{
    if (!m_pState) return true;
    std::unique_lock lock(m_pState->m_Lock);
    auto done = [&] { return m_pState->m_bFinished; };
    if (timeoutMs == kInfinite) {
        m_pState->m_Changed.wait(lock, done);
        return true;
    }
    // Returns the last result of done, so a finish right at the limit still counts.
    return m_pState->m_Changed.wait_for(lock, std::chrono::microseconds(ScaledWaitUs(timeoutMs)),
                                        done);
}

void Thread::Join()
{
    if (!m_pState) return;
    {
        std::lock_guard lock(m_pState->m_Lock);
        m_pState->m_bCancelled = true;
        m_pState->m_Changed.notify_all();
    }
    if (pthread_equal(pthread_self(), m_hThread)) {
        pthread_detach(m_hThread);
    } else {
        pthread_join(m_hThread, nullptr);
    }
    m_pState.reset();
}

}  // namespace plat
