#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel/Thread.h"

namespace plat {

// One running copy per storage root. The copy that holds the lock (flock on
// <root>/.<name>.lock, freed by the system when the process ends) listens on a local socket
// beside it; a later copy finds the lock taken and asks through that socket for the first
// copy's window to come to the front. Only processes of the same user are answered.
//
// Threads: Create, Listen, RequestFront and Close belong to the caller's thread. The front
// callback runs on the listening thread, so it must only post to the user interface.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance() { Close(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Tries to take the lock named after `name`. 0 only when the lock file cannot be made;
    // AlreadyExists then tells whether another copy holds it.
    [[nodiscard]] bool Create(std::u16string_view name);
    [[nodiscard]] bool AlreadyExists() const { return m_bAlreadyExists; }

    // The first copy, once its window exists: answer front requests by calling onFront.
    [[nodiscard]] bool Listen(std::function<void()> onFront);

    // Another copy: ask the first to come to the front. 1 when it answered within the limit;
    // 0 when it is not listening (yet), for example while it still creates its window.
    [[nodiscard]] bool RequestFront(uint32_t timeoutMs = 500) const;

    // Stops listening and lets the lock go.
    void Close();

private:
    uint32_t ListenLoop();

    std::string m_LockPath;
    std::string m_SocketPath;
    int m_nLockFd = -1;
    int m_nListenFd = -1;
    int m_WakeFds[2] = {-1, -1};  // written by Close to end the listening thread
    bool m_bAlreadyExists = false;
    std::function<void()> m_OnFront;
    Thread m_Listener;
};

}  // namespace plat
