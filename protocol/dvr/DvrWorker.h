#pragma once

// The DVR worker: the login on the connection the connect sequence opened, then the live
// loop, which runs the window's posted commands and, while the picture view is shown, the
// live stream into the frame ring.
//
// Threads: DvrProc runs on the worker thread and alone uses the socket and the packet
// machines; the display timer reads the ring and the streaming flag. RequestStop may be
// called from any thread: it clears the running flag and shuts the socket down, so every
// wait of the worker (a receive, the 2 ms ring wait, the status mode's second) ends, and no
// error is reported for a stop that was asked for. The socket is only closed by its owner,
// after the worker thread is joined. Allocate the worker on the heap (it holds the packet
// buffers and the 512 KB ring).

#include <atomic>
#include <cstdint>

#include "platform/kernel/Deadline.h"
#include "platform/kernel/Socket.h"
#include "protocol/dvr/DvrFrameRing.h"
#include "protocol/dvr/DvrHost.h"
#include "protocol/dvr/DvrPacketMachine.h"
#include "protocol/dvr/DvrStreamReader.h"

namespace orvela {

// How long the status mode waits before it sends the last command again.
inline constexpr uint32_t kDvrStatusRepeatMs = 1000;

class DvrWorker {
public:
    DvrWorker(DvrHost& host, plat::Socket& socket);
    DvrWorker(const DvrWorker&) = delete;
    DvrWorker& operator=(const DvrWorker&) = delete;

    // Thread entry: 0 after an orderly stop, else the error code (reported through the host
    // unless a stop was asked for). block: the 64-byte login block of user and password.
    [[nodiscard]] int DvrProc(const uint8_t (&block)[kDvrLoginBlockSize]);

    // The posted command, when there is one and the image mutex is free at once. False when
    // it was sent and failed (the worker then ends with kDvrErrCommand).
    [[nodiscard]] bool ExecutePendingCommand();
    // Runs while the running flag is set: 0 or an error code.
    [[nodiscard]] int LiveLoop();
    // One stream: 0 (a command or a view change ended it, or command 36 could not be sent),
    // kDvrErrStreamRead, kDvrErrStreamPiece, or kDvrErrCommand for the interrupting command.
    [[nodiscard]] int DvrVideoStream();

    // From any thread.
    void RequestStop();
    [[nodiscard]] bool StopRequested() const { return m_bStopRequested.load() != 0; }

    // For the display timer.
    [[nodiscard]] DvrFrameRing& Ring() { return m_Ring; }
    [[nodiscard]] bool Streaming() const { return m_bStreaming.load() != 0; }
    // Counts the streams begun; a new value means a new pacing base.
    [[nodiscard]] uint32_t StreamSerial() const { return m_nStreamSerial.load(); }
    [[nodiscard]] DvrStreamReader& Reader() { return m_Reader; }

private:
    // Sleeps up to ms in short steps; false once the running flag is cleared.
    [[nodiscard]] bool SleepWhileRunning(uint32_t ms);
    // The socket's waits from now on end after ms (0: no bound; a stop ends them still).
    void BoundWaits(uint32_t ms);
    void ApplyReply(const DvrCommand& command, bool& ok);

    DvrHost& m_Host;
    DvrShared& m_S;
    plat::Socket& m_Socket;
    DvrSocketPipe m_Pipe;
    DvrPacketMachine m_Link;
    DvrFrameRing m_Ring;
    DvrStreamReader m_Reader;
    // The bound of the exchange in progress after the login; RequestStop stops it.
    plat::Deadline m_Bound;
    std::atomic<int> m_bStreaming{0};
    std::atomic<int> m_bStopRequested{0};
    std::atomic<uint32_t> m_nStreamSerial{0};
    uint32_t m_nByteTotal = 0;
    uint32_t m_nStartTick = 0;
};

}  // namespace orvela
