#pragma once

// The one object behind an open Live View window.
//
// Threads and locks: the window thread constructs, connects, stops and destroys it.
// The Video Server readers (VsSession) and later the DVR worker and the PTZ thread
// run against it; StopLiveView and the destructor join every one of them after
// shutting its socket down, before anything they touch goes.
// - m_hImageMutex ("ImageMutex"): the DVR command mailbox and the DVR worker's flags.
// - m_hPaintMutex ("PaintMutex"): the display image, its bits and m_hMemDC; held by
//   every writer of a picture and around every live paint.
// - m_hClientMutexPtz ("ClientMutexPtz", in VsSession): every CMD exchange after
//   connect and every side channel exchange.
// Flags read by another thread are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/gfx/Gfx.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Socket.h"
#include "platform/gfx/UiTypes.h"
#include "protocol/dvr/DvrWire.h"
#include "protocol/videoserver/VsSession.h"
#include "video/FormatHeader.h"
#include "video/FramePicture.h"

class VideoDecoder;
class JpegEncoder;

namespace orvela {

inline constexpr size_t kFrameBufferSize = 153600;
inline constexpr size_t kRgbBufferSize = 320 * 240 * 3;
inline constexpr size_t kAudioBufferSize = 16000;
inline constexpr size_t kRecMarkBufferSize = 4096;
inline constexpr size_t kRecMarkBitsOffset = 54;

class LiveSession;
// The window's painter, called with PaintMutex held.
using PaintLiveViewFn = int (*)(LiveSession&);

class LiveSession : public VsSession {
public:
    LiveSession();
    ~LiveSession() override;

    // 0 on success; 1 when a header, the RGB buffer or the decoder could not be made.
    [[nodiscard]] int SetupPicture(int width, int height);
    // With PaintMutex held: makes the display image from the frame shown, for a reader of
    // its bits (a snapshot). The window never needs it.
    void UpdateDisplayImage();
    // Hands m_NextCommand to the DVR worker and waits until it ran or no worker serves.
    void PostCommand();
    // Stops every worker and closes every socket; returns 1.
    int StopLiveView();

    // VsSession
    const char16_t* ConnectText(VsText which) const override;
    void PostLive(uint32_t message) override;
    void ClearCameras() override;
    void AddCamera(const char16_t* name) override;
    void SelectCameraEntry(int index) override;
    void OnDomeInfo(const SrvDome& current, const SrvDome& previous) override;
    int SetupLivePicture(int width, int height) override;
    void ShowLiveFrame(uint8_t* payload, uint32_t length) override;

    // Command mailbox (DVR only), guarded by ImageMutex.
    DvrCommand m_Command;
    DvrCommand m_NextCommand;

    plat::Thread m_hDvrThread;
    plat::NamedMutex m_hImageMutex;
    std::atomic<int> m_bFrameReady{0};
    std::atomic<int> m_bFitToWindow{1};
    std::atomic<int> m_bDvrRunning{0};
    std::atomic<int> m_bDvrLoginPending{1};
    std::atomic<int> m_bCommandPending{0};
    std::atomic<int> m_bDvrLoggedIn{0};

    std::array<uint8_t, kDvrCameraListSize> m_DvrCameraList{};

    std::atomic<int> m_nChannel{-1};
    std::array<std::atomic<int>, 2> m_nChannelExtra{-1, -1};

    // Connection texts as the dialog gave them.
    char16_t m_szHost[40] = {};
    char16_t m_szUser[40] = {};
    char16_t m_szPassword[40] = {};
    char16_t m_szPort[40] = {};
    char16_t m_szSnapshotDir[80] = {};
    plat::HWND m_hCameraCombo;
    plat::HWND m_hWnd;
    plat::HBITMAP m_hDisplayBitmap; // PaintMutex; up to date after UpdateDisplayImage
    // PaintMutex: the frame shown, as the decoder's planes; the window is painted from it.
    FramePicture m_Picture;
    plat::HDC m_hMemDC;             // PaintMutex
    int m_nHeight = 0;
    int m_nWidth = 0;

    std::unique_ptr<uint8_t[]> m_pFrameBuffer;
    std::unique_ptr<uint8_t[]> m_pRgbBuffer;
    std::unique_ptr<FormatHeader> m_pInHeader;
    std::unique_ptr<FormatHeader> m_pOutHeader;
    DecodeRequest m_DecodeRequest;
    std::unique_ptr<VideoDecoder> m_pDecoder;
    // The block the main window lends to every decoder (g_pDecoderWorkspace at construction).
    void* m_pDecoderWorkspace = nullptr;

    char16_t m_szSnapshotPath[260] = {};
    std::atomic<int> m_bSnapshotRequest{0};
    std::atomic<int> m_bShowSnapshotPath{0};
    std::atomic<int> m_bRotated{0};
    std::atomic<int> m_nViewMode{0};
    std::array<uint8_t, 16> m_CameraStatus{};
    std::atomic<int> m_nAudioState{0};
    std::unique_ptr<JpegEncoder> m_pJpegEncoder; // made before the first snapshot

    std::atomic<int> m_bDisconnected{0};
    std::unique_ptr<uint8_t[]> m_pAudioIn;
    std::unique_ptr<uint8_t[]> m_pAudioOut;
    std::unique_ptr<uint8_t[]> m_pAudioCodec;

    std::atomic<int> m_bDvrConnected{0};
    std::atomic<int> m_nChannelStatus{0};
    plat::NamedMutex m_hPaintMutex;
    plat::Socket m_DvrSocket;

    std::unique_ptr<uint8_t[]> m_pRecMark;
    uint8_t* m_pRecMarkBits = nullptr;
    std::unique_ptr<uint8_t[]> m_pRecMarkR;
    uint8_t* m_pRecMarkRBits = nullptr;
    std::atomic<uint8_t> m_bAllowPTZ{0};
    std::atomic<uint8_t> m_bALlowIo{0};
    std::atomic<uint16_t> m_nPtzCaps{0};
    std::atomic<uint16_t> m_nIoCaps{0};
    std::atomic<int> m_nFrameRecordState{0};
    std::atomic<int> m_bPtzThreadRun{1};
    std::atomic<uint32_t> m_nPtzKeys{0};
    // The PTZ thread, joined by the destructor after m_bPtzThreadRun is cleared.
    plat::Thread m_hPtzThread;

    // Set by the window: paints the live view (called with PaintMutex held).
    PaintLiveViewFn m_pPaintLiveView = nullptr;

private:
    std::unique_ptr<plat::DWORD[]> m_pRowScratch; // one row of the picture, for UpdateDisplayImage
    void ServeSnapshot(const uint8_t* bits, int width, int height);
    void LoadRecMark(const char* name, std::unique_ptr<uint8_t[]>& buffer, uint8_t*& bits);
};

// The most recently constructed LiveSession (the DVR display timer finds it here).
extern std::atomic<LiveSession*> g_pTimerSession;

// The main window's decoder workspace, set once at start-up; every LiveSession's
// decoders are given it.
extern std::atomic<void*> g_pDecoderWorkspace;

// Brings up the device's data connection: 1 when it is up, 0 otherwise.
[[nodiscard]] int BringUpNetwork();

// The encoded password text and the plain password never reach a trace; these are
// the build's default credentials for m_ConnectParams (empty unless configured).
const char* DefaultUser();
const char* DefaultPassword();

}  // namespace orvela
