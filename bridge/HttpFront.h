#pragma once

// The relay's HTTP front on libmicrohttpd: one event thread serves every open stream. A stream
// client or a snapshot that has nothing to send is suspended, not polled; the waker thread
// resumes it when its camera has a newer picture, when its wait is over, or once a second so
// that a client gone away is noticed. A client that stops reading is dropped by the library's
// connection time-out.
//
// Threads and locks: the library's thread runs every callback; the waker thread resumes.
// m_Lock guards m_Parked (the suspended connections); it is taken before the hub's lock, never
// after. The hub's listener only counts up m_nWake and signals the waker.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "bridge/CameraHub.h"
#include "bridge/StatusReport.h"
#include "platform/kernel/Thread.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace orvela::bridge {

struct FrontOptions {
    std::string m_szHost = "127.0.0.1";
    int m_nPort = 0;
    bool m_bAuth = false;
    std::string m_szUser;
    std::string m_szPassword;  // UTF-8; compared, never shown
    bool m_bTls = false;
    std::string m_szCertPem;
    std::string m_szKeyPem;
    int m_nMaxConnections = 96;
    int m_nTimeoutSeconds = 15;  // a client that takes nothing for this long is dropped
    int m_nSnapshotWaitMs = 2000;
};

class HttpFront {
public:
    HttpFront(CameraHub& hub, FrontOptions options);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listens; false with `error` set when it cannot. Sets the hub's listener.
    [[nodiscard]] bool Start(std::string& error);
    // Ends every request and closes the listener; joins both threads. Safe to repeat.
    void Stop();
    [[nodiscard]] int Port() const { return m_nPort; }
    [[nodiscard]] FrontCounters Counters() const;

    // Wakes the waker (the hub's listener).
    void Wake();

    // The library's callbacks, public only for the trampolines.
    struct Parked;
    int OnRequest(MHD_Connection* connection, const char* url, const char* method, void** state);
    long ReadStream(Parked& stream, uint64_t pos, char* buf, size_t max);
    void OnCompleted(void** state);
    void FreeStream(Parked* stream);

private:
    int Answer(MHD_Connection* connection, unsigned status, const std::string& type,
               std::string body);
    int AnswerSnapshot(MHD_Connection* connection, Parked& request);
    [[nodiscard]] bool Authorised(MHD_Connection* connection);
    // m_Lock held.
    void Park(Parked& p, std::chrono::steady_clock::time_point until);
    void Waker();

    CameraHub& m_Hub;
    const FrontOptions m_Options;
    MHD_Daemon* m_pDaemon = nullptr;
    int m_nPort = 0;
    std::atomic<uint64_t> m_nAuthFailures{0};
    std::atomic<uint64_t> m_nRefused{0};
    std::atomic<uint64_t> m_nRequests{0};

    std::mutex m_Lock;
    std::set<Parked*> m_Parked;
    std::atomic<int> m_bStopping{0};

    std::mutex m_WakeLock;
    std::condition_variable m_WakeChanged;
    uint64_t m_nWake = 0;  // m_WakeLock
    bool m_bWakerStop = false;  // m_WakeLock
    plat::Thread m_Waker;
};

}  // namespace orvela::bridge
