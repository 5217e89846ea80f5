#include "playback/PlaybackContext.h"

#include <algorithm>
#include <new>

#include "platform/kernel/Clock.h"
#include "playback/PlaybackWorker.h"

namespace orvela {

PlaybackContext::PlaybackContext(PlaybackSink& sink) : m_Sink(sink)
{
    // Unnamed: each playback connection's lock is its own.
    (void)m_hRpbMutex.Create(u"");
}

PlaybackContext::~PlaybackContext() { Teardown(); }

PlaybackStart PlaybackContext::Start(const PlaybackSettings& s)
{
    {
        plat::MutexLock lock(m_hRpbMutex);
        m_Mailbox.m_nStartDay = s.m_nStartDay;
        m_Mailbox.m_nStartTime = s.m_nStartTime;
    }
    m_pClient.reset(new (std::nothrow) RemotePlayback);
    if (!m_pClient ||
        !m_pClient->Create(s.m_pHost, s.m_pPort, s.m_pUser, s.m_pPassword, s.m_nServerType)) {
        m_pClient.reset();
        return PlaybackStart::NoClient;
    }
    m_bStop = 0;
    m_nWaitPolls = std::max<uint32_t>(1, s.m_nCommandWaitMs / PlaybackContextWait::kPollMs);
    m_pClient->SetReplyBound(s.m_nReplyBoundMs);
    if (!m_pClient->Connect(s.m_nDeadlineMs)) return PlaybackStart::Failed;
    m_pWorker.reset(new (std::nothrow) PlaybackWorker(*this, s.m_nDeadlineMs));
    if (!m_pWorker || !m_hWorkerThread.Create([this] { return m_pWorker->Run(); })) {
        m_bStop = 1;
        return PlaybackStart::Failed;
    }
    m_hWorkerThread.Resume();
    return PlaybackStart::Started;
}

void PlaybackContext::Teardown(const std::function<void()>& pump)
{
    m_bClosing = true;
    m_bStop = 1;
    {
        plat::MutexLock lock(m_hRpbMutex);
        m_Mailbox.m_nCommand = RPB_IDLE;
    }
    // The worker has no time-outs: shutting its socket down is what ends a blocked receive.
    if (m_pClient) m_pClient->Shutdown();
    while (m_hWorkerThread.IsValid() && !m_hWorkerThread.Wait(10)) {
        if (pump) pump();
    }
    m_hWorkerThread.Join();
    if (m_pWorker) m_pWorker->Join(pump);
    m_pWorker.reset();
    if (m_pClient) {
        m_LastFailure = m_pClient->Failure();
        m_nLastFailedRequest = m_pClient->FailedRequest();
    }
    m_pClient.reset();
}

RpbFailure PlaybackContext::Failure() const
{
    return m_pClient ? m_pClient->Failure() : m_LastFailure;
}

int PlaybackContext::FailedRequest() const
{
    return m_pClient ? m_pClient->FailedRequest() : m_nLastFailedRequest;
}

// Without a client the 0 differs from kRpbLoggedIn, so camera changes and page turns return at
// once.
int PlaybackContext::ResultCode() const { return m_pClient ? m_pClient->ResultCode() : 0; }

const char* PlaybackContext::CameraName(int camera) const
{
    return m_pClient ? m_pClient->CameraName(camera) : "";
}

bool PlaybackContext::WaitForWorker()
{
    for (uint32_t i = 0; i < m_nWaitPolls; ++i) {
        if (Command() == RPB_IDLE) return true;
        if (Stopped()) return false;
        plat::Sleep(PlaybackContextWait::kPollMs);
    }
    if (Command() == RPB_IDLE) return true;
    m_bWaitTimedOut = true;
    return false;
}

bool PlaybackContext::Issue(int command)
{
    {
        plat::MutexLock lock(m_hRpbMutex);
        m_Mailbox.m_nCommand = command;
    }
    return WaitForWorker();
}

void PlaybackContext::RefreshScreen(bool notify)
{
    {
        plat::MutexLock lock(m_hRpbMutex);
        // Only a pending read command is cleared, so stopping play cannot wipe out a different
        // command the worker has yet to finish.
        if (!notify && m_Mailbox.m_nCommand == SEND_READ_FRAME) m_Mailbox.m_nCommand = RPB_IDLE;
        m_Sink.ShowList();
    }
    if (notify) m_Sink.PlayStopped();
}

void PlaybackContext::ChangeCameraItem(int camera)
{
    if (ResultCode() != kRpbLoggedIn) return;
    {
        plat::MutexLock lock(m_hRpbMutex);
        // A flag left from the previous camera would make TurnPage refuse the first page of the
        // new one.
        m_Mailbox.m_bNoRecordings = 0;
    }
    if (Ready()) RefreshScreen(true);
    {
        plat::MutexLock lock(m_hRpbMutex);
        m_Mailbox.m_nCamera = camera;
        m_Mailbox.m_bFileOpen = 0;
    }
    Issue(CHANGE_RPB_CAMERA);
    int32_t startDay = -1;
    {
        plat::MutexLock lock(m_hRpbMutex);
        startDay = m_Mailbox.m_nStartDay;
    }
    // With no start day (-1) the list opens with a backward page. With one, such as 20240131, the
    // close-item command runs first and a forward page follows it.
    if (startDay < 0) {
        PreviousPage();
        return;
    }
    if (Ready()) RefreshScreen(true);
    Issue(GET_CLOSE_ITEM);
    if (Ready()) {
        RefreshScreen(true);
        m_Sink.ShowPage(PageShow::FromRowZero);
    }
    NextPage();
}

void PlaybackContext::PreviousPage() { TurnPage(GET_PREV_ITEM, PageShow::FromRowZero); }

void PlaybackContext::NextPage() { TurnPage(GET_NEXT_ITEM, PageShow::FromFirstFilled); }

// The cursor fills a backward page from row 0 and a forward page up from row 9, so three entries
// take rows 0 to 2 or rows 7 to 9; show tells the face which layout to expect.
void PlaybackContext::TurnPage(int command, PageShow show)
{
    if (ResultCode() != kRpbLoggedIn || NoRecordings()) return;
    if (Ready()) RefreshScreen(true);
    {
        plat::MutexLock lock(m_hRpbMutex);
        m_Mailbox.m_bFileOpen = 0;
    }
    Issue(command);
    if (Ready()) {
        RefreshScreen(true);
        m_Sink.ShowPage(show);
    }
}

PlayOutcome PlaybackContext::Play(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                  uint16_t minute, uint16_t second)
{
    if (year == 0) return PlayOutcome::NothingSelected;
    {
        plat::MutexLock lock(m_hRpbMutex);
        PlaybackMailbox& m = m_Mailbox;
        m.m_bFileOpen = 0;
        m.m_nYear = year;
        m.m_nMonth = month;
        m.m_nDay = day;
        m.m_nHour = hour;
        m.m_nMinute = minute;
        m.m_nSecond = second;
        // Emptying the name first makes it the result signal: if it is still empty after the
        // command, no name arrived.
        m.m_szFileName[0] = 0;
    }
    Issue(GET_FILE_NAME);
    {
        plat::MutexLock lock(m_hRpbMutex);
        if (m_Mailbox.m_szFileName[0] == 0) return PlayOutcome::NoFileName;
    }
    Issue(OPEN_AVI_FILE);
    const bool open = FileOpen();
    m_nFrameCounter = 0;
    {
        plat::MutexLock lock(m_hRpbMutex);
        // Stored directly and not through Issue, whose wait would hold the caller while frames are
        // being read. The frame counter is reset first so that the reset cannot wipe out counts
        // from this play.
        m_Mailbox.m_nCommand = SEND_READ_FRAME;
    }
    return open ? PlayOutcome::Playing : PlayOutcome::NotOpened;
}

PageRows PlaybackContext::Page()
{
    plat::MutexLock lock(m_hRpbMutex);
    // The copy is made under the lock, so the caller can walk the rows while the worker refills
    // the mailbox.
    return m_Mailbox.m_Page;
}

int PlaybackContext::Command()
{
    plat::MutexLock lock(m_hRpbMutex);
    return m_Mailbox.m_nCommand;
}

bool PlaybackContext::FileOpen()
{
    plat::MutexLock lock(m_hRpbMutex);
    return m_Mailbox.m_bFileOpen != 0;
}

bool PlaybackContext::NoRecordings()
{
    plat::MutexLock lock(m_hRpbMutex);
    return m_Mailbox.m_bNoRecordings != 0;
}

bool PlaybackContext::Ready()
{
    plat::MutexLock lock(m_hRpbMutex);
    return m_Mailbox.m_bReady != 0;
}

int PlaybackContext::Camera()
{
    plat::MutexLock lock(m_hRpbMutex);
    return m_Mailbox.m_nCamera;
}

}  // namespace orvela
