#pragma once

// Client of the recording server's playback protocol: one TCP connection that says hello,
// logs in, learns cameras 1 to 16, lists a camera's recordings by day, resolves a recording
// to a file, opens it and pulls its frames in batches of at most ten.
//
// Threads: one thread at a time drives it (the window during Create and Connect, then only
// the playback worker until Release). Shutdown() may be called from any thread: it makes a
// blocked connect, send or receive of the driving thread return, after which the connection
// is broken. The client takes no locks.
//
// Bounds: the connect and the handshake each end by their own deadline. After the handshake a
// request and its reply, and each message of a frame batch, are bounded by the reply bound
// when one is set (the command-line tools); without it (the window) they wait until the
// socket reports an error or Shutdown.
//
// Replies are kept in fixed records; every count and length taken from a reply is limited
// to what the message held and to the room of the record, so nothing is copied past either.
// Once broken, every request fails at once and ReceiveMessage returns 0; it never reconnects.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/kernel/Deadline.h"
#include "platform/kernel/Socket.h"
#include "playback/PlaybackWire.h"

namespace orvela {

// Why the connection broke, for messages that tell a silent server from a refusal.
enum class RpbFailure : int {
    None,
    TimedOut,    // a bound passed before the reply or the frame was in
    Closed,      // the peer closed or the socket failed
    BadMessage,  // an envelope or a hello reply that breaks the protocol
    WrongReply,  // a reply to another request came
    Refused,     // the login was refused (or not tried for want of credentials)
    Stopped,     // Shutdown
};

inline constexpr int kRpbRequestMark = 0x10000;

class RemotePlayback {
public:
    // The connect and the handshake end by this time even when the server never answers.
    static constexpr uint32_t kDefaultDeadlineMs = 10000;

    RemotePlayback() = default;
    ~RemotePlayback() { Release(); }
    RemotePlayback(const RemotePlayback&) = delete;
    RemotePlayback& operator=(const RemotePlayback&) = delete;

    // Allocates the buffers and records and keeps the settings (cut to their fields: host 59
    // bytes, port 19, user and password 39). 0 when memory runs out.
    [[nodiscard]] bool Create(const char* host, const char* port, const char* user,
                              const char* password, int serverType);
    // Result codes 1 (no socket), 2 (host unknown), 3 (connect failed or deadline passed).
    [[nodiscard]] bool Connect(uint32_t deadlineMs = kDefaultDeadlineMs);
    // Hello, login and the sixteen camera queries; result codes 4 to 8. Ready on success.
    [[nodiscard]] bool Handshake(uint32_t deadlineMs = kDefaultDeadlineMs);
    [[nodiscard]] bool QueryCamera(int camera);
    // Refused without a request when the kept camera information has identifier 0.
    [[nodiscard]] bool ListDay(uint32_t day);
    [[nodiscard]] bool ResolveFileName(const PlaybackTimeKey& key);
    // Success means the exchange worked; FileHandle() says whether the file is open.
    [[nodiscard]] bool OpenFile(const char* name);
    // Asks for the next batch of at most ten frames; BatchSize() is how many (0 at the end).
    [[nodiscard]] bool RequestFrames(const PlaybackTimeKey& key);
    // 0 broken; 1 a reply kept, a frame, or a message ignored; -1 a notice (class 4, cmd 7).
    [[nodiscard]] int ReceiveMessage();
    // After the handshake every exchange, and every message received on its own, ends within
    // ms (0: no bound). For the driving thread, before the worker starts.
    void SetReplyBound(uint32_t ms) { m_nReplyBoundMs = ms; }
    [[nodiscard]] uint32_t ReplyBound() const { return m_nReplyBoundMs; }

    // Any thread: wakes the driving thread out of a blocked call; the connection breaks.
    void Shutdown();
    void MarkBroken() { m_bBroken.store(true); }
    // Frees everything and closes the socket. Only once no thread can still be inside.
    void Release();

    // A connected socket for tests and fuzzing instead of Connect.
    void AttachSocket(plat::Socket socket);

    [[nodiscard]] int ResultCode() const { return m_nResult.load(); }
    // errno of a failed TCP connect (ETIMEDOUT when the bound ran out), for the tools' messages.
    [[nodiscard]] int ConnectError() const { return m_nConnectError; }
    [[nodiscard]] bool IsBroken() const { return m_bBroken.load(); }
    [[nodiscard]] bool IsReady() const { return m_bReady.load(); }
    [[nodiscard]] int ServerType() const { return m_nServerType; }
    // The first cause of the break, and the request it happened on: kRpbRequestMark | class << 8
    // | command, or 0 before the first request (the connect).
    [[nodiscard]] RpbFailure Failure() const { return RpbFailure(m_nFailure.load()); }
    [[nodiscard]] int FailedRequest() const { return m_nFailedRequest.load(); }

    // Camera n (1-16) as learnt by the handshake: zero-terminated, empty when it has none.
    [[nodiscard]] const char* CameraName(int camera) const;
    // The kept camera information.
    [[nodiscard]] uint32_t CameraIdentifier() const;
    [[nodiscard]] size_t DayCount() const { return m_nDayCount; }
    [[nodiscard]] uint32_t Day(size_t i) const;
    [[nodiscard]] std::span<const uint8_t> CameraText() const;
    // The kept day listing.
    [[nodiscard]] size_t ListingCount() const { return m_nListingCount; }
    [[nodiscard]] uint32_t ListingValue(size_t i) const;
    [[nodiscard]] const char* FileName() const { return m_szFileName; }
    [[nodiscard]] uint32_t FileHandle() const { return m_nFileHandle; }
    [[nodiscard]] uint32_t PictureWidth() const { return m_nPictureWidth; }
    [[nodiscard]] uint32_t PictureHeight() const { return m_nPictureHeight; }
    [[nodiscard]] uint32_t FramesInFile() const { return m_nFramesInFile; }
    [[nodiscard]] uint32_t FramesRequested() const { return m_nFramesRequested; }
    [[nodiscard]] int BatchSize() const { return m_nBatchSize; }

    // After ReceiveMessage returned 1: whether it was a frame, and then its parts, still in
    // the receive buffer (valid until the next receive). The length is limited to the bytes
    // that arrived behind the frame header.
    [[nodiscard]] bool LastWasFrame() const { return m_bLastFrame; }
    [[nodiscard]] const uint8_t* FrameHeader() const { return Message(); }
    [[nodiscard]] uint8_t* FrameBytes() { return Message() + kRpbFrameHeaderSize; }
    [[nodiscard]] uint32_t FrameLength() const { return m_nFrameLength; }
    // Class and command of the last kept reply.
    [[nodiscard]] uint8_t ReplyClass() const { return m_nReplyClass; }
    [[nodiscard]] uint8_t ReplyCommand() const { return m_nReplyCommand; }

private:
    [[nodiscard]] uint8_t* Message() const { return m_pRecv.get() + kRpbReceiveLead; }
    [[nodiscard]] bool Fail();
    [[nodiscard]] bool Fail(RpbFailure why);
    // The cause of a failed socket call, from its error.
    [[nodiscard]] static RpbFailure SocketFailure();
    // Starts the reply bound for the next exchange (inside the handshake its deadline holds).
    void StartBound(uint8_t cls, uint8_t cmd);
    [[nodiscard]] int Receive();
    [[nodiscard]] bool SendRequest(const uint8_t* message, uint32_t length);
    [[nodiscard]] bool Exchange(const uint8_t* message, uint32_t length);
    [[nodiscard]] bool RecvExact(uint8_t* p, size_t n);
    void Keep(uint8_t cls, uint8_t cmd, uint32_t length);
    void KeepCameraInfo(uint32_t length);
    void KeepDayListing(uint32_t length);
    void KeepFileName(uint32_t length);
    void KeepOpenFile(uint32_t length);
    [[nodiscard]] bool Hello();
    [[nodiscard]] bool Login();
    [[nodiscard]] uint32_t ThreadId() const;

    plat::Socket m_Socket;
    std::unique_ptr<uint8_t[]> m_pRecv;
    std::unique_ptr<uint8_t[]> m_pSend;
    std::unique_ptr<uint8_t[]> m_pCameraInfo;  // 128-byte record, the day values, the text
    std::unique_ptr<uint8_t[]> m_pDayListing;
    uint8_t m_HelloRequest[kRpbHelloLength] = {};
    uint8_t m_HelloReply[kRpbHelloRecordSize] = {};
    uint8_t m_LoginReply[kRpbLoginRecordSize] = {};
    uint8_t m_OpenFileReply[kRpbOpenFileRecordSize] = {};
    size_t m_nDayCount = 0;
    size_t m_nTextBytes = 0;
    size_t m_nListingCount = 0;

    char m_szHost[60] = {};
    char m_szPort[20] = {};
    char m_szUser[40] = {};
    char m_szPassword[40] = {};
    int m_nServerType = 0;
    char m_CameraNames[kRpbCameraCount][kRpbCameraNameRoom] = {};

    uint32_t m_nFileHandle = 0;
    uint32_t m_nPictureWidth = 0;
    uint32_t m_nPictureHeight = 0;
    uint32_t m_nFramesInFile = 0;
    uint32_t m_nFramesRequested = 0;
    int m_nBatchSize = 0;
    char m_szFileName[kRpbFileNameSize] = {};

    bool m_bReplyReceived = false;
    uint8_t m_nReplyClass = 0xFF;
    uint8_t m_nReplyCommand = 0xFF;
    bool m_bLastFrame = false;
    uint32_t m_nFrameLength = 0;
    // Bounds every socket wait: the connect's, the handshake's, then each exchange's.
    plat::Deadline m_Deadline;
    bool m_bInHandshake = false;
    uint32_t m_nReplyBoundMs = 0;
    int m_nPendingRequest = 0;  // of the exchange under way, as FailedRequest gives it
    bool m_bSocketLibrary = false;  // this client holds one start-up of the socket library

    std::atomic<bool> m_bBroken{false};
    std::atomic<int> m_nFailure{int(RpbFailure::None)};
    std::atomic<int> m_nFailedRequest{0};
    std::atomic<bool> m_bReady{false};
    std::atomic<int> m_nResult{kRpbNothingYet};
    int m_nConnectError = 0;  // written by the thread that connects, before the worker starts
};

}  // namespace orvela
