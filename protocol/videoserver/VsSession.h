#pragma once

// The Video Server part of a live view. LiveSession derives from it and answers
// the hooks below, which is how the protocol reaches the session's face (its window
// or a tool), the camera list and the picture without depending on them.
//
// Threads: the window thread runs the connect sequence and later camera selection;
// STAProc owns the STA socket and DataProc the DATA socket once started. Every
// exchange on the CMD socket after connect holds m_hClientMutexPtz. Stop flags are
// atomics; StopVsChannels shuts the sockets down, joins both threads, then closes.
//
// The connect sequence as a whole is bounded by m_ConnectDeadline, started at the CMD
// connection's TCP connect and set on each socket of the sequence: however the server paces its
// bytes, the sequence ends within m_nConnectTimeoutMs (result code 2, as a failed connect), or
// at once when the deadline is stopped (the user closed the program). Each socket goes back to
// blocking without a limit when its reader thread takes it, the CMD socket when the video runs.
// A DVR found on the CMD connection leaves it under the deadline, for the DVR login to go on.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/kernel/Deadline.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Thread.h"
#include "protocol/videoserver/IoModules.h"
#include "protocol/videoserver/VsWire.h"

namespace orvela {

// The three connections with their readers' stop flags and threads.
struct VsChannels {
    plat::Socket m_CmdSocket;
    plat::Socket m_StaSocket;
    plat::Socket m_DataSocket;
    std::atomic<uint8_t> m_bStaStop{0};
    std::atomic<uint8_t> m_bDataStop{0};
    plat::Thread m_hStaThread;
    plat::Thread m_hDataThread;
    std::atomic<int> m_nStaExit{0};
    std::atomic<int> m_nDataExit{0};
    int m_nPort = 0;
    bool m_bSocketLibrary = false;  // this session holds one start-up of the socket library
};

// 8-bit connection parameters; the user and password fields are overwritten with
// the dialog's values before any login.
struct ConnectParams {
    char m_szHost[256] = "127.0.0.1";
    int32_t m_nPort = 4321;
    char m_szUser[kLoginFieldSize] = {};
    char m_szPassword[kLoginFieldSize] = {};
};

struct VsInfo {
    std::atomic<int> m_nResult{kConnectNone};  // connect result code
    VsPermission m_Permission;
    std::array<uint8_t, kCapabilitiesSize> m_Capabilities{};
    uint32_t m_nClientDataWord = 0;
    std::array<uint8_t, 64> m_ClientData{};
};

struct VsLoginState {
    std::array<uint8_t, kLoginKeySize> m_Key{};
    uint32_t m_nVersionWord = 0;
    std::atomic<uint32_t> m_nTicket{0};
};

struct DomeInformation {
    SrvDome m_Current;
    SrvDome m_Previous;
    uint32_t m_nRs485Port = 0;
    // The stop time the last PTZ builder reported (10 ms units): a table without commands
    // leaves it, so its movement waits as long as the one before.
    int32_t m_nPtzStopTime = 0;
};

enum class VsText { Host, Port, User, Password };

// What the status and data threads report to the session's face.
enum class VsNotice : uint8_t {
    Disconnect,     // the connection broke
    VideoLost,      // the camera delivers no video
    BadResolution,  // a picture size the program does not display
};

// How long the connect and login sequence may take in all, from the TCP connect on.
inline constexpr uint32_t kConnectTimeoutMs = 15000;

class VsSession {
public:
    VsSession() = default;
    virtual ~VsSession() = default;
    VsSession(const VsSession&) = delete;
    VsSession& operator=(const VsSession&) = delete;

    // The UTF-16 connection texts as the dialog gave them.
    virtual const char16_t* ConnectText(VsText which) const = 0;
    // A stream thread's notice; returns at once.
    virtual void OnVsNotice(VsNotice notice) = 0;
    // The camera list: empty it, append a name, select an entry.
    virtual void ClearCameras() {}
    virtual void AddCamera(const char16_t* name) = 0;
    virtual void SelectCameraEntry(int index) = 0;
    // A new dome record was taken: follow it with the camera protocol definition
    // and PtzMenuBitMask. Called with m_hClientMutexPtz held.
    virtual void OnDomeInfo(const SrvDome& current, const SrvDome& previous) = 0;
    // Re-creates decoder and display image for a new picture size: 0 ok, 1 failed.
    virtual int SetupLivePicture(int width, int height) = 0;
    // Decodes one frame into the display image, paints it and serves a pending
    // snapshot, all under PaintMutex. `payload` may be changed in place.
    virtual void ShowLiveFrame(uint8_t* payload, uint32_t length) = 0;
    // After each shown or refused frame; keeps a handheld from suspending.
    virtual void KeepAwake() {}

    // Before the channels, so it outlives every socket it is set on.
    plat::Deadline m_ConnectDeadline;
    // Once the video runs, how long each later CMD exchange (dome record, RS-485, outputs)
    // waits for its reply: 0, as long as the server takes (until m_pRunningStop); a
    // command-line tool bounds it. m_RunningBound follows m_pRunningStop.
    uint32_t m_nRunningReplyMs = 0;
    plat::Deadline m_RunningBound;
    // Counts the dome record, RS-485 and output exchanges that failed (a tool checks it; the
    // window goes on as if they had not, and says nothing).
    std::atomic<uint32_t> m_nControlFailures{0};
    // Once the video runs, what ends the CMD connection's waits: none, as long as the server
    // takes; the live view sets its stop here, so a silent server cannot hold a request for good.
    const plat::Deadline* m_pRunningStop = nullptr;
    uint32_t m_nConnectTimeoutMs = kConnectTimeoutMs;
    VsChannels m_VsChannels;
    ConnectParams m_ConnectParams;
    VsInfo m_VsInfo;
    VsLoginState m_VsLogin;
    InitIdentify m_Identify;
    plat::NamedMutex m_hClientMutexPtz;

    std::atomic<int> m_nSelCamera{0};
    std::atomic<int> m_bCameraPtz{0};
    std::atomic<uint32_t> PtzMenuBitMask{0};
    std::atomic<uint32_t> PresetCount{0};
    DomeInformation m_DomeInfo;
    IoMsg tIoMsg;

    // VS_SAVED_FILE_HEADER2 records by slot; only DataProc writes them.
    std::array<std::array<uint8_t, kSavedFileHeaderSize>, kSavedFileHeaderSlots> m_SavedHeaders{};
    // The DATA receive buffer (kDataBufferSize bytes), made when the data thread is started.
    std::unique_ptr<uint8_t[]> m_pVsFrame;
};

}  // namespace orvela
