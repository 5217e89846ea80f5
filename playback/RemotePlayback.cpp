#include "playback/RemotePlayback.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"

namespace orvela {

// Clears the header only; a caller that builds its message in the send buffer must clear the
// fields behind it. The length counts header and body but not the envelope.
void WriteRpbHeader(uint8_t* p, uint8_t cls, uint8_t cmd, uint8_t flag, uint32_t threadId,
                    uint32_t length)
{
    std::memset(p, 0, kRpbHeaderSize);
    p[kRpbLevelAt] = kRpbRequestLevel;
    p[kRpbClassAt] = cls;
    p[kRpbCommandAt] = cmd;
    p[kRpbFlagAt] = flag;
    WriteLe32(p + kRpbThreadAt, threadId);
    WriteLe32(p + kRpbLengthAt, length);
}

// Adds to each byte its distance from the end of the text, modulo 256, and writes the sum as two
// hex digits. "a:b" has m = 3: 0x61 + 3, 0x3a + 2 and 0x62 + 1 give "643c63", and 6 is returned.
// No terminating zero is written; too little room gives -1 with nothing written.
int EncodeRpbCredentials(const char* text, size_t m, char* out, size_t room)
{
    static constexpr char kHex[] = "0123456789abcdef";
    if (room < 2 * m) return -1;
    for (size_t i = 0; i < m; ++i) {
        const uint8_t v = uint8_t(uint8_t(text[i]) + m - i);
        out[2 * i] = kHex[v >> 4];
        out[2 * i + 1] = kHex[v & 15];
    }
    return int(2 * m);
}

namespace {

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Written field by field as sixteen little-endian bytes, so the layout does not depend on the
// machine's byte order. The year 2024 (0x07E8) becomes E8 07.
void WriteTimeKey(uint8_t* p, const PlaybackTimeKey& k)
{
    const uint16_t v[8] = {k.m_nYear, k.m_nMonth,  k.m_nZero,   k.m_nDay,
                           k.m_nHour, k.m_nMinute, k.m_nSecond, k.m_nCamera};
    for (size_t i = 0; i < 8; ++i) PutLe16(p + 2 * i, v[i]);
}

}  // namespace

bool RemotePlayback::Create(const char* host, const char* port, const char* user,
                            const char* password, int serverType)
{
    // The buffers start zeroed, so the accessors give 0 before a reply has been kept.
    m_pRecv.reset(new (std::nothrow) uint8_t[kRpbBufferSize]());
    m_pSend.reset(new (std::nothrow) uint8_t[kRpbBufferSize]());
    m_pCameraInfo.reset(new (std::nothrow) uint8_t[kRpbCameraInfoRecordSize]());
    m_pDayListing.reset(new (std::nothrow) uint8_t[kRpbDayListingRecordSize]());
    if (!m_pRecv || !m_pSend || !m_pCameraInfo || !m_pDayListing) return false;
    (void)plat::CopyText(m_szHost, host ? host : "");
    (void)plat::CopyText(m_szPort, port ? port : "");
    (void)plat::CopyText(m_szUser, user ? user : "");
    (void)plat::CopyText(m_szPassword, password ? password : "");
    m_nServerType = serverType;
    // The hello is prepared now, by the thread that creates the client.
    WriteRpbHeader(m_HelloRequest, kRpbClassConnection, kRpbCmdHello, 1, ThreadId(),
                   kRpbHelloLength);
    return true;
}

// The hello carries the id of the thread that ran Create; later requests carry the id of the
// thread that sends them.
uint32_t RemotePlayback::ThreadId() const { return uint32_t(gettid()); }

void RemotePlayback::AttachSocket(plat::Socket socket)
{
    m_Socket = std::move(socket);
    m_Socket.SetDeadline(&m_Deadline);
}

bool RemotePlayback::Connect(uint32_t deadlineMs)
{
    if (!m_pRecv) return false;
    if (!m_bSocketLibrary) m_bSocketLibrary = plat::SocketStartup(0x0202);
    if (!m_bSocketLibrary || !m_Socket.Create()) {
        m_nResult = kRpbNoSocket;
        return Fail(RpbFailure::Closed);
    }
    m_Socket.SetDeadline(&m_Deadline);
    m_Deadline.Start(deadlineMs);
    const int port = std::atoi(m_szPort);
    uint32_t address = 0;
    if (!plat::ResolveIPv4(m_szHost, address)) {
        m_nResult = kRpbNoHost;
        return Fail(RpbFailure::Closed);
    }
    if (!m_Socket.Connect(address, uint16_t(port))) {
        m_nConnectError = plat::LastSocketError();
        plat::Trace("RemotePlayback: connect to %s:%d failed (%d)\n", m_szHost, port,
                    m_nConnectError);
        m_nResult = kRpbConnectFailed;
        return Fail(SocketFailure());
    }
    return true;
}

// Returns false so that callers can pass it straight on; in ReceiveMessage it becomes the 0 for
// broken. The result code is left to the caller.
bool RemotePlayback::Fail()
{
    m_bBroken = true;
    return false;
}

bool RemotePlayback::Fail(RpbFailure why)
{
    int none = int(RpbFailure::None);
    if (m_nFailure.compare_exchange_strong(none, int(why))) m_nFailedRequest = m_nPendingRequest;
    return Fail();
}

RpbFailure RemotePlayback::SocketFailure()
{
    const int error = plat::LastSocketError();
    if (error == ETIMEDOUT || error == EAGAIN || error == EWOULDBLOCK) return RpbFailure::TimedOut;
    if (error == ECANCELED) return RpbFailure::Stopped;
    return RpbFailure::Closed;
}

void RemotePlayback::StartBound(uint8_t cls, uint8_t cmd)
{
    m_nPendingRequest = kRpbRequestMark | cls << 8 | cmd;
    if (!m_bInHandshake) m_Deadline.Start(m_nReplyBoundMs ? m_nReplyBoundMs : plat::kInfinite);
}

void RemotePlayback::Shutdown()
{
    int none = int(RpbFailure::None);
    (void)m_nFailure.compare_exchange_strong(none, int(RpbFailure::Stopped));
    m_Deadline.Stop();
    m_bBroken = true;
    (void)m_Socket.Shutdown(plat::ShutdownHow::Both);
}

void RemotePlayback::Release()
{
    m_bBroken = true;
    m_Socket.Close();
    // The flag keeps a second Release, such as the destructor's after an explicit one, from
    // cleaning up the library twice.
    if (m_bSocketLibrary) plat::SocketCleanup();
    m_bSocketLibrary = false;
    m_pRecv.reset();
    m_pSend.reset();
    m_pCameraInfo.reset();
    m_pDayListing.reset();
}

bool RemotePlayback::RecvExact(uint8_t* p, size_t n)
{
    while (n > 0) {
        const int r = m_Socket.Recv(p, n);
        if (r <= 0) return Fail(r == 0 ? RpbFailure::Closed : SocketFailure());
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool RemotePlayback::SendRequest(const uint8_t* message, uint32_t length)
{
    if (m_bBroken.load() || !m_pSend || length > kRpbBufferSize - kRpbEnvelopeSize) return Fail();
    m_bReplyReceived = false;
    uint8_t* out = m_pSend.get();
    out[0] = 0;
    WriteLe32(out + 1, length);
    if (message != out + kRpbEnvelopeSize) std::memcpy(out + kRpbEnvelopeSize, message, length);
    size_t left = kRpbEnvelopeSize + length;
    const uint8_t* p = out;
    while (left > 0) {
        const int r = m_Socket.Send(p, left);
        if (r <= 0) return Fail(r == 0 ? RpbFailure::Closed : SocketFailure());
        p += r;
        left -= size_t(r);
    }
    return true;
}

int RemotePlayback::ReceiveMessage()
{
    StartBound(kRpbClassFile, kRpbCmdReadFrames);
    return Receive();
}

int RemotePlayback::Receive()
{
    m_bLastFrame = false;
    if (m_bBroken.load() || !m_pRecv) return 0;
    uint8_t envelope[kRpbEnvelopeSize];
    if (!RecvExact(envelope, sizeof envelope)) return Fail();
    const uint32_t length = ReadLe32(envelope + 1);
    if (envelope[0] != 0 || length < kRpbMinMessage || length > kRpbMaxMessage)
        return Fail(RpbFailure::BadMessage);
    uint8_t* msg = Message();
    if (!RecvExact(msg, kRpbHeaderSize)) return Fail();
    const uint8_t cls = msg[kRpbClassAt];
    const uint8_t cmd = msg[kRpbCommandAt];
    // Notices are sent as their header alone whatever length they announce.
    if (cmd == kRpbCmdNotice) return cls == kRpbClassConnection ? -1 : 1;
    if (length > kRpbHeaderSize && !RecvExact(msg + kRpbHeaderSize, length - kRpbHeaderSize))
        return Fail();
    if (cls == kRpbClassFile && cmd == kRpbCmdReadFrames) {
        const uint32_t room =
            length > kRpbFrameHeaderSize ? length - uint32_t(kRpbFrameHeaderSize) : 0;
        m_nFrameLength =
            std::min(room, length >= kRpbFrameHeaderSize ? ReadLe32(msg + kRpbFrameLengthAt) : 0u);
        m_bLastFrame = true;
        return 1;
    }
    Keep(cls, cmd, length);
    return 1;
}

// Copies the reply out of the receive buffer before the next message overwrites it. An unknown
// class or command leaves the received flag unset, so Exchange goes on waiting. Records are zeroed
// first, so what a short hello or login reply lacks reads as 0.
void RemotePlayback::Keep(uint8_t cls, uint8_t cmd, uint32_t length)
{
    const uint8_t* msg = Message();
    bool kept = true;
    if (cls == kRpbClassConnection && cmd == kRpbCmdHello) {
        std::memset(m_HelloReply, 0, sizeof m_HelloReply);
        std::memcpy(m_HelloReply, msg, std::min<size_t>(length, sizeof m_HelloReply));
    } else if (cls == kRpbClassConnection && cmd == kRpbCmdLogin) {
        std::memset(m_LoginReply, 0, sizeof m_LoginReply);
        std::memcpy(m_LoginReply, msg, std::min<size_t>(length, sizeof m_LoginReply));
    } else if (cls == kRpbClassCatalogue && cmd == kRpbCmdCameraInfo) {
        KeepCameraInfo(length);
    } else if (cls == kRpbClassCatalogue && cmd == kRpbCmdDayListing) {
        KeepDayListing(length);
    } else if (cls == kRpbClassCatalogue && cmd == kRpbCmdFileName) {
        KeepFileName(length);
    } else if (cls == kRpbClassFile && cmd == kRpbCmdOpenFile) {
        KeepOpenFile(length);
    } else {
        kept = false;
    }
    if (kept) {
        m_nReplyClass = cls;
        m_nReplyCommand = cmd;
        m_bReplyReceived = true;
    }
}

// Kept as the 128-byte record, then the day values, then the text block.
void RemotePlayback::KeepCameraInfo(uint32_t length)
{
    const uint8_t* msg = Message();
    uint8_t* rec = m_pCameraInfo.get();
    std::memset(rec, 0, kRpbCameraInfoFixed);
    std::memcpy(rec, msg, std::min<size_t>(length, kRpbCameraInfoFixed));
    const size_t after = length > kRpbCameraInfoFixed ? length - kRpbCameraInfoFixed : 0;
    const size_t room = kRpbCameraInfoRecordSize - kRpbCameraInfoFixed;
    // On the wire the text comes before the days; the record swaps them, so a day's place does not
    // depend on the text length. The text is limited first and the days share the rest: with 50
    // bytes behind the fixed part, a text of 10 and 12 days announced, 10 days are kept.
    const size_t text = std::min<size_t>({rec[kRpbCameraTextLengthAt], after, room});
    const size_t announced = ReadLe16(rec + kRpbCameraDayCountAt);
    const size_t days = std::min({announced, (after - text) / 4, (room - text) / 4});
    const uint8_t* src = msg + kRpbCameraInfoFixed;
    std::memcpy(rec + kRpbCameraInfoFixed, src + text, days * 4);
    std::memcpy(rec + kRpbCameraInfoFixed + days * 4, src, text);
    m_nDayCount = days;
    m_nTextBytes = text;
}

void RemotePlayback::KeepDayListing(uint32_t length)
{
    const uint8_t* msg = Message();
    const size_t after = length > kRpbListValuesAt ? length - kRpbListValuesAt : 0;
    // The smallest of the announced count, the whole values that arrived and the capacity. With 20
    // announced and 30 bytes present, at most 7 are kept.
    const size_t count =
        std::min<size_t>({ReadLe16(msg + kRpbListCountAt), after / 4, kRpbDayListingCapacity});
    uint8_t* rec = m_pDayListing.get();
    std::memset(rec, 0, kRpbListValuesAt);
    std::memcpy(rec, msg, kRpbListValuesAt);
    std::memcpy(rec + kRpbListValuesAt, msg + kRpbListValuesAt, count * 4);
    m_nListingCount = count;
}

void RemotePlayback::KeepFileName(uint32_t length)
{
    const uint8_t* msg = Message();
    const size_t after = length > kRpbListValuesAt ? length - kRpbListValuesAt : 0;
    // One byte is held back, so the cleared field always ends in a zero.
    const size_t n =
        std::min<size_t>({ReadLe16(msg + kRpbListCountAt), after, kRpbFileNameSize - 1});
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    std::memcpy(m_szFileName, msg + kRpbListValuesAt, n);
}

void RemotePlayback::KeepOpenFile(uint32_t length)
{
    const uint8_t* msg = Message();
    std::memset(m_OpenFileReply, 0, sizeof m_OpenFileReply);
    const size_t fixed = std::min<size_t>(length, kRpbOpenValuesAt);
    std::memcpy(m_OpenFileReply, msg, fixed);
    // Read from the zeroed record, so a reply too short to hold a handle counts as not opened.
    // Handle 0 also clears the picture size and frame count of the file opened before.
    m_nFileHandle = ReadLe32(m_OpenFileReply + kRpbOpenHandleAt);
    if (m_nFileHandle == 0) {
        m_nPictureWidth = m_nPictureHeight = m_nFramesInFile = 0;
        return;
    }
    const size_t after = length > kRpbOpenValuesAt ? length - kRpbOpenValuesAt : 0;
    const size_t values = std::min<size_t>({ReadLe16(msg + kRpbOpenCountAt), after / 2,
                                            (kRpbOpenFileRecordSize - kRpbOpenValuesAt) / 2});
    std::memcpy(m_OpenFileReply + kRpbOpenValuesAt, msg + kRpbOpenValuesAt, values * 2);
    m_nPictureWidth = ReadLe32(m_OpenFileReply + kRpbOpenWidthAt);
    m_nPictureHeight = ReadLe32(m_OpenFileReply + kRpbOpenHeightAt);
    m_nFramesInFile = ReadLe32(m_OpenFileReply + kRpbOpenFramesAt);
}

// Sends and receives until the reply arrives; frames and notices met on the way are dropped.
bool RemotePlayback::Exchange(const uint8_t* message, uint32_t length)
{
    const uint8_t cls = message[kRpbClassAt];
    const uint8_t cmd = message[kRpbCommandAt];
    StartBound(cls, cmd);
    if (!SendRequest(message, length)) return false;
    while (!m_bReplyReceived) {
        if (Receive() == 0) return false;
    }
    if (m_nReplyClass != cls || m_nReplyCommand != cmd) return Fail(RpbFailure::WrongReply);
    return true;
}

bool RemotePlayback::Hello()
{
    if (!Exchange(m_HelloRequest, kRpbHelloLength)) {
        m_nResult = kRpbHelloFailed;
        return Fail();
    }
    if (m_HelloReply[kRpbLevelAt] != kRpbServerLevel) {
        m_nResult = kRpbWrongLevel;
        return Fail(RpbFailure::BadMessage);
    }
    return true;
}

bool RemotePlayback::Login()
{
    m_nResult = kRpbLoginFailed;
    const size_t user = plat::TextLength(m_szUser, sizeof m_szUser);
    const size_t password = plat::TextLength(m_szPassword, sizeof m_szPassword);
    if (user == 0 || password == 0) return Fail(RpbFailure::Refused);
    char text[sizeof m_szUser + sizeof m_szPassword];
    std::memcpy(text, m_szUser, user);
    text[user] = ':';
    std::memcpy(text + user + 1, m_szPassword, password);
    const size_t m = user + 1 + password;
    uint8_t* msg = m_pSend.get() + kRpbEnvelopeSize;
    const int n = EncodeRpbCredentials(text, m, reinterpret_cast<char*>(msg + kRpbLoginFixed),
                                       kRpbBufferSize - kRpbEnvelopeSize - kRpbLoginFixed);
    std::memset(text, 0, sizeof text);
    const uint32_t length = kRpbLoginFixed + uint32_t(n);
    WriteRpbHeader(msg, kRpbClassConnection, kRpbCmdLogin, 1, ThreadId(), length);
    std::memset(msg + kRpbHeaderSize, 0, kRpbLoginFixed - kRpbHeaderSize);
    msg[kRpbLoginModeAt] = 1;
    WriteLe32(msg + kRpbLoginTextLengthAt, uint32_t(n));
    const bool ok = Exchange(msg, length);
    std::memset(msg + kRpbLoginFixed, 0, size_t(n));
    if (!ok) return false;
    if (m_LoginReply[kRpbLoginAcceptedAt] == 0) return Fail(RpbFailure::Refused);
    m_nResult = kRpbLoggedIn;
    return true;
}

bool RemotePlayback::Handshake(uint32_t deadlineMs)
{
    if (!m_pRecv) return false;
    m_Deadline.Start(deadlineMs);
    m_bInHandshake = true;
    bool ok = Hello() && Login();
    for (int camera = 1; ok && camera <= kRpbCameraCount; ++camera) {
        if (!QueryCamera(camera)) {
            m_nResult = kRpbCameraFailed;
            ok = Fail();
            break;
        }
        const char* name = reinterpret_cast<const char*>(m_pCameraInfo.get() + kRpbCameraNameAt);
        std::memset(m_CameraNames[camera - 1], 0, kRpbCameraNameRoom);
        std::memcpy(m_CameraNames[camera - 1], name,
                    plat::TextLength(name, kRpbCameraNameRoom - 1));
    }
    m_bInHandshake = false;
    if (ok) m_bReady = true;
    return ok;
}

bool RemotePlayback::QueryCamera(int camera)
{
    uint8_t msg[kRpbCameraInfoLength] = {};
    WriteRpbHeader(msg, kRpbClassCatalogue, kRpbCmdCameraInfo, 1, ThreadId(), sizeof msg);
    msg[kRpbQueryCameraAt] = uint8_t(camera);
    msg[kRpbQueryServerTypeAt] = uint8_t(m_nServerType);
    return Exchange(msg, sizeof msg);
}

bool RemotePlayback::ListDay(uint32_t day)
{
    const uint32_t id = CameraIdentifier();
    if (id == 0) return false;
    uint8_t msg[kRpbDayListingLength] = {};
    WriteRpbHeader(msg, kRpbClassCatalogue, kRpbCmdDayListing, 1, ThreadId(), sizeof msg);
    WriteLe32(msg + kRpbListDayAt, day);
    WriteLe32(msg + kRpbListCameraIdAt, id);
    msg[kRpbListServerTypeAt] = uint8_t(m_nServerType);
    return Exchange(msg, sizeof msg);
}

bool RemotePlayback::ResolveFileName(const PlaybackTimeKey& key)
{
    uint8_t msg[kRpbFileNameLength] = {};
    WriteRpbHeader(msg, kRpbClassCatalogue, kRpbCmdFileName, 1, ThreadId(), sizeof msg);
    WriteLe32(msg + kRpbNameCameraIdAt, CameraIdentifier());
    WriteTimeKey(msg + kRpbNameKeyAt, key);
    msg[kRpbNameServerTypeAt] = uint8_t(m_nServerType);
    m_szFileName[0] = 0;
    return Exchange(msg, sizeof msg);
}

bool RemotePlayback::OpenFile(const char* name)
{
    if (!m_pSend) return false;
    const size_t n = plat::TextLength(name, kRpbFileNameSize - 1);
    uint8_t* msg = m_pSend.get() + kRpbEnvelopeSize;
    const uint32_t length = kRpbOpenFileFixed + uint32_t(n);
    WriteRpbHeader(msg, kRpbClassFile, kRpbCmdOpenFile, 1, ThreadId(), length);
    std::memset(msg + kRpbHeaderSize, 0, kRpbOpenFileFixed - kRpbHeaderSize);
    WriteLe32(msg + kRpbOpenNameLengthAt, uint32_t(n));
    std::memcpy(msg + kRpbOpenFileFixed, name, n);
    m_nFramesRequested = 0;
    return Exchange(msg, length);
}

bool RemotePlayback::RequestFrames(const PlaybackTimeKey& key)
{
    if (m_nFileHandle == 0) return true;
    const int64_t left = int64_t(m_nFramesInFile) - int64_t(m_nFramesRequested);
    const int c = int(std::min<int64_t>(kRpbMaxBatch, left));
    if (c <= 0) {
        m_nBatchSize = 0;
        return true;
    }
    uint8_t msg[kRpbReadFramesFixed + 2 * kRpbMaxBatch] = {};
    const uint32_t length = kRpbReadFramesFixed + 2 * uint32_t(c);
    WriteRpbHeader(msg, kRpbClassFile, kRpbCmdReadFrames, 0, ThreadId(), length);
    msg[kRpbReadModeAt] = 1;
    msg[kRpbReadModeAt + 1] = 1;
    PutLe16(msg + kRpbReadCountAt, uint16_t(c));
    WriteLe32(msg + kRpbReadHandleAt, m_nFileHandle);
    WriteTimeKey(msg + kRpbReadKeyAt, key);
    for (int i = 0; i < c; ++i)
        PutLe16(msg + kRpbReadFramesFixed + 2 * i, uint16_t(m_nFramesRequested + uint32_t(i)));
    StartBound(kRpbClassFile, kRpbCmdReadFrames);
    if (!SendRequest(msg, length)) return false;
    m_nFramesRequested += uint32_t(c);
    m_nBatchSize = c;
    return true;
}

const char* RemotePlayback::CameraName(int camera) const
{
    // A number outside the range gets this empty text, so the result is never null.
    static const char kNone[1] = {};
    return camera >= 1 && camera <= kRpbCameraCount ? m_CameraNames[camera - 1] : kNone;
}

uint32_t RemotePlayback::CameraIdentifier() const
{
    return m_pCameraInfo ? ReadLe32(m_pCameraInfo.get() + kRpbCameraIdAt) : 0;
}

uint32_t RemotePlayback::Day(size_t i) const
{
    return m_pCameraInfo && i < m_nDayCount
               ? ReadLe32(m_pCameraInfo.get() + kRpbCameraInfoFixed + 4 * i)
               : 0;
}

std::span<const uint8_t> RemotePlayback::CameraText() const
{
    if (!m_pCameraInfo) return {};
    // The text starts behind the kept days, so its place moves with their count. The span is good
    // until the next camera reply or Release.
    return {m_pCameraInfo.get() + kRpbCameraInfoFixed + 4 * m_nDayCount, m_nTextBytes};
}

// Gives 0 for an index past the kept values, as Day does, so a 0 alone does not prove that an
// entry exists.
uint32_t RemotePlayback::ListingValue(size_t i) const
{
    return m_pDayListing && i < m_nListingCount
               ? ReadLe32(m_pDayListing.get() + kRpbListValuesAt + 4 * i)
               : 0;
}

}  // namespace orvela
