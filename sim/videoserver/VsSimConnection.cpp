/*
 * Serves one accepted connection on a thread of its own, from the first packet to the shutdown.
 * After the identify packet a loop waits briefly for input, answers at most one request and then
 * gives a stream connection its turn to send. Requests pass from reading through dispatch to a
 * reply, where the reply faults and the pacing are applied. A login settles the role and attaches
 * a session; the command connection writes the camera mask, the selection serial and the started
 * flag there, and the video connection's thread polls them. Apart from the few functions that take
 * the final verdict, returning false means that the connection is to end.
 */
#include "sim/videoserver/VsSimConnection.h"

#include "sim/videoserver/SimBlowfish.h"
#include "sim/videoserver/VsSimServer.h"

#include <cstring>
#include <ctime>
#include <thread>

#include <sys/socket.h>

namespace sim {
namespace {

// Upper bound of a single wait or sleep, and so of the delay before a waiting thread looks at the
// stop and cut flags again.
constexpr int kIdleSliceMs = 50;
constexpr int kLostVideoIntervalMs = 500;
constexpr size_t kKind2Payload = 500;
// Added to the request code for CodeMismatch, so a reply to code 7 would carry 1007.
constexpr uint32_t kBadCodeDelta = 1000;
constexpr uint32_t kStatusInfo = 0x80B2;
constexpr uint32_t kStatusVideoLost = 0x8008;
constexpr uint32_t kStatusHeartbeat = 0x0001;

// Kinds that are checked with this connection's own key and open a new session when accepted. A
// kind in neither list is also checked with the own key, but gets no session.
bool IsPrimaryKind(uint32_t k) { return k == 0 || k == 50 || k == 60 || k == 70; }

// Kinds that are checked with the key of the session their ticket names, and join that session
// when accepted. Only 1 and 3 also change the connection's role.
bool IsPresentingKind(uint32_t k)
{
    return k == 1 || k == 3 || k == 51 || k == 52 || k == 61 || k == 62 || k == 71 || k == 72;
}

// The first 32 bytes of a zero-filled field holding the text, as the client encrypts them.
void Field32(const std::string& s, uint8_t out[32])
{
    // The zeros must come first: Authenticate() compares whole encrypted fields, so leftover bytes
    // behind a short text would spoil the match. A text of 32 bytes or more fills the field
    // without a terminator.
    std::memset(out, 0, 32);
    std::memcpy(out, s.data(), s.size() < 32 ? s.size() : 32);
}

// Local time of day, starting from 0 again at midnight. 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3)
// * 1000 + 4 = 3723004.
uint32_t MillisecondsOfDay()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tmv{};
    const time_t t = ts.tv_sec;
    localtime_r(&t, &tmv);
    return uint32_t(((tmv.tm_hour * 60 + tmv.tm_min) * 60 + tmv.tm_sec) * 1000) +
           uint32_t(ts.tv_nsec / 1000000);
}

// Turns a selection mask into one camera index: 0x6 gives 1, and an empty mask gives -1, which the
// callers treat as no camera.
int LowestBit(uint32_t mask)
{
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i)) return i;
    return -1;
}

bool RoleMatches(VsRole want, VsRole have) { return want == VsRole::Any || want == have; }

}  // namespace

VsSimConnection::VsSimConnection(VsSimServer& server, VsFd fd, int nNumber)
    : m_Server(server), m_Fd(std::move(fd)), m_nNumber(nNumber)
{
}

// The thread works on this object's members, so it has to be joined before they are destroyed. The
// flag and the shutdown come before the join to make the thread leave its loop.
VsSimConnection::~VsSimConnection()
{
    m_bCut = true;
    m_Fd.Shutdown();
    m_Thread.Join();
}

bool VsSimConnection::Start()
{
    return m_Thread.Start([this] { Run(); });
}

// Only asks the thread to end and does not wait for it; the join is left to the destructor.
void VsSimConnection::Cut()
{
    m_bCut = true;
    m_Fd.Shutdown();
}

void VsSimConnection::Run()
{
    const VsFaults faults = m_Server.Faults();
    const VsSimConfig& cfg = m_Server.Config();
    // The limit is inclusive: with 3, connections 3, 4 and so on are refused.
    const bool bRefuse = faults.m_nTooManyUsersFrom > 0 && m_nNumber >= faults.m_nTooManyUsersFrom;

    VsPacket id;
    if (bRefuse)
        id.Raw(kVsRefusalSync, 4);
    else if (faults.m_nIdentifySync != 0)
        id.Le32(faults.m_nIdentifySync);
    else
        id.Raw(kVsServerSync, 4);
    id.Le32(uint32_t(kVsIdentifySize));
    id.Le32(cfg.m_nDeviceId);
    id.Le32(cfg.m_nDeviceVersion);
    static_assert(kVsIdentifySize == 16);
    // This path returns early and so has to note its own Disconnect; the other paths share the one
    // at the end.
    if (faults.m_Pacing == VsPacing::SilentAfterAccept) {
        KeepSilent();
        m_Server.Note(VsEvent::Disconnect);
        return;
    }
    // A refused connection still gets its identify packet, with the refusal sync, and then skips
    // the loop.
    bool bOk = SendPaced(id.Data(), id.Size()) && !bRefuse;
    if (bOk && faults.m_Pacing == VsPacing::SilentAfterIdentify) {
        KeepSilent();
        bOk = false;
    } else if (bOk && faults.m_Pacing == VsPacing::RandomBytes) {
        SendRandomBytes(faults.m_nRandomSeed, faults.m_nPaceMs);
        bOk = false;
    }

    const std::atomic<bool>& stop = m_Server.StopFlag();
    while (bOk && !stop.load() && !m_bCut.load()) {
        if (m_bSilent) {
            KeepSilent();
            break;
        }
        // A negative result ends the connection, 0 means that nothing came in time. Taking one
        // request per pass lets a stream connection have its turn even while the client keeps
        // sending.
        const int r = VsWaitReadable(m_Fd.Get(), TurnTimeoutMs());
        if (r < 0) break;
        if (r > 0 && !HandleRequest()) break;
        if (m_Role == VsRole::Sta)
            bOk = StatusTurn();
        else if (m_Role == VsRole::Data)
            bOk = DataTurn();
    }
    // Shutting down here lets the peer see the end at once, although this object may live on until
    // its owner destroys it.
    m_Fd.Shutdown();
    m_Video.Close();
    m_Server.Note(VsEvent::Disconnect);
}

// Wait time for the next pass. A stream turn due in 30 ms gives 30, one due in 400 ms gives 50,
// and an overdue one gives 0. The cast drops fractions, so in the last millisecond before a turn
// the loop polls without waiting.
int VsSimConnection::TurnTimeoutMs() const
{
    const VsRole role = m_Role.load();
    if (role != VsRole::Sta && role != VsRole::Data) return kIdleSliceMs;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_NextTurn - Clock::now()).count();
    if (left <= 0) return 0;
    return left < kIdleSliceMs ? int(left) : kIdleSliceMs;
}

bool VsSimConnection::HandleRequest()
{
    const std::atomic<bool>& stop = m_Server.StopFlag();
    uint8_t hdr[kVsHeaderSize];
    if (VsRecvAll(m_Fd.Get(), hdr, sizeof hdr, stop) != int(sizeof hdr))
        return false;  // closed by the peer, or cut
    if (std::memcmp(hdr, kVsReplySync, 4) != 0) return Refuse("request without the packet sync");
    const uint32_t nSize = VsGetLe32(hdr + 4);
    const uint32_t nCode = VsGetLe32(hdr + 8);
    // Both bounds are tested before the size is used: the lower one keeps the subtraction for
    // nBody from wrapping, the upper one limits what the client's size word can make the buffer
    // grow to.
    if (nSize < kVsHeaderSize + 4 || nSize > kVsMaxRequest)
        return Refuse("request " + std::to_string(nCode) + " with size " + std::to_string(nSize));
    m_Request.resize(nSize);
    // The header is put back in front of the body, so the offsets used from here on count from the
    // start of the packet.
    std::memcpy(m_Request.data(), hdr, sizeof hdr);
    const size_t nBody = nSize - kVsHeaderSize;
    if (VsRecvAll(m_Fd.Get(), m_Request.data() + kVsHeaderSize, nBody, stop) != int(nBody))
        return Refuse("request " + std::to_string(nCode) + " cut short");
    return Dispatch(nCode, m_Request.data(), nSize);
}

// Returns false in every case, so a caller can return its result directly and thereby end the
// connection. Calling NoteProtocolError() alone records a problem and carries on.
bool VsSimConnection::Refuse(const std::string& szWhat)
{
    m_Server.NoteProtocolError("connection " + std::to_string(m_nNumber) + ": " + szWhat);
    return false;
}

bool VsSimConnection::CheckTicket(uint32_t nCode, const uint8_t* pReq, size_t nSize)
{
    if (nSize < 16) return Refuse("request " + std::to_string(nCode) + " without a ticket");
    const uint32_t nTicket = VsGetLe32(pReq + 12);
    // Without a session no ticket is valid. The use is recorded before the refusal, so wrong
    // tickets appear in the test records too.
    const bool bValid = m_pSession && nTicket == m_pSession->m_nTicket;
    m_Server.NoteTicket(nCode, nTicket, bValid);
    if (!bValid)
        return Refuse("request " + std::to_string(nCode) + " with ticket " +
                      std::to_string(nTicket));
    return true;
}

bool VsSimConnection::Dispatch(uint32_t nCode, const uint8_t* pReq, size_t nSize)
{
    const VsSimConfig& cfg = m_Server.Config();
    // Logins are taken before the role test because they are what sets the role, and they are the
    // one request a stream connection may still send.
    if (nCode == kVsCmdLogin) return HandleLogin(pReq, nSize);
    const VsRole role = m_Role.load();
    if (role == VsRole::Sta || role == VsRole::Data)
        return Refuse("request " + std::to_string(nCode) + " on a stream connection");
    if (role == VsRole::Pending) m_Role = VsRole::Cmd;
    NoteOrder(
        m_Sequence.OnRequest(nCode, pReq, nSize, m_pSession ? &m_pSession->m_Sequence : nullptr));

    // Requests whose size is fixed; a different size is recorded but still answered.
    auto expectSize = [&](size_t n) {
        if (nSize != n)
            m_Server.NoteProtocolError("request " + std::to_string(nCode) + " of " +
                                       std::to_string(nSize) + " bytes, expected " +
                                       std::to_string(n));
    };

    // Needs no session, because the login that follows is encrypted with the key handed out here.
    // Asking again replaces the key, and a later login on this connection is checked against the
    // new one.
    if (nCode == kVsCmdGetVersion) {
        expectSize(16);
        m_Server.RandomBytes(m_Key, sizeof m_Key);
        m_bHaveKey = true;
        VsPacket b;
        b.Le32(0);
        b.Raw(m_Key, sizeof m_Key);
        b.Le32(cfg.m_nDeviceVersion);
        return Reply(nCode, b);
    }
    if (!m_pSession) return Refuse("request " + std::to_string(nCode) + " before a login");
    // The capabilities request is exempt from the ticket check, and its reply starts with 0 where
    // the others carry the ticket.
    if (nCode != kVsCmdQueryCapabilities2 && !CheckTicket(nCode, pReq, nSize)) return false;
    const uint32_t nTicket = m_pSession->m_nTicket;
    // A missing argument reads as 0 here; the cases that use the argument refuse requests under 20
    // bytes before they act on it.
    const uint32_t nArg = nSize >= 20 ? VsGetLe32(pReq + 16) : 0;
    VsPacket b;
    b.Le32(nTicket);

    switch (nCode) {
    case kVsCmdGetPermission:
        expectSize(16);
        b.Le32(cfg.m_nCameraMask);
        b.Le32(cfg.m_nIoRight1);
        b.Le32(cfg.m_nIoRight2);
        b.Zeros(kVsPermissionRecord - 12);
        return Reply(nCode, b);
    case kVsCmdQueryCapabilities2: {
        expectSize(16);
        std::vector<uint8_t> rec(kVsCapabilitiesRecord, 0);
        VsPutLe16(rec.data() + kVsIoPointsAt, cfg.m_nIoPoints);
        auto putText = [&](size_t at, size_t field, const std::string& s) {
            // Keeps at least one zero byte behind the text, since the record starts out zeroed: in
            // a field of 44 bytes, a name of 50 is cut to 43.
            const size_t n = s.size() < field ? s.size() : field - 1;
            std::memcpy(rec.data() + at, s.data(), n);
        };
        for (size_t i = 0; i < cfg.m_Cameras.size() && i < kVsMaxCameras; ++i)
            putText(kVsCameraEntriesAt + kVsCameraEntry * i, kVsCameraEntry,
                    cfg.m_Cameras[i].m_szName);
        for (size_t k = 0; k < cfg.m_IoNames1.size() && k < kVsMaxIoNames; ++k)
            putText(kVsIoNamesAt1 + kVsIoNameSize * k, kVsIoNameSize, cfg.m_IoNames1[k]);
        for (size_t k = 0; k < cfg.m_IoNames2.size() && k < kVsMaxIoNames; ++k)
            putText(kVsIoNamesAt2 + kVsIoNameSize * k, kVsIoNameSize, cfg.m_IoNames2[k]);
        VsPacket c;
        c.Le32(0);
        c.Raw(rec.data(), rec.size());
        return Reply(nCode, c);
    }
    case kVsCmdGetClientDataInfo:
        expectSize(16);
        b.Le32(1);
        b.Text("Orvela simulated video server", 64);
        return Reply(nCode, b);
    case kVsCmdConnectStatus:
    case kVsCmdConnectVideo:
        expectSize(16);
        // Both stream types are directed to the port this server already listens on; the login
        // kind tells them apart afterwards.
        b.Le32(uint32_t(m_Server.Port()));
        b.Le32(0);
        return Reply(nCode, b);
    case kVsCmdSelectCamera:
        expectSize(20);
        if (nSize < 20) return Refuse("camera selection without a mask");
        // The mask is stored before the serial goes up, and DataTurn() reads them in the opposite
        // order. A video thread that sees the new serial therefore finds the new mask as well.
        // Selecting the same mask again still raises the serial and restarts the stream.
        m_pSession->m_nSelectMask = nArg;
        ++m_pSession->m_nSelectSerial;
        m_Server.NoteSelect(nArg);
        b.Le32(0);
        return Reply(nCode, b);
    case kVsCmdStartVideo:
        expectSize(16);
        m_pSession->m_bVideoStarted = true;
        m_Server.Note(VsEvent::StartVideo);
        b.Le32(0);
        return Reply(nCode, b);
    case kVsCmdGetDomeInfo: {
        expectSize(20);
        if (nSize < 20) return Refuse("dome request without a camera");
        m_Server.NoteDome(nArg);
        const VsDome none;
        // A camera number beyond the list is still recorded and answered, with a default dome: PTZ
        // off and an empty protocol name.
        const VsDome& d = nArg < cfg.m_Cameras.size() ? cfg.m_Cameras[nArg].m_Dome : none;
        b.Le32(0);
        b.Le32(d.m_nPtzEnabled);
        b.Le32(d.m_nPortWord);
        b.Le32(d.m_nAddress);
        b.Zeros(8);
        b.Text(d.m_szProtocol, 44);
        static_assert(4 + 4 + 4 + 8 + 44 == kVsDomeRecord);
        return Reply(nCode, b);
    }
    case kVsCmdSendRs485:
        if (nSize < 20) return Refuse("RS-485 request without a port word");
        // The payload is whatever follows the port word, so a request of exactly 20 bytes records
        // an empty one.
        m_Server.NoteRs485(nArg, pReq + 20, nSize - 20);
        b.Le32(0);
        return Reply(nCode, b);
    case kVsCmdSetOutput:
        expectSize(20);
        if (nSize < 20) return Refuse("output request without a selection");
        m_Server.NoteOutput(nArg);
        b.Le32(0);
        return Reply(nCode, b);
    default:
        // Unknown requests get an error word so that the client stays aligned.
        m_Server.NoteProtocolError("unknown request " + std::to_string(nCode));
        b.Le32(0xFFFFFFFFu);
        return Reply(nCode, b);
    }
}

// An empty string means that the step was in order. A violation is only recorded; the request is
// still processed.
void VsSimConnection::NoteOrder(const std::string& szViolation)
{
    if (!szViolation.empty())
        m_Server.NoteSequenceViolation("connection " + std::to_string(m_nNumber) + ": " +
                                       szViolation);
}

// Reads at fixed offsets without checking, so the caller must have verified the request size
// first. User and password stay encrypted.
VsLoginRequest VsSimConnection::DecodeLogin(const uint8_t* pReq)
{
    VsLoginRequest r;
    r.m_nTicket = VsGetLe32(pReq + kVsLoginTicketAt);
    std::memcpy(r.m_User, pReq + kVsLoginUserAt, kVsLoginCipherSize);
    std::memcpy(r.m_Password, pReq + kVsLoginPasswordAt, kVsLoginCipherSize);
    r.m_nConstant = VsGetLe32(pReq + kVsLoginConstantAt);
    r.m_nKind = VsGetLe32(pReq + kVsLoginKindAt);
    return r;
}

// Encrypts each known user's name and password with the key and compares the results with what the
// client sent. The decrypted name serves only the login record and is left untouched when there is
// no key.
bool VsSimConnection::Authenticate(const VsLoginRequest& login, const uint8_t* pKey,
                                   std::string& szUser) const
{
    if (!pKey) return false;
    SimBlowfish bf;
    bf.SetKey(pKey, 16);
    uint8_t user[kVsLoginCipherSize];
    std::memcpy(user, login.m_User, sizeof user);
    bf.DecryptLe(user, sizeof user);
    // The length is bounded because a name decrypted with the wrong key may contain no zero byte.
    szUser.assign(reinterpret_cast<const char*>(user),
                  strnlen(reinterpret_cast<const char*>(user), sizeof user));

    const VsSimConfig& cfg = m_Server.Config();
    std::vector<VsUser> users = cfg.m_Users;
    if (cfg.m_bAllowGuest) users.push_back({"Guest", ""});
    for (const VsUser& u : users) {
        uint8_t name[kVsLoginCipherSize], pass[kVsLoginCipherSize];
        Field32(u.m_szName, name);
        Field32(u.m_szPassword, pass);
        bf.EncryptLe(name, sizeof name);
        bf.EncryptLe(pass, sizeof pass);
        if (std::memcmp(name, login.m_User, sizeof name) == 0 &&
            std::memcmp(pass, login.m_Password, sizeof pass) == 0)
            return true;
    }
    return false;
}

// A refused login is still answered and leaves the connection open, so the client can try again.
// Only a wrong size or a failed send ends it.
bool VsSimConnection::HandleLogin(const uint8_t* pReq, size_t nSize)
{
    if (nSize != kVsLoginRequestSize) return Refuse("login of " + std::to_string(nSize) + " bytes");
    const VsLoginRequest login = DecodeLogin(pReq);
    if (login.m_nConstant != 1) m_Server.NoteProtocolError("login with word 80 not 1");

    // The key: this connection's own, or for a presenting kind that of the session its ticket
    // names.
    const uint8_t* pKey = m_bHaveKey ? m_Key : nullptr;
    // Keeps the session alive for the whole function, as pKey may point into it.
    std::shared_ptr<VsSession> pBound;
    if (IsPresentingKind(login.m_nKind)) {
        pBound = m_Server.FindSession(login.m_nTicket);
        m_Server.NoteTicket(kVsCmdLogin, login.m_nTicket, pBound != nullptr);
        // An unknown ticket leaves no key at all, even if this connection has one of its own, so
        // the credentials cannot match.
        pKey = pBound ? pBound->m_Key : nullptr;
    }
    if (login.m_nKind == 0)
        NoteOrder(m_Sequence.OnCmdLogin(login.m_nTicket));
    else if ((login.m_nKind == 3 || login.m_nKind == 1) && pBound)
        NoteOrder(VsSimSequence::OnStreamLogin(login.m_nKind, pBound->m_Sequence));

    VsLoginRecord rec;
    rec.m_nKind = login.m_nKind;
    rec.m_nTicketSent = login.m_nTicket;
    const bool bMatch = Authenticate(login, pKey, rec.m_szUser);

    // The fault switches decide the result word over the check.
    uint32_t nResult = bMatch ? kVsLoginAccepted : kVsLoginRefused;
    const VsFaults faults = m_Server.Faults();
    // With a fault kind of 3 only status logins get the forced word. It can also turn a failed
    // check into an accepted login.
    if (faults.m_nLoginResult != 0 &&
        (faults.m_nLoginResultKind < 0 || uint32_t(faults.m_nLoginResultKind) == login.m_nKind))
        nResult = faults.m_nLoginResult;
    const bool bAccepted = nResult == kVsLoginAccepted || nResult == 0xF0000004u;

    // The role: a primary login opens a session; a status or data login joins its session's
    // stream.
    VsRole newRole = m_Role.load() == VsRole::Pending ? VsRole::Cmd : m_Role.load();
    uint32_t nTicketBack = login.m_nTicket;
    if (bAccepted) {
        if (IsPrimaryKind(login.m_nKind)) {
            static const uint8_t zeroKey[16] = {};
            // pKey is null here when the fault switch forced acceptance of a login that no version
            // request preceded; the session is then opened with the placeholder.
            m_pSession = m_Server.NewSession(pKey ? pKey : zeroKey);
            m_Sequence.Publish(m_pSession->m_Sequence);
            nTicketBack = m_pSession->m_nTicket;
            rec.m_nTicketIssued = nTicketBack;
        } else if (pBound) {
            m_pSession = pBound;
            if (login.m_nKind == 3)
                newRole = VsRole::Sta;
            else if (login.m_nKind == 1)
                newRole = VsRole::Data;
        }
    }
    rec.m_nResult = nResult;
    // Recorded before the reply is sent, so a client that has the reply can rely on the record
    // being there.
    m_Server.NoteLogin(rec, bAccepted);

    // True only when the role changes to a stream role, so a repeated login on the same stream
    // neither rewinds the queue nor sends the file header again. It has to be worked out before
    // m_Role is overwritten.
    const bool bStream =
        (newRole == VsRole::Sta || newRole == VsRole::Data) && m_Role.load() != newRole;
    m_Role = newRole;
    if (bStream) {
        // Starting at 0 means that bytes queued before this connection joined are sent to it too.
        m_nQueueSent = 0;
        m_NextTurn = Clock::now();
    }
    VsPacket b;
    b.Le32(nTicketBack);
    b.Le32(nResult);
    if (!Reply(kVsCmdLogin, b, int(login.m_nKind))) return false;
    if (bStream && newRole == VsRole::Data) return SendFileHeader();
    return true;
}

// Builds the packet around the body and applies at most one reply fault. An 8-byte body behind the
// 12-byte header makes 20 bytes; Short sends 16 and Long 32, each with a matching size word.
bool VsSimConnection::Reply(uint32_t nCode, const VsPacket& body, int nLoginKind)
{
    const VsReplyFault fault = m_Server.TakeReplyFault(nCode, nLoginKind);
    // Reported as success so that the connection stays open and the client is left waiting.
    if (fault == VsReplyFault::Withheld) return true;
    const size_t nNatural = kVsHeaderSize + body.Size();
    VsPacket p;
    p.Raw(kVsReplySync, 4);
    if (fault == VsReplyFault::ZeroSize) {
        p.Le32(0);
        return SendPacket(p.Data(), p.Size());
    }
    size_t nSize = nNatural;
    if (fault == VsReplyFault::Short)
        nSize = nNatural - 4;
    else if (fault == VsReplyFault::Long)
        nSize = nNatural + 12;
    // A size word that promises more than ever comes.
    const bool bOverstate = m_Server.Faults().m_Pacing == VsPacing::Overstate;
    // Overstate changes only the size word: a reply of 20 bytes announces 84 and still sends 20.
    // The flag set next makes Run() go silent.
    p.Le32(uint32_t(bOverstate ? nSize + 64 : nSize));
    m_bSilent = bOverstate;
    p.Le32(fault == VsReplyFault::CodeMismatch ? nCode + kBadCodeDelta : nCode);
    // The body is cut or padded with zeros to the size before overstating.
    const size_t nBody = nSize - kVsHeaderSize;
    p.Raw(body.Bytes().data(), nBody < body.Size() ? nBody : body.Size());
    if (nBody > body.Size()) p.Zeros(nBody - body.Size());
    return SendPaced(p.Data(), p.Size());
}

// Trickle pauses before every byte, so 16 bytes at 1000 ms apart take about 16 seconds. All but
// the last bypass SendPacket() and its packet count.
bool VsSimConnection::SendPaced(const uint8_t* p, size_t n)
{
    const VsFaults faults = m_Server.Faults();
    if (faults.m_Pacing == VsPacing::JustInTime && !Pause(faults.m_nPaceMs)) return false;
    if (faults.m_Pacing != VsPacing::Trickle) return SendPacket(p, n);
    for (size_t i = 0; i + 1 < n; ++i) {
        if (!Pause(faults.m_nPaceMs) || !VsSendAll(m_Fd.Get(), p + i, 1, m_Server.StopFlag()))
            return false;
    }
    // The last byte goes as the packet, so that it counts as one.
    return n > 0 && Pause(faults.m_nPaceMs) && SendPacket(p + n - 1, 1);
}

// Returns true once the time is up and false when stopped or cut. A pause of 120 ms sleeps about
// 50, 50 and 20 ms, so the flags are looked at in between.
bool VsSimConnection::Pause(int ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    const std::atomic<bool>& stop = m_Server.StopFlag();
    while (!stop.load() && !m_bCut.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return true;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(left < kIdleSliceMs ? left : kIdleSliceMs));
    }
    return false;
}

void VsSimConnection::KeepSilent()
{
    // What the client sends is read and dropped, so that its going away is seen.
    const std::atomic<bool>& stop = m_Server.StopFlag();
    uint8_t scratch[512];
    while (!stop.load() && !m_bCut.load()) {
        const int r = VsWaitReadable(m_Fd.Get(), kIdleSliceMs);
        if (r < 0) break;
        // A result of 0 means that the peer closed its side. MSG_DONTWAIT keeps a wake-up without
        // data from blocking the thread past the stop flag.
        if (r > 0 && recv(m_Fd.Get(), scratch, sizeof scratch, MSG_DONTWAIT) == 0) break;
    }
    m_Fd.Shutdown();
}

// Seed 0 is replaced by 1 because xorshift never leaves the state 0 and would send nothing but
// zeros. The blocks bypass SendPacket() and do not count as packets.
void VsSimConnection::SendRandomBytes(uint32_t nSeed, int nIntervalMs)
{
    // xorshift32: the same stream for the same seed, whatever else the server draws.
    uint32_t x = nSeed != 0 ? nSeed : 1;
    std::vector<uint8_t> block(4096);
    for (;;) {
        for (uint8_t& b : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        if (!VsSendAll(m_Fd.Get(), block.data(), block.size(), m_Server.StopFlag()) ||
            !Pause(nIntervalMs))
            break;
    }
    m_Fd.Shutdown();
}

bool VsSimConnection::SendPacket(const uint8_t* p, size_t n)
{
    if (!VsSendAll(m_Fd.Get(), p, n, m_Server.StopFlag())) return false;
    ++m_nPackets;
    const VsFaults faults = m_Server.Faults();
    // The packet is written completely before the cut. HandleLogin() sets the role before it
    // replies, so for a client whose first request is a status login, a limit of 2 with role Sta
    // closes right after the login reply. The test is for equality: a count passed under another
    // role does not close the connection later.
    if (faults.m_nCloseAfterPackets > 0 && m_nPackets == faults.m_nCloseAfterPackets &&
        RoleMatches(faults.m_CloseRole, m_Role.load())) {
        m_bCut = true;
        return false;
    }
    return true;
}

// Each connection keeps its own position in the server's list, so every stream gets all entries.
// The position moves on before the send, and empty entries are skipped.
bool VsSimConnection::SendQueued(VsRole role)
{
    while (m_nQueueSent < m_Server.QueuedCount(role)) {
        const std::vector<uint8_t> bytes = m_Server.Queued(role, m_nQueueSent++);
        if (!bytes.empty() && !SendPacket(bytes.data(), bytes.size())) return false;
    }
    return true;
}

bool VsSimConnection::StatusTurn()
{
    // Queued bytes go out on every pass, without waiting for the status interval.
    if (!SendQueued(VsRole::Sta)) return false;
    const Clock::time_point now = Clock::now();
    if (now < m_NextTurn) return true;
    const VsSimConfig& cfg = m_Server.Config();
    m_NextTurn = now + std::chrono::milliseconds(
                           cfg.m_nStatusIntervalMs > 0 ? cfg.m_nStatusIntervalMs : 1000);

    // A heartbeat with no body, then information, and lost video while the camera has none.
    VsPacket body;
    uint32_t nType = kStatusHeartbeat;
    // With no camera selected this is -1, and an information packet then carries 0xFFFFFFFF as its
    // camera word.
    const int nCamera = m_pSession ? LowestBit(m_pSession->m_nSelectMask.load()) : -1;
    if (nCamera >= 0 && size_t(nCamera) < cfg.m_Cameras.size() &&
        !cfg.m_Cameras[size_t(nCamera)].m_bHasVideo) {
        nType = kStatusVideoLost;
        body.Le32(uint32_t(nCamera));
    } else if (m_nStatusSerial % 2 == 1) {
        nType = kStatusInfo;
        body.Le32(MillisecondsOfDay());
        body.Le32(uint32_t(nCamera));
    }
    VsPacket p;
    p.Raw(kVsReplySync, 4);
    p.Le32(uint32_t(kVsStatusHeaderSize + body.Size()));
    p.Le32(nType);
    // The serial goes up with every status packet whatever its type, and its parity chooses
    // between heartbeat (even) and information (odd).
    p.Le32(m_nStatusSerial++);
    p.Raw(body.Bytes().data(), body.Size());
    if (!SendPacket(p.Data(), p.Size())) return false;
    m_Server.Note(VsEvent::Status);
    return true;
}

// Sent raw, without sync or code; the record's first word is its own size. The height is the
// server's, even if a camera has one of its own.
bool VsSimConnection::SendFileHeader()
{
    const VsSimConfig& cfg = m_Server.Config();
    std::vector<uint8_t> rec(kVsFileHeader2Size, 0);
    VsPutLe32(rec.data(), uint32_t(kVsFileHeader2Size));
    VsPutLe32(rec.data() + 4, uint32_t(cfg.m_nWidth));
    VsPutLe32(rec.data() + 8, uint32_t(cfg.m_nHeight));
    VsPutLe16(rec.data() + 12, m_Server.Faults().m_nHeaderSlot);
    return SendPacket(rec.data(), rec.size());
}

bool VsSimConnection::DataTurn()
{
    if (!SendQueued(VsRole::Data)) return false;
    const Clock::time_point now = Clock::now();
    // Until the command connection starts the video, look again every 50 ms.
    if (!m_pSession || !m_pSession->m_bVideoStarted.load()) {
        m_NextTurn = now + std::chrono::milliseconds(kIdleSliceMs);
        return true;
    }
    const VsSimConfig& cfg = m_Server.Config();
    const uint32_t nSerial = m_pSession->m_nSelectSerial.load();
    if (nSerial != m_nSeenSelect) {
        m_nSeenSelect = nSerial;
        const int nCamera = LowestBit(m_pSession->m_nSelectMask.load());
        // A camera must be in the list and allowed by the mask: selecting 0x8 under a camera mask
        // of 0x7 gives camera 3, which is not served, so no frames are sent.
        const bool bServed = nCamera >= 0 && size_t(nCamera) < cfg.m_Cameras.size() &&
                             (cfg.m_nCameraMask & (1u << nCamera)) != 0;
        m_nStreamCamera = bServed ? nCamera : -1;
        // Closing the coder makes SendFrame() open it again with the new camera's name and height,
        // and the reset turn sends the first picture without delay.
        m_Video.Close();
        m_NextTurn = now;
    }
    if (m_nStreamCamera < 0) {
        m_NextTurn = now + std::chrono::milliseconds(kIdleSliceMs);
        return true;
    }
    if (now < m_NextTurn) return true;

    const VsCamera& cam = cfg.m_Cameras[size_t(m_nStreamCamera)];
    const int fps = cfg.m_nFramesPerSecond > 0 ? cfg.m_nFramesPerSecond : 25;
    const auto interval = cam.m_bHasVideo ? std::chrono::microseconds(1000000 / fps)
                                          : std::chrono::microseconds(kLostVideoIntervalMs * 1000);
    // Counting from the planned time keeps the average rate: at 25 frames a second a frame due at
    // 0 ms but handled at 3 ms is still followed by one due at 40 ms.
    m_NextTurn += interval;
    if (m_NextTurn < now)
        m_NextTurn = now + interval;  // fell behind: keep the pace rather than burst
    return SendFrame(cam, uint32_t(m_nStreamCamera));
}

bool VsSimConnection::SendFrame(const VsCamera& cam, uint32_t nCamera)
{
    const VsSimConfig& cfg = m_Server.Config();
    const VsFaults faults = m_Server.Faults();
    const int nHeight = cam.m_nHeight > 0 ? cam.m_nHeight : cfg.m_nHeight;
    uint8_t nSizeCode = nHeight == 112 ? 22 : 21;
    // The later assignment wins: fault over camera over height. Only the header is affected, so
    // the code may differ from the size actually coded.
    if (cam.m_nSizeCode != 0) nSizeCode = cam.m_nSizeCode;
    if (faults.m_nSizeCode != 0) nSizeCode = faults.m_nSizeCode;

    if (!cam.m_bHasVideo || faults.m_bEmptyPayloads)
        return SendFrameBytes(nSizeCode, 0, nCamera, nullptr, 0);
    // With 3, the extra frame goes out when the picture count is 0, 3, 6 and so on. Empty frames
    // and kind-2 frames do not raise that count.
    if (faults.m_nKind2Every > 0 && m_nPictures % uint32_t(faults.m_nKind2Every) == 0) {
        const std::vector<uint8_t> filler(kKind2Payload, 0xAB);
        if (!SendFrameBytes(nSizeCode, 2, nCamera, filler.data(), filler.size())) return false;
    }
    if (!m_Video.IsOpen() && !m_Video.Open(cam.m_szName, cfg.m_nWidth, nHeight, cfg.m_Framing)) {
        m_Server.NoteProtocolError("video coder could not start for " + cam.m_szName);
        // Stops the pictures until the next selection instead of retrying at every turn; the
        // connection stays open. A coding failure below only skips one picture.
        m_nStreamCamera = -1;
        return true;
    }
    if (!m_Video.Next(MillisecondsOfDay(), m_Server.ViewOf(nCamera), m_Payload)) {
        m_Server.NoteProtocolError("video coding failed for " + cam.m_szName);
        return true;
    }
    ++m_nPictures;
    return SendFrameBytes(nSizeCode, m_Video.LastWasKey() ? 0 : 1, nCamera, m_Payload.data(),
                          m_Payload.size());
}

bool VsSimConnection::SendFrameBytes(uint8_t nSizeCode, uint8_t nKind, uint32_t nCamera,
                                     const uint8_t* pPayload, size_t n)
{
    // Zeroes the whole buffer first, so header bytes that are not set below go out as 0 and not as
    // remains of the previous frame.
    m_Frame.assign(kVsFrameHeaderSize + n, 0);
    uint8_t* h = m_Frame.data();
    std::memcpy(h, kVsFrameMagic, 4);
    VsPutLe32(h + 4, uint32_t(kVsFrameHeaderSize + n));
    // Numbers every frame of the connection, including empty and kind-2 ones, and runs on across
    // camera changes.
    VsPutLe32(h + 8, m_nFrameNumber++);
    VsPutLe32(h + 12, nCamera);
    VsPutLe32(h + 16, MillisecondsOfDay());
    h[32] = nSizeCode;
    h[34] = nKind;
    // Empty frames pass a null payload, which must not reach memcpy.
    if (n > 0) std::memcpy(h + kVsFrameHeaderSize, pPayload, n);
    if (m_Server.Config().m_OnFrameSend)
        m_Server.Config().m_OnFrameSend(m_Frame.data(), m_Frame.size());
    if (!SendPacket(m_Frame.data(), m_Frame.size())) return false;
    m_Server.Note(VsEvent::Frame);
    return true;
}

}  // namespace sim
