/*
 * Gives threads of one process recursive mutexes that they share by name. Create finds or makes
 * the shared state under g_RegistryLock and keeps a strong reference in the handle. Wait and
 * Release then work on that state alone, under its own m_Lock, which is held only for short steps:
 * a caller owns the mutex through m_Owner and m_nCount, not by keeping m_Lock.
 */
#include "platform/kernel/NamedMutex.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace plat {

struct NamedMutex::Object {
    std::mutex m_Lock;
    std::condition_variable m_Freed;
    std::thread::id m_Owner;  // guarded by m_Lock; default id = not owned
    uint32_t m_nCount = 0;    // recursion depth of the owner
};

namespace {

// Names to live objects. Weak references, so a name is free again once its last handle is
// closed and the next Create reports it as new.
std::mutex g_RegistryLock;
// std::less<> lets Create search with its string_view, without building a u16string first.
std::map<std::u16string, std::weak_ptr<NamedMutex::Object>, std::less<>> g_Registry;

}  // namespace

NamedMutex::~NamedMutex() { Close(); }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept
{
    // Without this test a self-move would drop the object in Close before moving it.
    if (this != &other) {
        Close();
        m_pObject = std::move(other.m_pObject);
        m_bAlreadyExisted = other.m_bAlreadyExisted;
    }
    return *this;
}

bool NamedMutex::Create(std::u16string_view name, bool initialOwner)
{
    if (m_pObject) return false;
    m_bAlreadyExisted = false;
    std::shared_ptr<Object> object;
    if (!name.empty()) {
        std::lock_guard lock(g_RegistryLock);
        auto it = g_Registry.find(name);
        // lock() gives null when the entry is still there but its last handle has closed. Such an
        // entry is refilled below, because emplace would not replace an existing key.
        if (it != g_Registry.end()) object = it->second.lock();
        if (object) {
            m_bAlreadyExisted = true;
        } else {
            object.reset(new (std::nothrow) Object);
            if (!object) return false;
            if (it != g_Registry.end()) {
                it->second = object;
            } else {
                g_Registry.emplace(std::u16string(name), object);
            }
            // Forget names whose objects have gone, so the table does not grow for ever.
            std::erase_if(g_Registry, [](const auto& entry) { return entry.second.expired(); });
        }
    } else {
        object.reset(new (std::nothrow) Object);
        if (!object) return false;
    }
    m_pObject = std::move(object);
    if (initialOwner && !m_bAlreadyExisted) {
        std::lock_guard lock(m_pObject->m_Lock);
        m_pObject->m_Owner = std::this_thread::get_id();
        m_pObject->m_nCount = 1;
    }
    return true;
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs)
{
    if (!m_pObject) return WaitResult::Failed;
    Object& o = *m_pObject;
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(o.m_Lock);
    if (o.m_nCount > 0 && o.m_Owner == self) {
        ++o.m_nCount;
        return WaitResult::Signaled;
    }
    // Tested again after each wake-up, so a spurious one, or a thread that took the mutex first,
    // only leads to more waiting.
    auto isFree = [&] { return o.m_nCount == 0; };
    if (timeoutMs == kInfinite) {
        o.m_Freed.wait(lock, isFree);
    } else if (!o.m_Freed.wait_for(lock, std::chrono::microseconds(ScaledWaitUs(timeoutMs)),
                                   isFree)) {
        return WaitResult::TimedOut;
    }
    o.m_Owner = self;
    o.m_nCount = 1;
    return WaitResult::Signaled;
}

bool NamedMutex::Release()
{
    if (!m_pObject) return false;
    Object& o = *m_pObject;
    std::lock_guard lock(o.m_Lock);
    if (o.m_nCount == 0 || o.m_Owner != std::this_thread::get_id()) return false;
    // After two Waits by the owner the count is 2: the first Release makes it 1 and wakes nobody,
    // the second makes it 0 and frees the mutex.
    if (--o.m_nCount == 0) {
        o.m_Owner = std::thread::id();
        // One waiter is enough, since only one can take the mutex.
        o.m_Freed.notify_one();
    }
    return true;
}

void NamedMutex::Close() { m_pObject.reset(); }

}  // namespace plat
