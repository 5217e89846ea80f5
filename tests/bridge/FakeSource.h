#pragma once

// A camera source for the relay's tests: pictures of one grey level that counts up, on a
// thread of its own, with starts that fail or streams that drop when a test says so.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/CameraSource.h"
#include "platform/kernel/Thread.h"

namespace orvela::bridge::test {

using namespace std::chrono_literals;

// What the fake sources of one test did and are to do.
struct FakeScript {
    std::atomic<int> m_nStarts{0};
    std::atomic<int> m_nStops{0};
    std::atomic<int> m_nRunning{0};
    std::atomic<int> m_bDrop{0};  // running sources report a drop
    std::atomic<int> m_nFailFirst{0};  // so many starts fail before one streams
    SourceOutcome::Kind m_FailKind = SourceOutcome::Kind::Failed;
    std::vector<std::string> m_Names{"Gate", "Yard"};
    std::mutex m_Lock;
    std::vector<std::chrono::steady_clock::time_point> m_StartTimes;
};

// Paints a 48 x 32 picture of one grey level every 5 ms on its own thread.
class FakeSource final : public CameraSource {
public:
    explicit FakeSource(FakeScript& script) : m_Script(script) {}
    ~FakeSource() override { Stop(); }

    SourceOutcome Start(PictureTarget& target) override
    {
        SourceOutcome out;
        out.m_CameraNames = m_Script.m_Names;
        {
            std::lock_guard<std::mutex> lock(m_Script.m_Lock);
            m_Script.m_StartTimes.push_back(std::chrono::steady_clock::now());
        }
        if (m_Script.m_nStarts++ < m_Script.m_nFailFirst) {
            out.m_Kind = m_Script.m_FailKind;
            out.m_szMessage = "Connect Failed";
            return out;
        }
        ++m_Script.m_nRunning;
        m_bRun = 1;
        if (!m_Thread.Start([this, &target] {
                std::vector<uint8_t> bits(48 * 3 * 32);
                for (uint8_t level = 0; m_bRun; ++level) {
                    std::fill(bits.begin(), bits.end(), level);
                    target.OnPicture(bits.data(), 48 * 3, 48, 32);
                    std::this_thread::sleep_for(5ms);
                }
                return 0u;
            }))
            return out;
        out.m_Kind = SourceOutcome::Kind::Streaming;
        return out;
    }
    bool Running(std::string& message) override
    {
        if (!m_Script.m_bDrop) return true;
        message = "Disconnect";
        return false;
    }
    void Stop() override
    {
        if (!m_Thread.IsValid()) return;
        m_bRun = 0;
        m_Thread.Join();
        --m_Script.m_nRunning;
        ++m_Script.m_nStops;
    }

private:
    FakeScript& m_Script;
    std::atomic<int> m_bRun{0};
    plat::Thread m_Thread;
};

// Polls pred every 2 ms for at most `bound` of real time.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds bound = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace orvela::bridge::test
