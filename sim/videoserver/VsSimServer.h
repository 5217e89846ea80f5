#pragma once

// The simulator's shared state: the listening socket and its accept thread, the connections,
// the login sessions and everything recorded for tests.
//
// Threads: the accept thread owns m_Listen and starts one VsSimConnection thread per client,
// as long as the connection set's cap has a place for it (the set has its own lock).
// m_Mutex guards the sessions, faults, queues, records and
// event counts (m_Cv is signalled on every event). A connection closes its descriptor only when
// it is destroyed, after its thread was joined, so Shutdown() from another thread never meets a
// reused descriptor.

#include "sim/ConnectionSet.h"
#include "sim/videoserver/SimSocket.h"
#include "sim/videoserver/VideoServerSim.h"
#include "sim/videoserver/VsSimPtz.h"
#include "sim/videoserver/VsSimSequence.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace sim {

class VsSimConnection;

// One CMD login and what its STA and DATA connections share with it.
struct VsSession {
    uint8_t m_Key[16] = {};
    uint32_t m_nTicket = 0;
    std::atomic<uint32_t> m_nSelectMask{0};
    std::atomic<uint32_t> m_nSelectSerial{0};  // bumped by every CMD_SELECT_CAMERA
    std::atomic<bool> m_bVideoStarted{false};
    VsSequenceState m_Sequence;
};

class VsSimServer {
public:
    explicit VsSimServer(VsSimConfig config);
    ~VsSimServer();
    VsSimServer(const VsSimServer&) = delete;
    VsSimServer& operator=(const VsSimServer&) = delete;

    [[nodiscard]] int Start(uint16_t nPort);
    void Stop();
    [[nodiscard]] int Port() const { return m_nPort; }
    [[nodiscard]] const VsSimConfig& Config() const { return m_Config; }
    [[nodiscard]] const std::atomic<bool>& StopFlag() const { return m_bStop; }

    // Used by the connections.
    [[nodiscard]] VsFaults Faults() const;
    void SetFaults(const VsFaults& faults);
    // The fault to apply to this reply, counting the occurrence.
    [[nodiscard]] VsReplyFault TakeReplyFault(uint32_t nCode, int nLoginKind);
    void RandomBytes(uint8_t* p, size_t n);
    [[nodiscard]] std::shared_ptr<VsSession> NewSession(const uint8_t* pKey);
    [[nodiscard]] std::shared_ptr<VsSession> FindSession(uint32_t nTicket) const;

    void QueueBytes(VsRole role, std::vector<uint8_t> bytes);
    [[nodiscard]] size_t QueuedCount(VsRole role) const;
    [[nodiscard]] std::vector<uint8_t> Queued(VsRole role, size_t nIndex) const;
    void CloseConnections(VsRole role);

    void Note(VsEvent e);
    void NoteLogin(const VsLoginRecord& rec, bool bAccepted);
    void NoteTicket(uint32_t nCode, uint32_t nTicket, bool bValid);
    void NoteSelect(uint32_t nMask);
    void NoteDome(uint32_t nCamera);
    void NoteRs485(uint32_t nPortWord, const uint8_t* p, size_t n);
    void NoteOutput(uint32_t nWord);
    // Where camera n's dome looks now.
    [[nodiscard]] testmedia::PatternView ViewOf(uint32_t nCamera) const
    {
        return m_Ptz.ViewOf(nCamera);
    }
    void NoteProtocolError(std::string szWhat);
    void NoteSequenceViolation(std::string szWhat);

    // Read by the public accessors.
    [[nodiscard]] int Count(VsEvent e) const;
    [[nodiscard]] bool WaitFor(VsEvent e, int nCount, int nTimeoutMs) const;
    [[nodiscard]] std::vector<VsLoginRecord> Logins() const;
    [[nodiscard]] std::vector<uint32_t> IssuedTickets() const;
    [[nodiscard]] std::vector<VsTicketUse> TicketsSeen() const;
    [[nodiscard]] std::vector<uint32_t> SelectedMasks() const;
    [[nodiscard]] std::vector<uint32_t> DomeRequests() const;
    [[nodiscard]] std::vector<VsRs485Record> Rs485Payloads() const;
    [[nodiscard]] std::vector<uint32_t> OutputWords() const;
    [[nodiscard]] std::vector<std::string> ProtocolErrors() const;
    [[nodiscard]] std::vector<std::string> SequenceViolations() const;

private:
    template <class T>
    [[nodiscard]] T Locked(const T& v) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return v;
    }
    void AcceptLoop();

    const VsSimConfig m_Config;
    VsFd m_Listen;
    VsThread m_AcceptThread;
    std::atomic<bool> m_bStop{false};
    bool m_bStarted = false;
    int m_nPort = -1;
    int m_nAccepted = 0;  // accept thread only

    ConnectionSet<VsSimConnection> m_Connections;

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Cv;
    VsFaults m_Faults;
    std::vector<int> m_FaultHits;  // per entry of m_Faults.m_ReplyFaults
    std::mt19937 m_Rng;
    std::map<uint32_t, std::shared_ptr<VsSession>> m_Sessions;
    std::vector<std::vector<uint8_t>> m_StatusQueue;
    std::vector<std::vector<uint8_t>> m_DataQueue;
    std::array<int, size_t(VsEvent::Count_)> m_Counts{};
    std::vector<VsLoginRecord> m_Logins;
    std::vector<uint32_t> m_Issued;
    std::vector<VsTicketUse> m_Tickets;
    std::vector<uint32_t> m_Selects;
    std::vector<uint32_t> m_Domes;
    std::vector<VsRs485Record> m_Rs485;
    std::vector<uint32_t> m_Outputs;
    std::vector<std::string> m_Errors;
    mutable VsSimPtz m_Ptz;
    std::vector<std::string> m_Violations;
};

}  // namespace sim
