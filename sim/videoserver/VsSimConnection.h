#pragma once

// One client connection of the simulator, served by its own thread: the INIT_IDENTIFY, the
// requests and replies, and, once the connection has logged in as STA or DATA, its stream of
// status packets or video frames.

#include "sim/videoserver/SimSocket.h"
#include "sim/videoserver/VideoServerSim.h"
#include "sim/videoserver/VsSimSequence.h"
#include "sim/videoserver/VsSimVideo.h"
#include "sim/videoserver/VsSimWire.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace sim {

class VsSimServer;
struct VsSession;

// The login request as it arrived, decoded before anything acts on it.
struct VsLoginRequest {
    uint32_t m_nTicket = 0;                       // the session's ticket (presenting kinds), else 0
    uint8_t m_User[kVsLoginCipherSize] = {};      // the user field, encrypted
    uint8_t m_Password[kVsLoginCipherSize] = {};  // the password field, encrypted
    uint32_t m_nConstant = 0;                     // always 1
    uint32_t m_nKind = 0;                         // login kind: 0 CMD, 3 STA, 1 DATA, ...
};

class VsSimConnection {
public:
    VsSimConnection(VsSimServer& server, VsFd fd, int nNumber);
    ~VsSimConnection();
    VsSimConnection(const VsSimConnection&) = delete;
    VsSimConnection& operator=(const VsSimConnection&) = delete;

    [[nodiscard]] bool Start();
    void Join() { m_Thread.Join(); }
    [[nodiscard]] bool Finished() const { return m_Thread.Finished(); }
    [[nodiscard]] VsRole Role() const { return m_Role.load(); }
    // Ends the connection from another thread.
    void Cut();

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    [[nodiscard]] bool HandleRequest();
    [[nodiscard]] bool Dispatch(uint32_t nCode, const uint8_t* pReq, size_t nSize);
    [[nodiscard]] bool HandleLogin(const uint8_t* pReq, size_t nSize);
    [[nodiscard]] static VsLoginRequest DecodeLogin(const uint8_t* pReq);
    // True when the login names a user of the configuration with the right password, under
    // `pKey` (null: no key, never true). `szUser` receives the decrypted name.
    [[nodiscard]] bool Authenticate(const VsLoginRequest& login, const uint8_t* pKey,
                                    std::string& szUser) const;
    void NoteOrder(const std::string& szViolation);
    [[nodiscard]] bool CheckTicket(uint32_t nCode, const uint8_t* pReq, size_t nSize);
    [[nodiscard]] bool Refuse(const std::string& szWhat);

    // Replies: the body is everything after the 12-byte header.
    [[nodiscard]] bool Reply(uint32_t nCode, const VsPacket& body, int nLoginKind = -1);
    [[nodiscard]] bool SendPacket(const uint8_t* p, size_t n);
    // An INIT_IDENTIFY or a reply, paced as the faults say.
    [[nodiscard]] bool SendPaced(const uint8_t* p, size_t n);
    // Waits ms while watching the stop flag and the cut; false when either came.
    [[nodiscard]] bool Pause(int ms);
    // The hostile endings: silence until the peer goes, or random bytes without end.
    void KeepSilent();
    void SendRandomBytes(uint32_t nSeed, int nIntervalMs);
    [[nodiscard]] bool SendQueued(VsRole role);

    [[nodiscard]] bool StatusTurn();
    [[nodiscard]] bool DataTurn();
    [[nodiscard]] bool SendFileHeader();
    [[nodiscard]] bool SendFrame(const VsCamera& cam, uint32_t nCamera);
    [[nodiscard]] bool SendFrameBytes(uint8_t nSizeCode, uint8_t nKind, uint32_t nCamera,
                                      const uint8_t* pPayload, size_t n);
    [[nodiscard]] int TurnTimeoutMs() const;

    VsSimServer& m_Server;
    VsFd m_Fd;
    VsThread m_Thread;
    const int m_nNumber;
    std::atomic<VsRole> m_Role{VsRole::Pending};
    std::atomic<bool> m_bCut{false};
    int m_nPackets = 0;
    bool m_bSilent = false;  // Overstate: the lie was told, nothing more is sent

    uint8_t m_Key[16] = {};
    bool m_bHaveKey = false;
    std::shared_ptr<VsSession> m_pSession;
    VsSimSequence m_Sequence;  // this connection's steps while it is a CMD connection

    // STA and DATA streaming.
    size_t m_nQueueSent = 0;
    Clock::time_point m_NextTurn{};
    uint32_t m_nStatusSerial = 0;
    uint32_t m_nSeenSelect = ~0u;
    int m_nStreamCamera = -1;
    uint32_t m_nFrameNumber = 0;
    uint32_t m_nPictures = 0;
    VsSimVideo m_Video;
    std::vector<uint8_t> m_Payload;
    std::vector<uint8_t> m_Frame;
    std::vector<uint8_t> m_Request;
};

}  // namespace sim
