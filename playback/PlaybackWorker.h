#pragma once

// The playback worker: runs the handshake, then serves the mailbox's commands one at a time
// (paging, the start-time jump, resolving, opening and playing a recording) until the stop
// flag is set or the connection breaks. A short start-up thread selects camera 1 once the
// handshake is done and then tells the face that the camera names are known.
//
// Threads: Run() is the worker thread's procedure; only it uses the client and the cursor.
// It takes the context's RpbMutex to read and write the mailbox and around every decode,
// and paints outside it. Its last access to the context is the client's broken mark; the
// face's WorkerEnded follows. The start-up thread is owned here and joined by Join().

#include <cstdint>

#include "platform/kernel/Thread.h"
#include "playback/PlaybackCursor.h"
#include "playback/PlaybackWire.h"

namespace orvela {

class PlaybackContext;

class PlaybackWorker {
public:
    explicit PlaybackWorker(PlaybackContext& context, uint32_t deadlineMs);
    PlaybackWorker(const PlaybackWorker&) = delete;
    PlaybackWorker& operator=(const PlaybackWorker&) = delete;

    uint32_t Run();
    // Waits for the start-up thread (calling pump meanwhile); the worker must have ended.
    void Join(const std::function<void()>& pump);

    // The worker's text for how it ended, from the client's result code.
    [[nodiscard]] static const char16_t* EndText(int resultCode);

private:
    // False when the exchange failed and the worker ends.
    [[nodiscard]] bool Carry(int command);
    void ChangeCamera();
    [[nodiscard]] bool Play();
    void EndOfFile();
    [[nodiscard]] std::vector<uint32_t> KeptDays() const;
    void End();

    PlaybackContext& m_Context;
    uint32_t m_nDeadlineMs;
    PlaybackCursor m_Cursor;
    PlaybackTimeKey m_OpenKey;
    // Mailbox parameters copied at each turn.
    PlaybackTimeKey m_Selected;
    int32_t m_nStartDay = -1;
    uint32_t m_nStartTime = 0;
    plat::Thread m_hStartupThread;
};

}  // namespace orvela
