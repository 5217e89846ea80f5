#pragma once

// The one object behind a live view (the Live View window, or a command-line tool).
//
// Threads and locks: the thread of its face constructs, connects, stops and destroys it.
// The Video Server readers (VsSession) and later the DVR worker and the PTZ thread
// run against it; StopLiveView and the destructor join every one of them after
// shutting its socket down, before anything they touch goes.
// - m_hImageMutex ("ImageMutex"): the DVR command mailbox and the DVR worker's flags.
// - m_hPaintMutex ("PaintMutex"): the display image and its decoder; held by every
//   writer of a picture and around every live paint (the face's PaintLiveView).
// - m_hClientMutexPtz ("ClientMutexPtz", in VsSession): every CMD exchange after
//   connect and every side channel exchange.
// Flags read by another thread are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/DisplayImage.h"
#include "core/LiveSink.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Socket.h"
#include "protocol/dvr/DvrWire.h"
#include "protocol/videoserver/VsSession.h"
#include "ptz/PtzDefinition.h"
#include "ptz/PtzStopSignal.h"
#include "video/FormatHeader.h"
#include "video/FramePicture.h"

class VideoDecoder;
class JpegEncoder;

namespace orvela {

class LiveDvr;

inline constexpr size_t kFrameBufferSize = 153600;
inline constexpr size_t kRgbBufferSize = 320 * 240 * 3;
inline constexpr size_t kRecMarkBufferSize = 4096;
inline constexpr size_t kRecMarkBitsOffset = 54;

class LiveSession : public VsSession {
public:
    // `pSink` is the session's face (null: a face that shows nothing); it must outlive the
    // session. `pDecoderWorkspace` is the block lent to every decoder of the session.
    explicit LiveSession(LiveSink* pSink = nullptr, void* pDecoderWorkspace = nullptr);
    ~LiveSession() override;

    // 0 on success; 1 when a header, the RGB buffer or the decoder could not be made.
    [[nodiscard]] int SetupPicture(int width, int height);
    // With PaintMutex held: makes the display image from the frame shown, for a reader of
    // its bits. Painting never needs it. Without signs, the marks laid over the screen (a
    // DVR's recording mark) are left out: a saved picture is the camera's, not the screen's.
    void UpdateDisplayImage(bool withSigns = true);
    // Hands m_NextCommand to the DVR worker and waits until it ran or no worker serves. A stop
    // (m_LiveStop) ends the wait at once: the worker's socket is shut down, which breaks off
    // its exchange, and the wait lasts only until the worker has let go of the mailbox.
    void PostCommand();
    // Stops every worker and closes every socket; returns 1.
    int StopLiveView();

    // The face every notice, camera list entry and paint goes to.
    [[nodiscard]] LiveSink& Sink() const { return *m_pSink.load(); }
    // Puts another face in front (a test's or a tool's wrapper of the first); with PaintMutex
    // held, before the face it replaces goes. Null restores the face that shows nothing.
    void SetSink(LiveSink* pSink);

    // VsSession
    const char16_t* ConnectText(VsText which) const override;
    void OnVsNotice(VsNotice notice) override;
    void ClearCameras() override;
    void AddCamera(const char16_t* name) override;
    void SelectCameraEntry(int index) override;
    void OnDomeInfo(const SrvDome& current, const SrvDome& previous) override;
    int SetupLivePicture(int width, int height) override;
    void ShowLiveFrame(uint8_t* payload, uint32_t length) override;

    // --- Set before the connect by the thread that owns the session; read-only after. -------
    // Connection texts as the dialog gave them.
    char16_t m_szHost[40] = {};
    char16_t m_szUser[40] = {};
    char16_t m_szPassword[40] = {};
    char16_t m_szPort[40] = {};
    char16_t m_szSnapshotDir[80] = {};
    // The block every decoder of this session is lent.
    void* const m_pDecoderWorkspace;
    // The recording marks (Rec.bmp, RecR.bmp), loaded at construction.
    std::unique_ptr<uint8_t[]> m_pRecMark;
    uint8_t* m_pRecMarkBits = nullptr;
    std::unique_ptr<uint8_t[]> m_pRecMarkR;
    uint8_t* m_pRecMarkRBits = nullptr;

    // --- PaintMutex ("PaintMutex"): the picture, its decoder and the snapshot it serves. -----
    plat::NamedMutex m_hPaintMutex;
    DisplayImage m_DisplayImage;  // up to date after UpdateDisplayImage
    // The frame shown, as the decoder's planes: the face paints from it.
    FramePicture m_Picture;
    int m_nHeight = 0;
    int m_nWidth = 0;
    std::unique_ptr<uint8_t[]> m_pFrameBuffer;
    std::unique_ptr<uint8_t[]> m_pRgbBuffer;
    std::unique_ptr<FormatHeader> m_pInHeader;
    std::unique_ptr<FormatHeader> m_pOutHeader;
    DecodeRequest m_DecodeRequest;
    std::unique_ptr<VideoDecoder> m_pDecoder;
    std::unique_ptr<JpegEncoder> m_pJpegEncoder;  // made before the first snapshot
    char16_t m_szSnapshotPath[260] = {};

    // --- ImageMutex ("ImageMutex"): the DVR command mailbox and the DVR worker's data. -------
    plat::NamedMutex m_hImageMutex;
    DvrCommand m_Command;
    DvrCommand m_NextCommand;
    std::array<uint8_t, kDvrCameraListSize> m_DvrCameraList{};

    // --- The DVR worker: its thread and socket, shut down and joined by StopLiveView. --------
    plat::Thread m_hDvrThread;
    plat::Socket m_DvrSocket;
    // After the login: how long each command and each side channel request waits for its
    // whole reply, and how long the stream may stay silent (0: as long as it takes, as the
    // window waits; a command-line tool bounds it). Set before the worker starts.
    uint32_t m_nDvrReplyMs = kDvrReplyMs;
    uint32_t m_nDvrStreamGapMs = 0;
    // The camera status the worker takes from a reply to command 32; the painter reads it.
    std::array<uint8_t, 16> m_CameraStatus{};

    // --- Flags and values read by other threads without a lock (atomics). --------------------
    std::atomic<int> m_bFrameReady{0};
    std::atomic<int> m_bFitToWindow{1};
    std::atomic<int> m_bDvrRunning{0};
    std::atomic<int> m_bDvrLoginPending{1};
    std::atomic<int> m_bCommandPending{0};
    std::atomic<int> m_bDvrLoggedIn{0};
    std::atomic<int> m_bDvrConnected{0};
    std::atomic<int> m_nChannelStatus{0};
    std::atomic<int> m_nChannel{-1};
    std::array<std::atomic<int>, 2> m_nChannelExtra{-1, -1};
    std::atomic<int> m_bSnapshotRequest{0};
    std::atomic<int> m_bShowSnapshotPath{0};
    std::atomic<int> m_bRotated{0};
    std::atomic<int> m_nViewMode{0};
    std::atomic<int> m_nAudioState{0};
    std::atomic<int> m_bDisconnected{0};
    std::atomic<int> m_nFrameRecordState{0};

    // --- PTZ and I/O: the PTZ thread, joined by the destructor after m_bPtzThreadRun is
    // cleared; the rest atomics. ------------------------------------------------------------
    std::atomic<uint8_t> m_bAllowPTZ{0};
    std::atomic<uint8_t> m_bALlowIo{0};
    std::atomic<uint16_t> m_nPtzCaps{0};
    std::atomic<uint16_t> m_nIoCaps{0};
    std::atomic<int> m_bPtzThreadRun{1};
    std::atomic<uint32_t> m_nPtzKeys{0};
    // A DVR: the permission polls that decided m_bAllowPTZ (ClientMutexPtz held to count).
    std::atomic<uint32_t> m_nPtzPolls{0};
    // A DVR: what became of the last PTZ code an action asked for (a DvrPtzSend).
    std::atomic<int> m_nLastPtzSend{0};
    // The camera protocol definition of the current dome record (ClientMutexPtz); none at first.
    std::unique_ptr<PtzDefinition> m_pPtzDefinition;
    // Stopped once the live view is to end: by StopLiveView, or from another thread by the
    // face (the desktop's close) while its own thread is inside a wait of the session. No
    // time bound. The mailbox wait, the PTZ waits and the side channel's exchanges end with it.
    plat::Deadline m_LiveStop;
    // Ends the PTZ work's waits when the live view stops.
    PtzStopSignal m_PtzStop{&m_LiveStop};
    // The PTZ thread, joined by StopLiveView and the destructor after m_bPtzThreadRun is cleared.
    plat::Thread m_hPtzThread;

    // The DVR road (worker, side channel, PTZ thread, display timer), when the server is a
    // DVR; made by the face's thread, stopped first by StopLiveView.
    std::unique_ptr<LiveDvr> m_pDvr;

    // Encodes a decoded picture and writes it as a snapshot file (PaintMutex held or the
    // display timer's thread).
    void ServeSnapshot(const uint8_t* bits, int width, int height);

private:
    void StopPtzThread();
    std::unique_ptr<uint32_t[]> m_pRowScratch;  // one row of the picture, for UpdateDisplayImage
    void LoadRecMark(const char* name, std::unique_ptr<uint8_t[]>& buffer, uint8_t*& bits);

    // The face of a session nobody watches; each session has its own.
    class QuietSink final : public LiveSink {
    public:
        void PostLive(uint32_t) override {}
        void ClearCameras() override {}
        void AddCamera(const char16_t*) override {}
        void SelectCameraEntry(int) override {}
        int PaintLiveView(LiveSession& s) override;
    };
    QuietSink m_QuietSink;
    std::atomic<LiveSink*> m_pSink;
};

// Brings up the device's data connection: 1 when it is up, 0 otherwise.
[[nodiscard]] int BringUpNetwork();

// The encoded password text and the plain password never reach a trace; these are
// the build's default credentials for m_ConnectParams (empty unless configured).
const char* DefaultUser();
const char* DefaultPassword();

}  // namespace orvela
