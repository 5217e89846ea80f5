#include "ptz/PtzStopSignal.h"

#include <chrono>

namespace orvela {

bool PtzStopSignal::Wait(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return !m_Wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopped; });
}

void PtzStopSignal::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopped = true;
    }
    m_Wake.notify_all();
}

bool PtzStopSignal::IsStopped() const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bStopped;
}

}  // namespace orvela
