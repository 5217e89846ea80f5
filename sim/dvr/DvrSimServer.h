#pragma once

// The DVR simulator's shared state: three listening sockets (the DVR port and the side
// channel's two) served by one accept thread, the connections, the key pair and the records.
//
// Threads: the accept thread owns the listeners and starts one thread per connection.
// The connection set (with its own lock) holds the connections, at most its cap at once;
// m_Mutex guards faults, side settings, tokens, records and
// counts (m_Cv is signalled on every event). A connection closes its descriptor only when it
// is destroyed, after its thread was joined.

#include "sim/ConnectionSet.h"
#include "sim/dvr/DvrSim.h"
#include "sim/dvr/DvrSimRsa.h"
#include "sim/videoserver/SimSocket.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace sim {

// Keeps a connection open and silent until the peer closes it or the simulator cuts it: what
// arrives is read and dropped, nothing is answered.
void DvrSimHold(int nFd, const std::atomic<bool>& cut);
// Sends the bytes one at a time, nPauseMs apart; false when the peer or a cut ended it first.
[[nodiscard]] bool DvrSimTrickle(int nFd, const uint8_t* p, size_t n, int nPauseMs,
                                 const std::atomic<bool>& cut);

// One connection of any of the three ports.
class DvrSimPeer {
public:
    virtual ~DvrSimPeer() = default;
    [[nodiscard]] virtual bool Start() = 0;
    [[nodiscard]] virtual bool Finished() const = 0;
    virtual void Cut() = 0;
};

class DvrSimServer {
public:
    explicit DvrSimServer(DvrSimConfig config);
    ~DvrSimServer();
    DvrSimServer(const DvrSimServer&) = delete;
    DvrSimServer& operator=(const DvrSimServer&) = delete;

    [[nodiscard]] int Start(uint16_t nPort);
    void Stop();
    [[nodiscard]] int Port() const { return m_nPort; }
    [[nodiscard]] int SidePort() const { return m_nSidePort; }
    [[nodiscard]] int SideSecondPort() const { return m_nSideSecondPort; }
    [[nodiscard]] const DvrSimConfig& Config() const { return m_Config; }
    [[nodiscard]] const DvrSimKey& Key() const { return m_Key; }

    [[nodiscard]] DvrSimFaults Faults() const;
    void SetFaults(const DvrSimFaults& f);
    [[nodiscard]] DvrSimSide Side() const;
    void SetSide(const DvrSimSide& s);
    // Counts an arrival of the command and says whether the connection is to be cut now.
    [[nodiscard]] bool TakeDrop(int nCode);
    // The same for the hold: whether this arrival is to be left unanswered.
    [[nodiscard]] bool TakeHold(int nCode);
    // The same for the reply fault: the fault this arrival's reply carries.
    [[nodiscard]] DvrSimFault TakeReplyFault(int nCode);

    // Second side channel connections report their token; the main one waits for it.
    void NoteToken(int32_t nToken);
    [[nodiscard]] bool WaitToken(int32_t nToken, int nTimeoutMs, const std::atomic<bool>& stop);

    void Note(DvrSimEvent e);
    void NoteCommand(uint32_t nCode, const uint8_t* p, size_t n);
    void NotePtz(const DvrSimPtzRecord& r);
    void NoteOutput(const DvrSimOutputRecord& r);
    void NoteSideLogin(const DvrSimSideLogin& r);
    void NoteProtocolError(std::string szWhat);

    [[nodiscard]] int Count(DvrSimEvent e) const;
    [[nodiscard]] bool WaitFor(DvrSimEvent e, int nCount, int nTimeoutMs) const;
    [[nodiscard]] std::vector<DvrSimCommandRecord> Commands() const;
    [[nodiscard]] std::vector<DvrSimPtzRecord> PtzRequests() const;
    [[nodiscard]] std::vector<DvrSimOutputRecord> Outputs() const;
    [[nodiscard]] std::vector<DvrSimSideLogin> SideLogins() const;
    [[nodiscard]] std::vector<std::string> ProtocolErrors() const;

private:
    void AcceptLoop();
    void Accept(int nListen, int nRole);

    const DvrSimConfig m_Config;
    DvrSimKey m_Key;
    VsFd m_Listen;
    VsFd m_SideListen;
    VsFd m_SideSecondListen;
    VsThread m_AcceptThread;
    std::atomic<bool> m_bStop{false};
    bool m_bStarted = false;
    int m_nPort = -1;
    int m_nSidePort = -1;
    int m_nSideSecondPort = -1;

    ConnectionSet<DvrSimPeer> m_Connections;

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Cv;
    DvrSimFaults m_Faults;
    DvrSimSide m_Side;
    std::map<int, int> m_DropHits;
    std::map<int, int> m_HoldHits;
    std::map<int, int> m_FaultHits;
    std::map<int32_t, int> m_Tokens;
    std::array<int, size_t(DvrSimEvent::Count_)> m_Counts{};
    std::vector<DvrSimCommandRecord> m_Commands;
    std::vector<DvrSimPtzRecord> m_Ptz;
    std::vector<DvrSimOutputRecord> m_Outputs;
    std::vector<DvrSimSideLogin> m_SideLogins;
    std::vector<std::string> m_Errors;
};

}  // namespace sim
