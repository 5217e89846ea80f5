#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/kernel/Clock.h"

namespace plat {

enum class WaitResult : uint32_t {
    Signaled = 0,          // the calling thread owns the mutex now
    TimedOut = 0x102,      // the limit passed while another thread held it
    Failed = 0xFFFFFFFFu,  // no mutex open on this handle
};

// A mutex known by name inside this process: every handle created with the same name shares
// one object, which lives while any handle is open. It is recursive: the owning thread may
// wait again and must release as often. Handles are move-only and used by one thread at a
// time; the object behind them is shared by any number of threads.
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept = default;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens the mutex of that name, creating it when no handle to it is open. An empty name
    // makes a private mutex. With initialOwner the calling thread takes it at once, but only
    // when it was created here. 0 when this handle is already open or memory runs out.
    [[nodiscard]] bool Create(std::u16string_view name, bool initialOwner = false);
    // True when Create found the mutex existing (the platform's "already exists" last error).
    [[nodiscard]] bool AlreadyExisted() const { return m_bAlreadyExisted; }
    [[nodiscard]] bool IsOpen() const { return m_pObject != nullptr; }

    [[nodiscard]] WaitResult Wait(uint32_t timeoutMs = kInfinite);
    // 0 when the calling thread does not own it.
    bool Release();
    // Drops this handle. Ownership held by the calling thread is kept until it releases it
    // through another handle, as on the platform; without one the object simply goes.
    void Close();

    struct Object;

private:
    std::shared_ptr<Object> m_pObject;
    bool m_bAlreadyExisted = false;
};

// Holds a NamedMutex for a scope; Locked() says whether the wait succeeded.
class MutexLock {
public:
    explicit MutexLock(NamedMutex& mutex, uint32_t timeoutMs = kInfinite)
        : m_Mutex(mutex), m_bLocked(mutex.Wait(timeoutMs) == WaitResult::Signaled)
    {
    }
    ~MutexLock()
    {
        if (m_bLocked) m_Mutex.Release();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    [[nodiscard]] bool Locked() const { return m_bLocked; }

private:
    NamedMutex& m_Mutex;
    bool m_bLocked;
};

}  // namespace plat
