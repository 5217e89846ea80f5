/*
 * Listens on a main port and two side ports, gives each accepted connection a peer object with its
 * own thread, and keeps what the peers report. One accept thread polls the three listeners and
 * clears away finished peers. The peers call the Note methods, which record and count under
 * m_Mutex and wake the waiters, while a test reads copies of the records or blocks in WaitFor.
 * Faults and side settings can be exchanged during a run and are therefore handed out as copies
 * under the same lock.
 */
#include "sim/dvr/DvrSimServer.h"

#include <chrono>
#include <thread>
#include "sim/dvr/DvrSimWire.h"

#include "sim/dvr/DvrSimConnection.h"
#include "sim/dvr/DvrSimSideConnection.h"

#include <chrono>
#include <new>

#include <poll.h>
#include <sys/socket.h>

namespace sim {
namespace {

constexpr int kAcceptSliceMs = 50;
constexpr int kRoleMain = 0;
constexpr int kRoleSide = 1;
constexpr int kRoleSideSecond = 2;

// Counts an arrival of a command a fault waits for (kDvrSimAnyCommand: every command) and says
// whether it is the one the fault acts on.
bool TakeArrival(std::map<int, int>& hits, int nWant, int nOccurrence, int nCode)
{
    if (nWant != nCode && !(nWant == kDvrSimAnyCommand && nCode > 0)) return false;
    return ++hits[nWant] == nOccurrence;
}

}  // namespace

// Keeps the connection open without answering until the peer closes, an error occurs or the cut
// flag is set. Incoming bytes are read and thrown away, because the end of the stream shows only
// after the data before it has been read.
void DvrSimHold(int nFd, const std::atomic<bool>& cut)
{
    uint8_t sink[512];
    while (!cut.load()) {
        const int r = VsWaitReadable(nFd, kAcceptSliceMs);
        if (r < 0) return;
        if (r > 0 && recv(nFd, sink, sizeof sink, 0) <= 0) return;
    }
}

// Sends one byte at a time with a pause before each but the first: 32 bytes at 100 ms take about
// 3.1 seconds. False means a cut or a failed send.
bool DvrSimTrickle(int nFd, const uint8_t* p, size_t n, int nPauseMs,
                   const std::atomic<bool>& cut)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(nPauseMs);
            while (std::chrono::steady_clock::now() < until) {
                if (cut.load()) return false;
                // Short sleeps instead of one long one, so a cut is noticed within a few
                // milliseconds even when the pause is long.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!VsSendAll(nFd, p + i, 1, cut)) return false;
    }
    return true;
}

DvrSimServer::DvrSimServer(DvrSimConfig config) : m_Config(std::move(config))
{
    std::mt19937 rng(std::random_device{}());
    m_Key = DvrSimMakeKey(rng);
    // Separate copies, so SetFaults and SetSide can replace them during a run while m_Config keeps
    // the values it was built with.
    m_Faults = m_Config.m_Faults;
    m_Side = m_Config.m_Side;
}

DvrSimServer::~DvrSimServer() { Stop(); }

// Returns the main port, or -1 if the server already runs, a camera's channel is out of range, or
// a listener or the thread cannot be set up.
int DvrSimServer::Start(uint16_t nPort)
{
    if (m_bStarted) return -1;
    // The connections use these channels as array indexes without a check of their own, so this
    // test is what keeps those accesses in range.
    for (const DvrSimCamera& c : m_Config.m_Cameras)
        if (c.m_nChannel < 0 || c.m_nChannel >= kDvrSimChannels) return -1;
    m_Listen = VsListen(nPort, &m_nPort);
    // Port 0 lets the system choose; the viewer learns both side ports from the identification
    // sent on the main port.
    m_SideListen = VsListen(0, &m_nSidePort);
    m_SideSecondListen = VsListen(0, &m_nSideSecondPort);
    if (!m_Listen.Valid() || !m_SideListen.Valid() || !m_SideSecondListen.Valid()) {
        m_Listen.Reset();
        m_SideListen.Reset();
        m_SideSecondListen.Reset();
        m_nPort = -1;
        return -1;
    }
    // Cleared before the thread starts; after an earlier Stop the flag is still true and
    // AcceptLoop would return at once.
    m_bStop = false;
    if (!m_AcceptThread.Start([this] { AcceptLoop(); })) {
        m_Listen.Reset();
        m_nPort = -1;
        return -1;
    }
    m_bStarted = true;
    return m_nPort;
}

// Does nothing unless the server is started, so the destructor may call it after an explicit Stop.
void DvrSimServer::Stop()
{
    if (!m_bStarted) return;
    m_bStop = true;
    // The accept thread ends first: after that no new peer can slip in behind CutAll, and nothing
    // polls the listeners when they are closed.
    m_AcceptThread.Join();
    m_Connections.CutAll();
    m_Listen.Reset();
    m_SideListen.Reset();
    m_SideSecondListen.Reset();
    m_bStarted = false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Cv.notify_all();
}

// Takes one connection from a listener and starts the peer for its role. On an early return the
// local owners release the socket, the place and the peer.
void DvrSimServer::Accept(int nListen, int nRole)
{
    VsFd fd(accept4(nListen, nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.Valid()) return;
    // Over the cap the connection is closed at once, so idle peers cannot use up threads.
    ConnectionCap::Place place = m_Connections.Take();
    if (!place) return;
    std::unique_ptr<DvrSimPeer> peer;
    if (nRole == kRoleMain) {
        // Noted after the cap check and for the main port only, so connections turned away by the
        // cap are not counted.
        Note(DvrSimEvent::Connection);
        peer.reset(new (std::nothrow) DvrSimConnection(*this, std::move(fd)));
    } else {
        peer.reset(new (std::nothrow)
                       DvrSimSideConnection(*this, std::move(fd), nRole == kRoleSideSecond));
    }
    // The peer is handed over only once its thread has started; one that cannot start is destroyed
    // here.
    if (!peer || !peer->Start()) return;
    m_Connections.Add(std::move(place), std::move(peer));
}

void DvrSimServer::AcceptLoop()
{
    while (!m_bStop.load()) {
        // Finished peers are removed on each turn, which comes at least about every 50 ms when
        // nothing arrives. The same interval bounds how long Stop waits for this thread.
        m_Connections.Reap();
        pollfd p[3] = {{m_Listen.Get(), POLLIN, 0},
                       {m_SideListen.Get(), POLLIN, 0},
                       {m_SideSecondListen.Get(), POLLIN, 0}};
        const int r = poll(p, 3, kAcceptSliceMs);
        if (r <= 0) continue;
        const int roles[3] = {kRoleMain, kRoleSide, kRoleSideSecond};
        for (int i = 0; i < 3; ++i)
            if (p[i].revents & POLLIN) Accept(p[i].fd, roles[i]);
    }
}

// Returns a copy, so a caller works with one consistent set even if SetFaults runs meanwhile.
DvrSimFaults DvrSimServer::Faults() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Faults;
}

void DvrSimServer::SetFaults(const DvrSimFaults& f)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults = f;
    m_DropHits.clear();
    m_HoldHits.clear();
}

DvrSimSide DvrSimServer::Side() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Side;
}

void DvrSimServer::SetSide(const DvrSimSide& s)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Side = s;
}

// The counters belong to the server, so an occurrence is counted across its connections: the
// second arrival may come from a viewer that has reconnected.
bool DvrSimServer::TakeDrop(int nCode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return TakeArrival(m_DropHits, m_Faults.m_nDropAtCommand, m_Faults.m_nDropOccurrence, nCode);
}

bool DvrSimServer::TakeHold(int nCode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return TakeArrival(m_HoldHits, m_Faults.m_nHoldAtCommand, m_Faults.m_nHoldOccurrence, nCode);
}

DvrSimFault DvrSimServer::TakeReplyFault(int nCode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return TakeArrival(m_FaultHits, m_Faults.m_nFaultAtCommand, m_Faults.m_nFaultOccurrence, nCode)
               ? m_Faults.m_ReplyFault
               : DvrSimFault::None;
}

void DvrSimServer::NoteToken(int32_t nToken)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Tokens are counted rather than flagged, so the same number noted twice satisfies two waits.
    ++m_Tokens[nToken];
    m_Cv.notify_all();
}

// Waits for a token and uses it up. The token is looked for before the stop flags and the time, so
// one that is already there is taken even with a timeout of 0.
bool DvrSimServer::WaitToken(int32_t nToken, int nTimeoutMs, const std::atomic<bool>& stop)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        auto it = m_Tokens.find(nToken);
        if (it != m_Tokens.end() && it->second > 0) {
            --it->second;
            return true;
        }
        if (stop.load() || m_bStop.load() || std::chrono::steady_clock::now() >= until)
            return false;
        // Setting the caller's stop flag does not signal m_Cv, so the wait is cut into slices of
        // 50 ms and the flag is looked at after each.
        m_Cv.wait_for(lock, std::chrono::milliseconds(kAcceptSliceMs));
    }
}

void DvrSimServer::Note(DvrSimEvent e)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Counts[size_t(e)];
    m_Cv.notify_all();
}

void DvrSimServer::NoteCommand(uint32_t nCode, const uint8_t* p, size_t n)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The bytes are copied because the connection reuses its buffer for the next command.
    m_Commands.push_back(DvrSimCommandRecord{nCode, std::vector<uint8_t>(p, p + n)});
    ++m_Counts[size_t(DvrSimEvent::Command)];
    m_Cv.notify_all();
}

void DvrSimServer::NotePtz(const DvrSimPtzRecord& r)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Ptz.push_back(r);
    // Code 0 is counted as a poll, apart from real requests, but both kinds are in the record
    // list.
    ++m_Counts[size_t(r.m_nCode == 0 ? DvrSimEvent::PtzPoll : DvrSimEvent::Ptz)];
    m_Cv.notify_all();
}

void DvrSimServer::NoteOutput(const DvrSimOutputRecord& r)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Module 0 with output 0 is a poll: it is counted but kept out of the output list, which would
    // otherwise fill with entries that switch nothing.
    const bool poll = r.m_nModule == 0 && r.m_nOutput == 0;
    if (!poll) m_Outputs.push_back(r);
    ++m_Counts[size_t(poll ? DvrSimEvent::IoPoll : DvrSimEvent::Output)];
    m_Cv.notify_all();
}

void DvrSimServer::NoteSideLogin(const DvrSimSideLogin& r)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_SideLogins.push_back(r);
    ++m_Counts[size_t(r.m_bAccepted ? DvrSimEvent::SideLogin : DvrSimEvent::SideLoginRefused)];
    m_Cv.notify_all();
}

void DvrSimServer::NoteProtocolError(std::string szWhat)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Errors.push_back(std::move(szWhat));
    ++m_Counts[size_t(DvrSimEvent::ProtocolError)];
    m_Cv.notify_all();
}

int DvrSimServer::Count(DvrSimEvent e) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Counts[size_t(e)];
}

// True once the event's total has reached nCount, false on timeout. The total includes events from
// before the call, so if five frames are already noted, waiting for 5 returns at once; to wait for
// a new one, take Count first and ask for one more.
bool DvrSimServer::WaitFor(DvrSimEvent e, int nCount, int nTimeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                         [&] { return m_Counts[size_t(e)] >= nCount; });
}

// This and the readers below return copies, so a test can go through a list while connections keep
// adding to the original.
std::vector<DvrSimCommandRecord> DvrSimServer::Commands() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Commands;
}

std::vector<DvrSimPtzRecord> DvrSimServer::PtzRequests() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Ptz;
}

std::vector<DvrSimOutputRecord> DvrSimServer::Outputs() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Outputs;
}

std::vector<DvrSimSideLogin> DvrSimServer::SideLogins() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_SideLogins;
}

std::vector<std::string> DvrSimServer::ProtocolErrors() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Errors;
}

}  // namespace sim
