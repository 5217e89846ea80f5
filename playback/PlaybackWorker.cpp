/*
 * Run serves one command per turn: it copies the command and its parameters out of the mailbox
 * under the mutex, and Carry works on that copy with the mutex released during network exchanges.
 * Paging, jumping, resolving, opening and changing camera store their results and then RPB_IDLE
 * under one lock, so a reader that finds the mailbox idle also finds the results. Playing leaves
 * its command standing, so each turn pulls another batch. A false from Carry, a broken client or
 * the stop flag leads to End.
 */
#include "playback/PlaybackWorker.h"

#include <cstring>
#include <new>

#include "platform/kernel/Clock.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Trace.h"
#include "playback/PlaybackContext.h"

namespace orvela {

namespace {

constexpr uint32_t kTurnPauseMs = 33;

}  // namespace

PlaybackWorker::PlaybackWorker(PlaybackContext& context, uint32_t deadlineMs)
    : m_Context(context),
      m_nDeadlineMs(deadlineMs),
      m_Cursor([this](uint32_t day, std::vector<uint32_t>& values) {
          // The client pointer is read at each call, so it must be set by the cursor's first
          // fetch, not at construction. A day with no recordings still succeeds with an empty
          // list; false means that the listing was refused or failed.
          RemotePlayback& c = *m_Context.m_pClient;
          if (!c.ListDay(day)) return false;
          values.resize(c.ListingCount());
          for (size_t i = 0; i < values.size(); ++i) values[i] = c.ListingValue(i);
          return true;
      })
{
}

// The login code stays in place after the handshake, so a later stop or a lost connection reads
// "Disconnect". An unknown host or a failed camera query falls through to the last text.
const char16_t* PlaybackWorker::EndText(int resultCode)
{
    if (resultCode == kRpbLoggedIn) return u"Disconnect";
    if (resultCode == kRpbConnectFailed) return u"Connected Failed";
    return u"Login Failed";
}

// Copied out because the next camera query overwrites the client's record.
std::vector<uint32_t> PlaybackWorker::KeptDays() const
{
    const RemotePlayback& c = *m_Context.m_pClient;
    std::vector<uint32_t> days(c.DayCount());
    for (size_t i = 0; i < days.size(); ++i) days[i] = c.Day(i);
    return days;
}

uint32_t PlaybackWorker::Run()
{
    RemotePlayback& c = *m_Context.m_pClient;
    if (!c.Handshake(m_nDeadlineMs)) {
        End();
        return 0;
    }
    // The kept information is camera 16's until the start-up thread selects camera 1.
    (void)m_Cursor.Reset(KeptDays(), -1);
    const bool started = m_hStartupThread.Create([this] {
        {
            plat::MutexLock lock(m_Context.m_hRpbMutex);
            m_Context.m_Mailbox.m_bReady = 1;
        }
        m_Context.ChangeCameraItem(1);
        {
            plat::MutexLock lock(m_Context.m_hRpbMutex);
            // Set again so that the flag ends as 1 whatever the camera selection did to it.
            m_Context.m_Mailbox.m_bReady = 1;
        }
        if (!m_Context.Stopped()) m_Context.Sink().CameraNamesLoaded();
        return 0u;
    });
    if (!started) {
        End();
        return 0;
    }
    m_hStartupThread.Resume();

    while (!c.IsBroken()) {
        int command = RPB_IDLE;
        {
            plat::MutexLock lock(m_Context.m_hRpbMutex);
            // One lock covers the command and its parameters, so they belong together even if the
            // mailbox changes during the exchange.
            const PlaybackMailbox& m = m_Context.m_Mailbox;
            command = m.m_nCommand;
            m_Selected =
                PlaybackTimeKey{m.m_nYear, m.m_nMonth,  0,           m.m_nDay,
                                m.m_nHour, m.m_nMinute, m.m_nSecond, uint16_t(m.m_nCamera)};
            m_nStartDay = m.m_nStartDay;
            m_nStartTime = m.m_nStartTime;
        }
        if (command != RPB_IDLE && !Carry(command)) break;
        plat::Sleep(kTurnPauseMs);
        if (m_Context.Stopped()) break;
    }
    End();
    return 0;
}

bool PlaybackWorker::Carry(int command)
{
    RemotePlayback& c = *m_Context.m_pClient;
    PlaybackMailbox& m = m_Context.m_Mailbox;
    switch (command) {
    case CHANGE_RPB_CAMERA: ChangeCamera(); return true;
    case GET_PREV_ITEM:
    case GET_NEXT_ITEM: {
        PageRows rows;
        // The rows are fetched into a local first, because the cursor may have to list a day over
        // the network.
        if (!(command == GET_PREV_ITEM ? m_Cursor.Previous(rows) : m_Cursor.Next(rows)))
            return false;
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        m.m_Page = rows;
        m.m_nCommand = RPB_IDLE;
        return true;
    }
    case GET_CLOSE_ITEM: {
        if (!m_Cursor.Close(m_nStartDay, m_nStartTime)) return false;
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        m.m_nCommand = RPB_IDLE;
        return true;
    }
    case GET_FILE_NAME: {
        if (!c.ResolveFileName(m_Selected)) return false;
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        // The client empties its name before asking, so an answer without one leaves the mailbox's
        // earlier name in place.
        if (c.FileName()[0] != 0) std::memcpy(m.m_szFileName, c.FileName(), kRpbFileNameSize);
        m.m_nCommand = RPB_IDLE;
        return true;
    }
    case OPEN_AVI_FILE: {
        char name[kRpbFileNameSize];
        {
            plat::MutexLock lock(m_Context.m_hRpbMutex);
            std::memcpy(name, m.m_szFileName, sizeof name);
        }
        name[kRpbFileNameSize - 1] = 0;
        if (!c.OpenFile(name)) return false;
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        if (c.FileHandle() != 0) {
            m.m_bFileOpen = 1;
            // Frame requests use the key from the moment of opening, so later selections in the
            // mailbox do not affect the file being played.
            m_OpenKey = m_Selected;
            m_Context.Sink().SetUpPicture(int(c.PictureWidth()), int(c.PictureHeight()));
        } else {
            m.m_bFileOpen = 0;
        }
        m.m_nCommand = RPB_IDLE;
        return true;
    }
    case SEND_READ_FRAME: return Play();
    default: return true;  // an unknown code waits for the face to replace it
    }
}

void PlaybackWorker::ChangeCamera()
{
    int camera = 1;
    {
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        camera = m_Context.m_Mailbox.m_nCamera;
    }
    // A failed query shows as the broken connection at the next turn.
    (void)m_Context.m_pClient->QueryCamera(camera);
    const bool any = m_Cursor.Reset(KeptDays(), m_nStartDay);
    plat::MutexLock lock(m_Context.m_hRpbMutex);
    m_Context.m_Mailbox.m_bNoRecordings = any ? 0 : 1;
    m_Context.m_Mailbox.m_nCommand = RPB_IDLE;
}

void PlaybackWorker::EndOfFile()
{
    {
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        m_Context.m_Mailbox.m_bFileOpen = 0;
        m_Context.m_Mailbox.m_nCommand = RPB_IDLE;
    }
    m_Context.RefreshScreen(true);
}

// Handles one batch per call. A file of 25 frames plays as 10, 10 and 5; the fourth call finds a
// batch of 0 and ends the file.
bool PlaybackWorker::Play()
{
    RemotePlayback& c = *m_Context.m_pClient;
    PlaybackMailbox& m = m_Context.m_Mailbox;
    bool open = false;
    {
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        open = m.m_bFileOpen != 0;
    }
    if (!open) {
        m_Context.RefreshScreen(true);
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        m.m_bFileOpen = 0;
        m.m_nCommand = RPB_IDLE;
        return true;
    }
    // RequestFrames succeeds without sending when no file is open, so the handle is tested as
    // well.
    if (!c.RequestFrames(m_OpenKey) || c.FileHandle() == 0) return false;
    if (c.BatchSize() == 0) {
        EndOfFile();
        return true;
    }
    for (int got = 0; got < c.BatchSize();) {
        const int r = c.ReceiveMessage();
        if (r == 0) {
            plat::MutexLock lock(m_Context.m_hRpbMutex);
            m.m_bFileOpen = 0;
            return false;
        }
        // Notices, and anything else that is not a frame, do not count.
        if (r < 0 || !c.LastWasFrame()) continue;
        {
            plat::MutexLock lock(m_Context.m_hRpbMutex);
            // Stop pressed: the rest of the batch is dropped by the next exchange.
            if (m.m_nCommand != SEND_READ_FRAME) return true;
            // Decoded under the same lock as the command check, so a stop cannot slip in between.
            // The bytes lie in the receive buffer and must be used before the next receive.
            m_Context.Sink().DecodeFrame(c.FrameBytes(), c.FrameLength());
        }
        m_Context.m_nFrameCounter.fetch_add(1);
        m_Context.Sink().PaintPicture();
        ++got;
    }
    return true;
}

void PlaybackWorker::End()
{
    {
        plat::MutexLock lock(m_Context.m_hRpbMutex);
        m_Context.m_Mailbox.m_bFileOpen = 0;
    }
    m_Context.m_bStop = 1;
    RemotePlayback& c = *m_Context.m_pClient;
    const char16_t* text = EndText(c.ResultCode());
    // The sink and the text are fetched before the broken mark, since the context and the client
    // must not be touched after it.
    PlaybackSink& sink = m_Context.Sink();
    plat::Trace("RemotePlayback: worker ends (result %d)\n", c.ResultCode());
    c.MarkBroken();  // the worker's last access to the context and the client
    sink.WorkerEnded(text);
}

void PlaybackWorker::Join(const std::function<void()>& pump)
{
    // When the handshake failed there is no start-up thread and the loop is skipped. Otherwise
    // pump runs between short waits, so the caller is not blocked throughout.
    while (m_hStartupThread.IsValid() && !m_hStartupThread.Wait(10)) {
        if (pump) pump();
    }
    m_hStartupThread.Join();
}

}  // namespace orvela
