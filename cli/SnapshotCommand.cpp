#include "cli/SnapshotCommand.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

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
// Frames still on the way from the camera shown before a switch are let pass.
constexpr uint32_t kSettleMs = 400;

// The picture as the live view shows it, copied by the data thread under PaintMutex.
struct PictureTap {
    std::atomic<int> m_bWanted{0};
    std::atomic<int> m_bTaken{0};
    std::atomic<uint32_t> m_nNotBefore{0};
    std::unique_ptr<uint8_t[]> m_pBits;  // room for the largest display image
    int m_nWidth = 0;
    int m_nHeight = 0;

    void Take(LiveSession& s)
    {
        if (!m_bWanted || int32_t(plat::GetTickCount() - m_nNotBefore) < 0) return;
        s.UpdateDisplayImage();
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
    int m_nDisconnects = 0;
    int m_nVideoLost = 0;
    int m_nBadResolution = 0;
};

// "<dir>/<local time as 17 digits>.jpg", the name a snapshot gets on the device.
std::string SnapshotFileName(const std::string& dir)
{
    plat::SystemTime now;
    plat::GetLocalTime(now);
    char16_t path[kSnapshotPathUnits];
    if (!FormatSnapshotPath(u"", now, path)) return {};
    std::u16string_view text(path);
    text.remove_prefix(text.rfind(u'\\') + 1);
    return (std::filesystem::path(dir) / plat::ToUtf8(text)).string();
}

struct Options : LiveToolOptions {
    int m_nCount = 1;
    std::string m_szOut = ".";
};

class SnapshotRun {
public:
    explicit SnapshotRun(const Options& o) : m_Options(o) {}
    ~SnapshotRun()
    {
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
            return kExitConnect;
        }
        LiveSession& s = *m_pSession;
        bool dvr = false;
        const int connected = ConnectLiveTool(s, m_Options, password, &dvr);
        if (connected != kExitOk) return connected;
        if (dvr) return RunDvr(s);
        m_Tap.m_nNotBefore = plat::GetTickCount() + kSettleMs;

        for (int i = 0; i < m_Options.m_nCount; ++i) {
            const int rc = SaveOne();
            if (rc != kExitOk) return rc;
        }
        return kExitOk;
    }

private:
    // A DVR: the worker's login, camera entry N over the channel gaps, the paced picture.
    int RunDvr(LiveSession& s)
    {
        if (const int rc = StartDvrTool(s, m_Queue, m_Options.m_nCamera); rc != kExitOk) return rc;
        m_bDvr = true;
        m_Tap.m_nNotBefore = plat::GetTickCount() + kSettleMs;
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
            return kExitStream;
        }
        if (m_Notices.m_nDisconnects) {
            PrintError(std::u16string(kDisconnectText));
            return kExitStream;
        }
        if (m_Notices.m_nBadResolution) {
            PrintError(std::u16string(kBadResolutionText));
            return kExitStream;
        }
        if (!done || !m_Tap.m_bTaken) {
            PrintError(m_Notices.m_nVideoLost ? std::u16string(kVideoLostText)
                                              : std::u16string(u"No picture arrived"));
            return kExitStream;
        }

        size_t length = 0;
        if (!m_pEncoder->EncodeJpeg(m_Tap.m_pBits.get(), m_pJpeg.get(), kFrameBufferSize,
                                    m_Tap.m_nWidth, m_Tap.m_nHeight, length)) {
            PrintError(std::u16string(kSnapshotFailedText));
            return kExitWrite;
        }
        std::string path = SnapshotFileName(m_Options.m_szOut);
        // Two pictures within one millisecond would share a name.
        while (!path.empty() && std::filesystem::exists(path)) {
            plat::Sleep(1);
            path = SnapshotFileName(m_Options.m_szOut);
        }
        plat::File file;
        if (path.empty() || !file.OpenHost(path, plat::FileMode::CreateAlways) ||
            file.Write(m_pJpeg.get(), length) != int64_t(length)) {
            PrintError(std::u16string(kSnapshotFailedText) + u": " + plat::FromUtf8(path));
            return kExitWrite;
        }
        file.Close();
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        return kExitOk;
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
            if (m_Queue.DvrTimerRunning()) DvrTimerProc();
            (void)m_Queue.Wait([this] { return m_Tap.m_bTaken != 0; },
                               m_bDvr && left > kDvrTimerMs ? kDvrTimerMs : left);
        }
    }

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
        "Connects to a Video Server as the Live View window does, selects a camera and saves\n"
        "the live picture as JPEG files (quality 100), printing the path of each.\n"
        "The password is never taken from the command line: name an environment variable\n"
        "that holds it (--password-env VAR) or a private file (mode 600) whose first line\n"
        "it is (--password-file FILE). Without either the password is empty; without --user the\n"
        "connection logs in as \"Guest\".\n"
        "Exit codes: 0 saved, 1 usage, 2 network unavailable, 3 connect failed, 4 name or\n"
        "password refused, 5 too many users, 6 stream failed (\"Disconnect\": the server closed\n"
        "the connection or said nothing for --timeout seconds), 7 file not written.",
        "orvela snapshot"};
    Options o;
    AddLiveToolOptions(app, o);
    AddTimeoutOption(app, o.m_nTimeoutSeconds);
    app.add_option("--count", o.m_nCount, "Number of snapshots")->check(CLI::Range(1, 10000));
    app.add_option("--out", o.m_szOut, "Folder for the files (made when missing)");
    std::u16string password;
    if (const int rc =
            ParseToolArguments(app, argc, argv, o.m_szPasswordEnv, o.m_szPasswordFile, password);
        rc >= 0)
        return rc;
    std::error_code ec;
    std::filesystem::create_directories(o.m_szOut, ec);
    if (ec) {
        PrintError("cannot make the folder " + o.m_szOut + ": " + ec.message());
        return kExitWrite;
    }

    SnapshotRun run(o);
    const int rc = run.Run(password);
    std::fill(password.begin(), password.end(), u'\0');
    return rc;
}

}  // namespace orvela::cli
