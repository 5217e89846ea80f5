/*
 * Passes a live session's messages, error code and painted pictures to the tool's thread: posting
 * takes the lock and signals, Wait sleeps on that signal, and Take drains the queue oldest first.
 */
#include "cli/LiveQueue.h"

#include <chrono>

#include "core/LiveSession.h"

namespace orvela::cli {

void LiveQueue::PostLive(uint32_t message)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.push_back(message);
    }
    m_Changed.notify_all();
}

void LiveQueue::ClearCameras()
{
    m_Cameras.clear();
    m_nSelectedEntry = -1;
}

void LiveQueue::AddCamera(const char16_t* name) { m_Cameras.emplace_back(name ? name : u""); }

void LiveQueue::SelectCameraEntry(int index) { m_nSelectedEntry = index; }

int LiveQueue::PaintLiveView(LiveSession& s)
{
    if (s.m_bFrameReady && m_OnPicture) m_OnPicture(s);
    // The frame counts as shown even when no callback is set.
    s.m_bFrameReady = 0;
    return 1;
}

void LiveQueue::PostDvrError(int code)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_nDvrError = code;
    }
    m_Changed.notify_all();
}

void LiveQueue::Notify()
{
    {
        // Taking the lock for a moment keeps this signal from falling between a waiter's check of
        // `ready` and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(m_Lock);
    }
    m_Changed.notify_all();
}

bool LiveQueue::Wait(const std::function<bool()>& ready, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !m_Messages.empty() || m_nDvrError.load() != 0 || ready();
    });
}

bool LiveQueue::Take(uint32_t& message)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Messages.empty()) return false;
    message = m_Messages.front();
    m_Messages.pop_front();
    return true;
}

}  // namespace orvela::cli
