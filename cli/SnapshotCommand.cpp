#include "cli/SnapshotCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "app/ConnectSettings.h"
#include "app/SettingsFile.h"
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/DvrTool.h"
#include "cli/LiveQueue.h"
#include "core/DvrLive.h"
#include "core/LiveConnect.h"
#include "core/LiveMessages.h"
#include "core/LiveSession.h"
#include "image/JpegEncoder.h"
#include "image/SnapshotWriter.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"

namespace orvela::cli {

namespace {

// A DVR's silent stream ends its worker after the bound; the picture wait gives the worker's
// "Disconnect" this long to arrive after it.
constexpr uint32_t kDvrLossSlackMs = 2000;
// Frames still on the way from the camera a Video Server showed before a switch are let pass:
// its frame header carries no camera the program may read, so only time tells them apart.
// Without a switch every frame is of the camera asked for, and the first one is taken.
constexpr uint32_t kSettleMs = 400;

// The picture as the live view shows it, copied by the data thread under PaintMutex.
struct PictureTap {
    std::atomic<int> m_bWanted{0};
    std::atomic<int> m_bTaken{0};
    std::atomic<int> m_bSettling{0};
    std::atomic<uint32_t> m_nNotBefore{0};
    std::unique_ptr<uint8_t[]> m_pBits;  // room for the largest display image
    int m_nWidth = 0;
    int m_nHeight = 0;

    void Take(LiveSession& s)
    {
        if (!m_bWanted) return;
        if (m_bSettling && int32_t(plat::GetTickCount() - m_nNotBefore) < 0) return;
        s.UpdateDisplayImage(false);
        const DisplayImage& image = s.m_DisplayImage;
        if (!image.IsValid() || image.Size() > kRgbBufferSize) return;
        std::memcpy(m_pBits.get(), image.m_pBits.get(), image.Size());
        m_nWidth = image.m_nWidth;
        m_nHeight = image.m_nHeight;
        m_bWanted = 0;
        m_bTaken = 1;
    }
};

// The worker messages a snapshot cares about.
struct LiveNotices {
    // These counts are never reset between snapshots, so a disconnect seen in one wait still ends
    // the next.
    int m_nDisconnects = 0;
    int m_nVideoLost = 0;
    int m_nBadResolution = 0;
};

// The folder a snapshot goes to without --out: the live settings' snapshot folder, as the
// window uses it, under the storage root; "snapshot" when the settings name none.
std::u16string DefaultSnapshotFolder()
{
    tConnectSettings saved;
    std::u16string folder;
    if (ReadSettingsFile(0, saved) >= 5) folder = plat::TextView(saved.szSnapshotDir);
    std::fill(std::begin(saved.szPassword), std::end(saved.szPassword), u'\0');
    return folder.empty() ? std::u16string(kDefaultSnapshotDir) : folder;
}

struct Options : LiveToolOptions {
    int m_nCount = 1;
    std::string m_szOut;              // a host folder; empty: the storage root's folder
    std::u16string m_szDeviceFolder;  // without --out
};

class SnapshotRun {
public:
    explicit SnapshotRun(const Options& o) : m_Options(o) {}
    ~SnapshotRun()
    {
        // Live view is stopped while the tap, the encoder and the queue still exist, as a paint
        // may use them until the session is gone.
        if (m_pSession) (void)m_pSession->StopLiveView();
        m_pSession.reset();
    }
    SnapshotRun(const SnapshotRun&) = delete;
    SnapshotRun& operator=(const SnapshotRun&) = delete;

    int Run(const std::u16string& password)
    {
        m_Tap.m_pBits.reset(new (std::nothrow) uint8_t[kRgbBufferSize]);
        m_pEncoder.reset(new (std::nothrow) JpegEncoder(100));
        m_pJpeg.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
        m_Queue.OnPicture([this](LiveSession& live) {
            m_Tap.Take(live);
            if (m_Tap.m_bTaken) m_Queue.Notify();
        });
        m_pSession.reset(new (std::nothrow) LiveSession(&m_Queue));
        if (!m_Tap.m_pBits || !m_pEncoder || !m_pJpeg || !m_pSession) {
            PrintError(std::string("out of memory"));
            return kExitCannotRun;
        }
        LiveSession& s = *m_pSession;
        bool dvr = false;
        const int connected = ConnectLiveTool(s, m_Options, password, &dvr);
        if (connected != kExitOk) return connected;
        if (dvr) return RunDvr(s);
        if (m_Options.m_nCamera > 1) Settle();

        for (int i = 0; i < m_Options.m_nCount; ++i) {
            const int rc = SaveOne();
            if (rc != kExitOk) return rc;
        }
        return kExitOk;
    }

private:
    // After a camera switch.
    void Settle()
    {
        m_Tap.m_nNotBefore = plat::GetTickCount() + kSettleMs;
        m_Tap.m_bSettling = 1;
    }

    // A DVR: the worker's login, camera entry N over the channel gaps, the paced picture.
    int RunDvr(LiveSession& s)
    {
        if (const int rc = StartDvrTool(s, m_Queue, m_Options.m_nCamera); rc != kExitOk) return rc;
        // No settle: a DVR streams only once a channel is selected, so every frame is of it.
        m_bDvr = true;
        for (int i = 0; i < m_Options.m_nCount; ++i) {
            const int rc = SaveOne();
            if (rc != kExitOk) return rc;
        }
        return kExitOk;
    }

    int SaveOne()
    {
        m_Tap.m_bTaken = 0;
        m_Tap.m_bWanted = 1;
        const bool done = WaitForPicture();
        m_Tap.m_bWanted = 0;
        if (const int code = m_Queue.DvrError()) {
            PrintError(DvrToolErrorText(code));
            return kExitLostConnection;
        }
        if (m_Notices.m_nDisconnects) {
            PrintError(std::u16string(kDisconnectText));
            return kExitLostConnection;
        }
        if (m_Notices.m_nBadResolution) {
            PrintError(std::u16string(kBadResolutionText));
            return kExitLostConnection;
        }
        if (!done || !m_Tap.m_bTaken) {
            PrintError(m_Notices.m_nVideoLost ? std::u16string(kVideoLostText)
                                              : std::u16string(u"No picture arrived"));
            return kExitLostConnection;
        }

        size_t length = 0;
        if (!m_pEncoder->EncodeJpeg(m_Tap.m_pBits.get(), m_pJpeg.get(), kFrameBufferSize,
                                    m_Tap.m_nWidth, m_Tap.m_nHeight, length)) {
            PrintError(std::u16string(kSnapshotFailedText));
            return kExitWrite;
        }
        std::string path;
        if (!Write(length, path)) {
            PrintError(std::u16string(kSnapshotFailedText) + u": " + plat::FromUtf8(path) + u": " +
                       plat::FromUtf8(std::strerror(errno)));
            return kExitWrite;
        }
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        return kExitOk;
    }

    // Through the snapshot writer, so no cut file is ever left under the picture's name. Two
    // pictures within one millisecond would share a name: the second waits for the next.
    bool Write(size_t length, std::string& path)
    {
        plat::SystemTime now;
        for (;;) {
            plat::GetLocalTime(now);
            char16_t device[kSnapshotPathUnits];
            if (m_Options.m_szOut.empty()) {
                if (!FormatSnapshotPath(m_Options.m_szDeviceFolder, now, device)) return false;
                path = plat::HostPath(device);
            } else {
                path = SnapshotHostPath(m_Options.m_szOut, now);
            }
            std::error_code ec;
            if (path.empty() || !std::filesystem::exists(path, ec)) break;
            plat::Sleep(1);
        }
        if (!m_Options.m_szOut.empty())
            return WriteSnapshotHost(m_Options.m_szOut, m_pJpeg.get(), length, now, path);
        char16_t device[kSnapshotPathUnits];
        const bool ok =
            WriteSnapshot(m_Options.m_szDeviceFolder, m_pJpeg.get(), length, now, device);
        path = plat::HostPath(device);
        return ok;
    }

    // Counts the queued messages until a picture is taken or the stream failed.
    bool WaitForPicture()
    {
        const uint32_t bound = uint32_t(m_Options.m_nTimeoutSeconds) * 1000 +
                               (m_bDvr ? kDvrLossSlackMs : 0);
        const uint32_t start = plat::GetTickCount();
        for (;;) {
            uint32_t message = 0;
            while (m_Queue.Take(message)) {
                if (message == WM_LIVE_DISCONNECT) ++m_Notices.m_nDisconnects;
                if (message == WM_LIVE_VIDEO_LOST) ++m_Notices.m_nVideoLost;
                if (message == WM_LIVE_BAD_RESOLUTION) ++m_Notices.m_nBadResolution;
            }
            if (m_Tap.m_bTaken || m_Notices.m_nDisconnects || m_Notices.m_nBadResolution ||
                m_Queue.DvrError())
                return true;
            const uint32_t spent = plat::GetTickCount() - start;
            if (spent >= bound) return false;
            // A DVR's pictures come through its display timer, ticked here as a window would.
            const uint32_t left = bound - spent;
            if (m_Queue.DvrTimerRunning()) DvrTimerProc(*m_pSession);
            (void)m_Queue.Wait([this] { return m_Tap.m_bTaken != 0; },
                               m_bDvr && left > kDvrTimerMs ? kDvrTimerMs : left);
        }
    }

    // Refers to the caller's object, which has to outlive the run.
    const Options& m_Options;
    bool m_bDvr = false;
    PictureTap m_Tap;
    LiveNotices m_Notices;
    // Before the session, which paints and posts into it until it is gone.
    LiveQueue m_Queue;
    std::unique_ptr<JpegEncoder> m_pEncoder;
    std::unique_ptr<uint8_t[]> m_pJpeg;
    std::unique_ptr<LiveSession> m_pSession;
};

}  // namespace

int RunSnapshotCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Connects to a Video Server or a DVR as the Live View window does, selects a camera and\n"
        "saves the live picture as JPEG files (quality 100), printing the path of each. Without\n"
        "--out they go to the live settings' snapshot folder (\"snapshot\" unless the Live\n"
        "Connect dialog names another) under the storage root.\n"
        "The password is never taken from the command line: name an environment variable\n"
        "that holds it (--password-env VAR) or a private file (mode 600) whose first line\n"
        "it is (--password-file FILE). Without either the password is empty; without --user the\n"
        "connection logs in as \"Guest\".",
        "orvela snapshot"};
    Options o;
    AddLiveToolOptions(app, o);
    AddTimeoutOption(app, o.m_nTimeoutSeconds);
    app.add_option("--count", o.m_nCount, "Number of snapshots")->check(CLI::Range(1, 10000));
    app.add_option("--out", o.m_szOut,
                   "Folder for the files (made when missing; default: the snapshot folder under "
                   "the storage root)");
    std::u16string password;
    if (const int rc =
            ParseToolArguments(app, argc, argv, o.m_szPasswordEnv, o.m_szPasswordFile, password);
        rc >= 0)
        return rc;
    std::string folder = o.m_szOut;
    if (folder.empty()) {
        o.m_szDeviceFolder = DefaultSnapshotFolder();
        folder = plat::HostPath(u"\\" + o.m_szDeviceFolder);
        if (folder.empty() || !plat::EnsureStorageRoot()) {
            PrintError("cannot use the snapshot folder " + plat::ToUtf8(o.m_szDeviceFolder) +
                       " under " + plat::StorageRoot());
            return kExitWrite;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        PrintError("cannot make the folder " + folder + ": " + ec.message());
        return kExitWrite;
    }

    SnapshotRun run(o);
    const int rc = run.Run(password);
    std::fill(password.begin(), password.end(), u'\0');
    return rc;
}

}  // namespace orvela::cli
