/*
 * Collects what the playback worker reports, so that a test on another thread can wait for it and
 * check it. Each callback changes its field through one locked helper that wakes the waiters, and
 * tests look at the fields through the waiting and reading templates, which take the same lock.
 * The catalogue and settings builders supply the other end: a simulator is built from the
 * catalogue and started, and its port then goes into the settings that start a context.
 */
#pragma once

// A face for the playback context that records what the worker tells it, and simulator
// catalogues for the tests.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "playback/PlaybackContext.h"
#include "sim/playback/PlaybackSim.h"

namespace rpbtest {

class RecordingSink : public orvela::PlaybackSink {
public:
    void ShowList() override
    {
        Note([&] { ++m_nShowList; });
    }
    void PlayStopped() override
    {
        Note([&] { ++m_nPlayStopped; });
    }
    void ShowPage(orvela::PageShow) override
    {
        Note([&] { ++m_nPages; });
    }
    void CameraNamesLoaded() override
    {
        Note([&] { m_bNamesLoaded = true; });
    }
    void SetUpPicture(int width, int height) override
    {
        Note([&] { m_SetUps.emplace_back(width, height); });
    }
    void DecodeFrame(uint8_t* frame, uint32_t length) override
    {
        // The bytes are copied with their explicit length, so zero bytes inside a frame do not cut
        // it. A frame delivered twice adds a length but no new set entry, which shows as a
        // difference between the two sizes.
        Note([&] {
            m_FrameLengths.push_back(length);
            m_Frames.insert(std::string(reinterpret_cast<const char*>(frame), length));
        });
    }
    void WorkerEnded(const char16_t* text) override
    {
        Note([&] { m_szEnded = text; });
    }

    // Waits until pred() holds (under the sink's lock); false after the deadline.
    template <class P>
    bool WaitUntil(P pred, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is tested before the first sleep, so an event that came before this call
        // is not missed.
        return m_Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
    }
    template <class F>
    auto Read(F f)
    {
        // The result is returned by value, so the caller holds a copy once the lock is gone.
        std::lock_guard<std::mutex> lock(m_Mutex);
        return f();
    }

    // The mutex is not recursive: a functor given to WaitUntil or Read must not call either of
    // them on the same sink.
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    int m_nShowList = 0;
    int m_nPlayStopped = 0;
    int m_nPages = 0;
    bool m_bNamesLoaded = false;
    std::vector<std::pair<int, int>> m_SetUps;
    std::vector<uint32_t> m_FrameLengths;
    std::set<std::string> m_Frames;  // distinct frames: each carries its own counter
    // Empty until the worker ends; tests wait for it to become non-empty.
    std::u16string m_szEnded;

private:
    template <class F>
    void Note(F f)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        f();
        m_Cv.notify_all();
    }
};

inline constexpr const char* kPassword = "s3cret";

// Camera 1: days 15, 16 and 17 of January 2007 with recordings at 08, 09, 10 and 11 o'clock;
// camera 2: one day, 2007-01-10; the others nothing.
inline sim::RpbSimConfig ThreeDays()
{
    sim::RpbSimConfig c;
    c.m_szPassword = kPassword;
    c.m_Cameras.resize(16);
    for (int n = 1; n <= 16; ++n) {
        c.m_Cameras[size_t(n - 1)].m_szName = n == 3 ? "" : "Cam " + std::to_string(n);
        c.m_Cameras[size_t(n - 1)].m_nIdentifier = 200 + uint32_t(n);
    }
    for (uint32_t d = 15; d <= 17; ++d) {
        sim::RpbSimDay day{20070100 + d, {}};
        // Day 16 at 9 o'clock becomes 16090000. The 25 frames of each recording make two batches
        // of ten and one of five.
        for (uint32_t h = 8; h <= 11; ++h)
            day.m_Recordings.push_back({d * 1000000 + h * 10000, 176, 144, 25});
        c.m_Cameras[0].m_Days.push_back(day);
    }
    c.m_Cameras[1].m_Days = {{20070110, {{10120000, 352, 288, 12}}}};
    return c;
}

inline orvela::PlaybackSettings Settings(const std::string& port, const char* password = kPassword)
{
    // The settings keep a pointer into port, so the caller's string must outlive their use.
    orvela::PlaybackSettings s;
    s.m_pHost = "127.0.0.1";
    s.m_pPort = port.c_str();
    s.m_pUser = "admin";
    s.m_pPassword = password;
    return s;
}

}  // namespace rpbtest
