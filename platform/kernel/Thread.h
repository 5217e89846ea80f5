#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <pthread.h>

#include "platform/kernel/Clock.h"

namespace plat {

// The exit code a thread reports while it still runs.
inline constexpr uint32_t kStillActive = 259;

// Owner of one worker thread. Create starts it suspended; Resume lets it run its procedure.
// The destructor joins (a thread never resumed ends without running), so whatever the
// procedure touches must outlive the owner. Move-only; members other than Wait/GetExitCode
// are for the owning thread.
class Thread {
public:
    using Proc = std::function<uint32_t()>;

    Thread() = default;
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the thread suspended. 0 when one exists already or the system refuses.
    [[nodiscard]] bool Create(Proc proc);
    // Create and Resume in one.
    [[nodiscard]] bool Start(Proc proc);
    void Resume();

    [[nodiscard]] bool IsValid() const { return m_pState != nullptr; }
    // Procedure's return value, or kStillActive while running (or suspended). 0 without a thread.
    [[nodiscard]] bool GetExitCode(uint32_t& code) const;
    // True once the procedure has returned; false when the limit passed first.
    [[nodiscard]] bool Wait(uint32_t timeoutMs) const;
    // Waits for the end (a suspended thread exits without running) and frees the thread.
    // Called on the thread itself it only lets go, as a join there could never return.
    void Join();

private:
    struct State;
    static void* Entry(void* arg);

    std::shared_ptr<State> m_pState;  // the running thread holds a reference too
    pthread_t m_hThread{};
};

}  // namespace plat
