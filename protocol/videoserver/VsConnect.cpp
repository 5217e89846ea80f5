/*
 * Brings up a Video Server connection over a CMD, a STA and a DATA socket, all within one connect
 * deadline. The version reply on CMD supplies the Blowfish key that each login encrypts user and
 * password with, and the primary login stores the ticket that later requests present. Permission
 * and capabilities are read next, because the camera list and the I/O table are built from them.
 * STA and DATA are each announced on CMD, opened, logged in and only then handed to a reader
 * thread. Some failures leave a reason in m_nResult; others just return false.
 */
#include "protocol/videoserver/VsConnect.h"

#include <cstring>
#include <memory>
#include <new>

#include "crypto/Blowfish.h"
#include "platform/kernel/SecureWipe.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/videoserver/VsControl.h"
#include "protocol/videoserver/VsReaders.h"
#include "protocol/videoserver/VsTransport.h"

namespace orvela {

namespace {

// Any channel other than Sta and Data maps to the CMD socket.
plat::Socket& SlotOf(VsSession& s, VsChannel channel)
{
    switch (channel) {
    case VsChannel::Sta: return s.m_VsChannels.m_StaSocket;
    case VsChannel::Data: return s.m_VsChannels.m_DataSocket;
    default: return s.m_VsChannels.m_CmdSocket;
    }
}

// A missing text becomes an empty view, since building a u16string_view from a null pointer is
// undefined.
std::u16string_view Text(const VsSession& s, VsText which)
{
    const char16_t* t = s.ConnectText(which);
    return t ? std::u16string_view(t) : std::u16string_view();
}

// The connection texts in the wire's code page, converted once per connect and given to each
// channel and login of it; the password's copy is wiped when it goes.
struct WireTexts {
    explicit WireTexts(const VsSession& s)
    {
        (void)plat::WideToCodePage(Text(s, VsText::Host), m_szHost);
        (void)plat::WideToCodePage(Text(s, VsText::Port), m_szPort);
        (void)plat::WideToCodePage(Text(s, VsText::User), m_szUser);
        const int n = plat::WideToCodePage(Text(s, VsText::Password), m_szPassword);
        // A zero or negative return counts as an empty password, so a failed conversion never
        // turns into a huge size_t.
        m_nPasswordLength = n > 0 ? size_t(n) : 0;
    }
    ~WireTexts() { plat::SecureWipe(m_szPassword, sizeof m_szPassword); }
    WireTexts(const WireTexts&) = delete;
    WireTexts& operator=(const WireTexts&) = delete;

    // The host and port texts go through 80-byte fields, as the device's conversion did.
    char m_szHost[80] = {};
    char m_szPort[80] = {};
    // Login copies and encrypts fixed-size fields rather than just the text, so these start zeroed
    // and have the size of the ConnectParams fields.
    char m_szUser[kLoginFieldSize] = {};
    char m_szPassword[kLoginFieldSize] = {};
    size_t m_nPasswordLength = 0;
};

// Creates, configures and connects one socket. Once the socket exists, a failed linger, resolve or
// connect closes it again, while a failed identify read leaves it open. m_nResult is set only for
// a failed create, resolve or connect.
bool OpenChannel(VsSession& s, VsChannel channel, const WireTexts& texts)
{
    plat::Socket& slot = SlotOf(s, channel);
    // A STA or DATA socket that is still open is taken as it is: no new connect and no second
    // identify read.
    if (channel != VsChannel::Cmd && slot.IsValid()) return true;
    // The flag is set only after a successful startup, so a failed one is tried again by the next
    // call.
    if (!s.m_VsChannels.m_bSocketLibrary) {
        if (!plat::SocketStartup(0x0202)) return false;
        s.m_VsChannels.m_bSocketLibrary = true;
    }

    if (!slot.Create()) {
        plat::Trace(channel == VsChannel::Cmd   ? "CMD SOCKET FAILE \n"
                    : channel == VsChannel::Sta ? "STA SOCKET FAILE \n"
                                                : "DATA SOCKET FAILE \n");
        s.m_VsInfo.m_nResult = kConnectNoSocket;
        return false;
    }
    // The deadline belongs to the session, not to the socket: time spent on CMD is gone for STA
    // and DATA, so the three channels together stay within one timeout.
    slot.SetDeadline(&s.m_ConnectDeadline);

    plat::CopyText(s.m_ConnectParams.m_szHost, texts.m_szHost);

    // Of these options only the linger setting is required; no-delay and the buffer size are best
    // effort. The CMD socket gets none of them.
    if (channel != VsChannel::Cmd) {
        // Closing resets at once rather than lingering.
        if (!slot.SetLinger(true, 0)) {
            plat::Trace("Set SO_LINGER Error\n");
            slot.Close();
            return false;
        }
        (void)slot.SetNoDelay(true);
        (void)slot.SetReceiveBuffer(4096);
    }

    uint32_t address = 0;
    if (!plat::ResolveIPv4(s.m_ConnectParams.m_szHost, address)) {
        // A name nobody knows fails as a refused connection would, so the user is told.
        plat::Trace("Resolve Host Fail \n");
        slot.Close();
        s.m_VsInfo.m_nResult = kConnectTcpFailed;
        return false;
    }

    s.m_VsChannels.m_nPort = ParsePortText(texts.m_szPort);
    s.m_ConnectParams.m_nPort = s.m_VsChannels.m_nPort;

    if (!slot.Connect(address, uint16_t(s.m_VsChannels.m_nPort))) {
        plat::Trace(channel == VsChannel::Cmd   ? "Connect Fail \n"
                    : channel == VsChannel::Sta ? "Connect STA Socket Fail \n"
                                                : "Connect Data Socket Fail \n");
        slot.Close();
        s.m_VsInfo.m_nResult = kConnectTcpFailed;
        return false;
    }
    // For CMD the identify data is read by RunConnectSequence, after it has stored the encoded
    // credentials. On every channel it has to be taken before the first request, or it would be
    // read as the start of a reply.
    if (channel == VsChannel::Cmd) return true;
    return ReadInitIdentify(slot, s.m_Identify);
}

// Needs the key from the version reply in m_Key. Returns false without touching m_nResult when
// memory or the exchange fails; only a refusal by the server sets a code.
bool Login(VsSession& s, plat::Socket& fd, uint32_t kind, const WireTexts& texts)
{
    ConnectParams& cp = s.m_ConnectParams;
    uint8_t userCipher[kLoginCipherSize];
    uint8_t passCipher[kLoginCipherSize];
    {
        // The Blowfish state is some 4 KB, so it lives on the heap, and the enclosing block frees
        // it before the exchange waits on the network.
        auto bf = std::unique_ptr<BlowfishContext>(new (std::nothrow) BlowfishContext);
        if (!bf) return false;
        bf->SetKey(s.m_VsLogin.m_Key.data(), s.m_VsLogin.m_Key.size());
        // Both copies below take the size of the destination field, so unequal sizes would read
        // past the source or leave a stale tail.
        static_assert(sizeof cp.m_szUser == sizeof texts.m_szUser &&
                      sizeof cp.m_szPassword == sizeof texts.m_szPassword);
        std::memcpy(cp.m_szUser, texts.m_szUser, sizeof cp.m_szUser);
        std::memcpy(cp.m_szPassword, texts.m_szPassword, sizeof cp.m_szPassword);
        bf->EncryptBuffer(reinterpret_cast<const uint8_t*>(cp.m_szUser), userCipher,
                          kLoginCipherSize);
        bf->EncryptBuffer(reinterpret_cast<const uint8_t*>(cp.m_szPassword), passCipher,
                          kLoginCipherSize);
    }

    VsRequest req;
    // A kind that does not present the ticket sends 0. One that does relies on an earlier primary
    // login having stored it.
    const uint32_t ticket = PresentsTicket(kind) ? s.m_VsLogin.m_nTicket.load() : 0;
    BuildLoginRequest(req, ticket, userCipher, passCipher, kind);
    uint8_t reply[kReplyLogin];
    if (!VsExchange(fd, req, reply, kReplyLogin, CMD_LOGIN, "Send Login CMD Error \n",
                    "Rece Reply Data Error \n", "Reply ID Error"))
        return false;

    // The result is the first word after the 16 leading bytes of the reply; the ticket is the last
    // word of those 16, at offset 12.
    const uint32_t result = ReadLe32(reply + 16);
    const int code = LoginResultCode(result);
    if (code != kConnectNone) {
        s.m_VsInfo.m_nResult = code;
        return false;
    }
    // A login of another kind leaves the stored ticket alone, because the requests on CMD go on
    // using it.
    if (IsPrimaryLoginKind(kind)) s.m_VsLogin.m_nTicket = ReadLe32(reply + 12);
    return true;
}

}  // namespace

// For a single channel outside the connect sequence; the texts are converted for this call alone.
// The new socket still waits on m_ConnectDeadline, so a long-lived reader needs that replaced
// first.
bool OpenChannel(VsSession& s, VsChannel channel)
{
    const WireTexts texts(s);
    return OpenChannel(s, channel, texts);
}

bool Login(VsSession& s, plat::Socket& fd, uint32_t kind)
{
    const WireTexts texts(s);
    return Login(s, fd, kind, texts);
}

// Turns a position in the camera list back into a camera number, matching the ascending order in
// which ListCameras adds entries. With mask 0x16 (cameras 1, 2 and 4), index 1 gives 2 and index 3
// gives -1. The shift requires kMaxVsCameras to be at most 32.
int CameraOfEntry(uint32_t mask, int index)
{
    if (index < 0) return -1;
    for (int i = 0; i < kMaxVsCameras; ++i) {
        if (mask & (1u << i)) {
            if (index == 0) return i;
            --index;
        }
    }
    return -1;
}

// Takes a camera bit, not a camera number. The mutex is held from the send until the reply is
// read, so another request under the same mutex cannot come between them. The reply's code is not
// checked and its content is not used.
bool SelectCamera(VsSession& s, uint32_t mask)
{
    plat::MutexLock lock(s.m_hClientMutexPtz);
    VsRequest req;
    BuildTwoWordRequest(req, CMD_SELECT_CAMERA, s.m_VsLogin.m_nTicket, mask);
    uint8_t reply[kReplySelectCamera];
    return VsExchange(s.m_VsChannels.m_CmdSocket, req, reply, kReplySelectCamera, 0,
                      "Send Get DomeInfo Error \n", "Rece Reply Set Dome Info Error \n", nullptr);
}

namespace {

void FillIoTable(VsSession& s)
{
    const VsPermission& perm = s.m_VsInfo.m_Permission;
    IoMsg& io = s.tIoMsg;
    // Reset first, so nothing of an earlier server remains and every name slot ends in a zero
    // byte.
    io = IoMsg{};
    if (perm.m_nIoRight1 == 0 && perm.m_nIoRight2 == 0) {
        io.nModules = 0;
        return;
    }
    const uint8_t* caps = s.m_VsInfo.m_Capabilities.data();
    int points = ReadLe16(caps + kCapIoCountOffset);
    // The count comes from the server while the name lists hold 16 entries: a reported 20 becomes
    // 16.
    if (points > kIoPointsPerList) points = kIoPointsPerList;
    IoModule& m = io.modules[0];
    io.nModules = 1;
    // Each right governs its own list. A list without its right gets count 0, although its names
    // are still copied below.
    m.m_nFirstCount = perm.m_nIoRight1 ? points : 0;
    m.m_nOutputCount = perm.m_nIoRight2 ? points : 0;
    // Copies 16 bytes per name (kIoNameSlot - 1) into a 17-byte slot, for all 16 points whatever
    // the count says. A longer name is cut after 16 characters.
    for (int k = 0; k < kIoPointsPerList; ++k) {
        // 17 bytes of each 32-byte name; the last byte of a slot stays the terminator.
        std::memcpy(m.m_FirstNames[size_t(k)].data(),
                    caps + kCapIoNames1Offset + size_t(k) * kCapIoNameSize, kIoNameSlot - 1);
        std::memcpy(m.m_OutputNames[size_t(k)].data(),
                    caps + kCapIoNames2Offset + size_t(k) * kCapIoNameSize, kIoNameSlot - 1);
    }
}

}  // namespace

namespace {

// One request of the connect sequence on the CMD connection: its code, whether it carries the
// login ticket (else 0), the reply size read, the code the reply must echo (0: not checked),
// and the trace texts of a failed send, reply read and code check.
struct ConnectRequest {
    uint32_t m_nCode;
    bool m_bTicket;
    uint32_t m_nReplySize;
    uint32_t m_nCheck;
    const char* m_szSendTrace;
    const char* m_szReadTrace;
    // Null in the entries whose m_nCheck is 0, as they have no code check to report.
    const char* m_szCheckTrace;
};

// Goes out before any login, when there is no ticket to send yet.
constexpr ConnectRequest kGetVersion{CMD_GET_VERSION,
                                     false,
                                     kReplyVersion,
                                     CMD_GET_VERSION,
                                     "Send Get  Version  Error \n",
                                     "Rece Reply Data Error \n",
                                     "Reply GetVersion  Error"};
constexpr ConnectRequest kGetPermission{CMD_GET_PERMISSION,
                                        true,
                                        kReplyPermission,
                                        0,
                                        "GET Permission Error \n",
                                        "Rece Reply SetGPIO  Error \n",
                                        nullptr};
constexpr ConnectRequest kQueryCapabilities{CMD_QUERY_CAPABILITIES2,
                                            false,
                                            kReplyCapabilities,
                                            CMD_QUERY_CAPABILITIES2,
                                            "Get CAPABILITIES2 ERROR \n",
                                            "Rece CMD_QUERY_CAPABILITIES2 Error \n",
                                            "Reply CMD_QUERY_CAPABILITIES2 Error \n"};
constexpr ConnectRequest kGetClientDataInfo{CMD_GET_CLIENT_DATA_INFO,
                                            true,
                                            kReplyClientDataInfo,
                                            0,
                                            "Send_GetClientDataInfo Error \n",
                                            "Rece Reply Send_GetClientDataInfo Error \n",
                                            nullptr};
constexpr ConnectRequest kConnectStatus{CMD_CONNECT_STATUS,
                                        true,
                                        kReplyConnectStatus,
                                        CMD_CONNECT_STATUS,
                                        "Send Send_ConnectSTACMD Error \n",
                                        "Rece Send_ConnectSTACMD Error \n",
                                        "Check CMD_CONNECT_STATUS Error /n"};
constexpr ConnectRequest kConnectVideo{CMD_CONNECT_VIDEO,
                                       true,
                                       kReplyConnectVideo,
                                       CMD_CONNECT_VIDEO,
                                       "Send Connect Video Cmd Error \n",
                                       "Rece Connect Video Cmd Error \n",
                                       "Reply Connect Video Cmd Error"};
constexpr ConnectRequest kStartVideo{CMD_START_VIDEO,
                                     true,
                                     kReplyStartVideo,
                                     CMD_START_VIDEO,
                                     "Send Start Video Cmd Error \n",
                                     "Rece Reply Data Error \n",
                                     "Reply CMD_START_VIDEO ID Error"};

// Room for the largest reply of the sequence.
constexpr uint32_t kConnectReplyRoom = kReplyCapabilities;
// One buffer serves all replies of the sequence, so a request added to it needs its reply size
// checked here too.
static_assert(kReplyVersion <= kConnectReplyRoom && kReplyPermission <= kConnectReplyRoom &&
              kReplyClientDataInfo <= kConnectReplyRoom &&
              kReplyConnectStatus <= kConnectReplyRoom && kReplyConnectVideo <= kConnectReplyRoom &&
              kReplyStartVideo <= kConnectReplyRoom);

// Sends one request of the sequence on the CMD connection and reads its reply into `reply`.
bool Exchange(VsSession& s, const ConnectRequest& r, uint8_t* reply)
{
    VsRequest req;
    // The ticket is read at the time of sending, so requests after the primary login carry the one
    // it has just stored.
    BuildWordRequest(req, r.m_nCode, r.m_bTicket ? s.m_VsLogin.m_nTicket.load() : 0);
    return VsExchange(s.m_VsChannels.m_CmdSocket, req, reply, r.m_nReplySize, r.m_nCheck,
                      r.m_szSendTrace, r.m_szReadTrace, r.m_szCheckTrace);
}

// Kept in the password field for a DVR's side channel login; a video server's login puts the
// plain password back.
void StoreEncodedCredentials(VsSession& s, const WireTexts& texts)
{
    ConnectParams& cp = s.m_ConnectParams;
    std::memcpy(cp.m_szUser, texts.m_szUser, sizeof cp.m_szUser);
    // Cleared first, so that no tail of a longer earlier password stays behind a shorter encoded
    // text.
    std::memset(cp.m_szPassword, 0, sizeof cp.m_szPassword);
    (void)EncodePasswordText(reinterpret_cast<const uint8_t*>(texts.m_szPassword),
                             texts.m_nPasswordLength, cp.m_szPassword, sizeof cp.m_szPassword);
}

// The camera list: the permitted cameras in camera order, the first one selected and its dome
// information asked for. The first camera's bit, 0 when there is none.
uint32_t ListCameras(VsSession& s)
{
    const uint32_t mask = s.m_VsInfo.m_Permission.m_nCameraMask;
    uint32_t firstBit = 0;
    int firstCamera = -1;
    for (int i = 0; i < kMaxVsCameras; ++i) {
        if (!(mask & (1u << i))) continue;
        const char* entry = reinterpret_cast<const char*>(s.m_VsInfo.m_Capabilities.data()) +
                            kCapCameraOffset + size_t(i) * kCapCameraEntry;
        // The search for the name's end stops at the end of the capabilities block, so an
        // unterminated name is never read beyond it.
        const size_t room = kCapabilitiesSize - (kCapCameraOffset + size_t(i) * kCapCameraEntry);
        char16_t name[80];
        (void)plat::CodePageToWide(std::string_view(entry, plat::TextLength(entry, room)), name);
        s.AddCamera(name);
        // List entry 0 is the first permitted camera, not necessarily camera 0: with mask 0x18 it
        // is camera 3, and the returned bit is 8.
        if (firstCamera < 0) {
            firstCamera = i;
            firstBit = 1u << i;
            s.SelectCameraEntry(0);
        }
    }
    // A failed dome query does not fail the connect; its result is dropped.
    if (firstCamera >= 0) {
        s.m_nSelCamera = firstCamera;
        (void)GetDomeInfo(s, firstCamera);
    }
    return firstBit;
}

// Stops at the first step that fails and does not undo the earlier ones: sockets already open and
// threads already started are left to the caller.
bool RunConnectSequence(VsSession& s)
{
    VsChannels& ch = s.m_VsChannels;
    const WireTexts texts(s);
    if (!OpenChannel(s, VsChannel::Cmd, texts)) return false;
    StoreEncodedCredentials(s, texts);
    if (!ReadInitIdentify(ch.m_CmdSocket, s.m_Identify)) return false;

    auto reply = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kConnectReplyRoom]);
    if (!reply) return false;
    // Each reply overwrites the one before, so whatever is needed from it is copied or decoded
    // before the next Exchange.
    uint8_t* const r = reply.get();

    if (!Exchange(s, kGetVersion, r)) return false;
    // Has to come before the login, which keys Blowfish with these bytes.
    std::memcpy(s.m_VsLogin.m_Key.data(), r + 16, kLoginKeySize);
    s.m_VsLogin.m_nVersionWord = ReadLe32(r + 32);

    if (!Login(s, ch.m_CmdSocket, kLoginCmd, texts)) return false;

    if (!Exchange(s, kGetPermission, r)) return false;
    s.m_VsInfo.m_Permission = DecodePermission(r + 16);

    if (!Exchange(s, kQueryCapabilities, r)) return false;
    std::memcpy(s.m_VsInfo.m_Capabilities.data(), r + 16, kCapabilitiesSize);

    if (!Exchange(s, kGetClientDataInfo, r)) return false;
    s.m_VsInfo.m_nClientDataWord = ReadLe32(r + 16);
    std::memcpy(s.m_VsInfo.m_ClientData.data(), r + 20, s.m_VsInfo.m_ClientData.size());

    // Needs the camera mask from the permission reply and the names from the capabilities reply,
    // so it cannot move ahead of either.
    const uint32_t firstBit = ListCameras(s);

    // OpenChannel accepts a STA socket that is still open, so closing it here makes the next
    // attempt open a fresh one.
    if (!Exchange(s, kConnectStatus, r)) {
        ch.m_StaSocket.Close();
        return false;
    }
    if (!OpenChannel(s, VsChannel::Sta, texts) || !Login(s, ch.m_StaSocket, kLoginStatus, texts))
        return false;
    // Its reader blocks on it without a limit, as it does for the life of the view.
    ch.m_StaSocket.SetDeadline(nullptr);
    // Started only once the login reply has been read; an earlier start would have the thread and
    // Login competing for the same bytes.
    if (!StartStatusThread(s)) return false;

    if (!Exchange(s, kConnectVideo, r)) {
        ch.m_DataSocket.Close();
        return false;
    }
    if (!OpenChannel(s, VsChannel::Data, texts) || !Login(s, ch.m_DataSocket, kLoginData, texts))
        return false;
    // With the connect deadline still attached, the reader's wait would be cut off when the
    // connect time ran out, in the middle of a running view.
    ch.m_DataSocket.SetDeadline(nullptr);
    if (!StartDataThread(s)) return false;
    // The data thread is already running when the camera is selected and the video started, so a
    // reader is there for the first data. Without a permitted camera the mask sent is 0.
    if (!SelectCamera(s, firstBit)) return false;
    if (!Exchange(s, kStartVideo, r)) return false;

    // Reached only on full success; after a failed connect tIoMsg keeps its previous content.
    FillIoTable(s);
    return true;
}

}  // namespace

bool ConnectVideoServer(VsSession& s)
{
    s.m_VsInfo.m_nResult = kConnectNone;
    VsChannels& ch = s.m_VsChannels;
    // A session whose CMD socket is still open is refused untouched: false, with m_nResult at
    // kConnectNone.
    if (ch.m_CmdSocket.IsValid()) return false;
    s.m_ConnectDeadline.Start(s.m_nConnectTimeoutMs);
    if (RunConnectSequence(s)) {
        // The video runs: from here on the CMD connection waits as long as the server takes,
        // or until the stop given for it.
        s.m_RunningBound.Follow(s.m_pRunningStop);
        // Replaces the connect deadline, which would otherwise fail any request made after the
        // connect time is over. With no reply limit set, the stop itself is the only thing that
        // ends a wait.
        ch.m_CmdSocket.SetDeadline(s.m_nRunningReplyMs != 0 ? &s.m_RunningBound
                                                            : s.m_pRunningStop);
        return true;
    }
    // Any other failure keeps the code its step stored, such as a refused login. Once the deadline
    // has ended, that code is replaced, as the failing step may only have been cut short.
    if (s.m_ConnectDeadline.HasEnded()) {
        // Out of time (or stopped): ends as a failed connect does, with nothing left running
        // that could still report on a connection the user has been told failed.
        plat::Trace(s.m_ConnectDeadline.IsStopped() ? "Connect Stopped \n" : "Connect Time Out \n");
        s.m_VsInfo.m_nResult = kConnectTcpFailed;
        StopVsChannels(s);
    }
    return false;
}

}  // namespace orvela
