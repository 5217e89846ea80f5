#include "cli/ExportCommand.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>
#include <CLI/CLI.hpp>

#include "app/AppState.h"
#include "cli/CliSupport.h"
#include "cli/PlaybackTool.h"
#include "cli/SnapshotCommand.h"
#include "image/JpegEncoder.h"
#include "image/SnapshotWriter.h"
#include "platform/kernel/NamedMutex.h"
#include "playback/PlaybackPresentation.h"
#include "video/ExtendedVolHeader.h"
#include "video/FrameUnwrapper.h"

namespace orvela::cli {

namespace {

constexpr int kProgressWidth = 30;

// The reason the last call failed, for a message.
std::string Reason(int error) { return error ? std::string(": ") + std::strerror(error) : ""; }

// Whether a file can be made in the folder: a real try, so read-only mounts and access lists
// count too. The reason when not.
bool CanWriteInto(const std::string& folder, std::string& reason)
{
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        reason = "the folder " + folder + " does not exist";
        return false;
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        reason = folder + " is not a folder";
        return false;
    }
    std::string probe = folder + "/.orvela-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        reason = folder + Reason(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// The target of --out: a file whose folder takes new files.
bool CanWriteFile(const std::string& file, std::string& reason)
{
    std::error_code ec;
    if (file.back() == '/' || std::filesystem::is_directory(file, ec)) {
        reason = file + " is a folder";
        return false;
    }
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    return CanWriteInto(parent.empty() ? "." : parent.string(), reason);
}

// "YYYY-MM-DD HH:MM:SS"
bool ParseRecording(const std::string& t, uint16_t (&v)[6])
{
    // The fixed length and the separators are checked first, so the digit loop below cannot read
    // past the end.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':')
        return false;
    const int at[6] = {0, 5, 8, 11, 14, 17};
    const int len[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        unsigned n = 0;
        for (int k = 0; k < len[i]; ++k) {
            const char c = t[size_t(at[i] + k)];
            if (c < '0' || c > '9') return false;
            n = n * 10 + unsigned(c - '0');
        }
        v[i] = uint16_t(n);
    }
    // Days up to 31 pass in every month; a date such as February 31 is not refused here but simply
    // looked up like any other.
    return v[0] > 0 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 && v[3] < 24 &&
           v[4] < 60 && v[5] < 60;
}

// Takes each frame as the worker receives it: the bare bitstream for the stream file, or the
// picture as the viewer decodes and fixes it for the JPEG files. All of it runs on the worker.
class ExportSink final : public PlaybackToolSink {
public:
    ExportSink(bool jpeg, std::string dir)
        : m_bJpeg(jpeg),
          m_szDir(std::move(dir)),
          m_pWorkspace(new (std::nothrow) uint8_t[kDecoderWorkspaceSize]),
          m_Presentation({}, m_pWorkspace.get())
    {
        // The progress bar redraws its own line, so it is shown only when stderr is a terminal.
        m_bProgress = isatty(STDERR_FILENO) != 0;
    }

    // Must be called before the session opens, since the callbacks reach the client and the mutex
    // through this pointer.
    void Attach(PlaybackContext& c) { m_pContext = &c; }

    void SetUpPicture(int width, int height) override
    {
        // The worker owns the client here, and its open-file record is fresh.
        m_nFramesInFile = m_pContext->m_pClient ? m_pContext->m_pClient->FramesInFile() : 0;
        m_nHeight = height;
        m_Unwrapper.Begin();
        // SetUp stands to the left of the ||, so it runs even after an earlier failure, while a
        // failure once noted stays noted.
        if (m_bJpeg && m_Presentation.NeedsSetUp(width, height))
            m_bFailed =
                !m_Presentation.SetUp(PlaybackPresentation::SetUpWidth(width), height) || m_bFailed;
    }

    void DecodeFrame(uint8_t* frame, uint32_t length) override
    {
        // JPEG export decodes the frame as it came. Stream export decodes nothing: it works inside
        // the caller's buffer, skips to where the bitstream starts, drops the extended header if
        // there is one and appends the rest. A frame that does not unwrap adds nothing to the
        // stream.
        if (m_bJpeg) {
            m_bHavePicture = m_Presentation.DecodeFrame(frame, length);
            return;
        }
        uint32_t start = 0;
        if (m_Unwrapper.Unwrap(frame, length, m_nHeight, start) != 0) return;
        uint8_t* bits = frame + start;
        if (m_Unwrapper.ExtendedVol()) length = StripExtendedVol(bits, length);
        m_Stream.insert(m_Stream.end(), bits, bits + length);
    }

    void PaintPicture() override
    {
        // Counted before the file is written, so the first one is frame-00001.jpg.
        ++m_nFrames;
        if (m_bJpeg && m_bHavePicture) WriteJpeg();
        if (m_bProgress) {
            // If the file's frame count is unknown the frames so far stand in for it, which shows
            // a full bar and avoids a division by zero. At 45 of 90 frames 30 * 45 / 90 = 15 marks
            // are drawn; the min keeps the bar within its width when more frames come than were
            // announced.
            const uint32_t total = m_nFramesInFile ? m_nFramesInFile : m_nFrames;
            const int filled = int(uint64_t(kProgressWidth) * std::min(m_nFrames, total) / total);
            std::fprintf(stderr, "\r[%s%s] %u/%u frames", std::string(size_t(filled), '#').c_str(),
                         std::string(size_t(kProgressWidth - filled), ' ').c_str(), m_nFrames,
                         total);
            std::fflush(stderr);
        }
    }

    void EndProgress() const
    {
        if (m_bProgress && m_nFrames > 0) std::fprintf(stderr, "\n");
    }
    // Removes the JPEG files of this run.
    void RemoveWritten()
    {
        for (const std::string& f : m_Written) {
            std::error_code ec;
            std::filesystem::remove(f, ec);
        }
        m_Written.clear();
    }

    [[nodiscard]] const std::vector<uint8_t>& Stream() const { return m_Stream; }
    [[nodiscard]] uint32_t Frames() const { return m_nFrames; }
    [[nodiscard]] bool Failed() const { return m_bFailed; }
    [[nodiscard]] int WriteError() const { return m_nWriteError; }
    [[nodiscard]] size_t FilesWritten() const { return m_Written.size(); }

private:
    void WriteJpeg()
    {
        uint8_t* bits = nullptr;
        plat::BITMAP bm{};
        {
            plat::MutexLock lock(m_pContext->m_hRpbMutex);
            bits = DisplayImageBits(m_Presentation.DisplayImage());
            (void)plat::GetObject(m_Presentation.DisplayImage(), &bm);
            if (bits == nullptr) return;
            const size_t room = size_t(bm.bmWidth) * size_t(bm.bmHeight) * 4 + 65536;
            if (m_Jpeg.size() < room) m_Jpeg.resize(room);
            size_t n = 0;
            if (!m_Encoder.EncodeJpeg(bits, m_Jpeg.data(), m_Jpeg.size(), bm.bmWidth, bm.bmHeight,
                                      n)) {
                m_bFailed = true;
                return;
            }
            m_Jpeg.resize(n);
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05u.jpg", m_nFrames);
        const std::string path = (std::filesystem::path(m_szDir) / name).string();
        errno = 0;
        if (!WriteSnapshotFile(path, m_Jpeg.data(), m_Jpeg.size())) {
            if (!m_bFailed) m_nWriteError = errno;
            m_bFailed = true;
            return;
        }
        m_Written.push_back(path);
    }

    bool m_bJpeg;
    std::string m_szDir;
    bool m_bProgress = false;
    PlaybackContext* m_pContext = nullptr;
    std::unique_ptr<uint8_t[]> m_pWorkspace;
    PlaybackPresentation m_Presentation;
    FrameUnwrapper m_Unwrapper;
    JpegEncoder m_Encoder{100};
    std::vector<uint8_t> m_Jpeg;
    std::vector<uint8_t> m_Stream;
    std::vector<std::string> m_Written;
    int m_nHeight = 0;
    uint32_t m_nFrames = 0;
    uint32_t m_nFramesInFile = 0;
    bool m_bHavePicture = false;
    bool m_bFailed = false;
    int m_nWriteError = 0;  // errno of the first file that could not be written
};

}  // namespace

int RunExportCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Saves one recording of a camera of a recording server: its frames without the servers'\n"
        "framing as one MPEG-4 Part 2 elementary stream (--out FILE.m4v), or one JPEG file per\n"
        "frame, quality 100, of the picture as the viewer shows it (--jpeg DIR). A connection\n"
        "lost midway leaves no file.\n" +
            PlaybackToolHelp(),
        "orvela export"};
    PlaybackToolOptions o;
    AddPlaybackOptions(app, o);
    std::string recording;
    std::string out;
    std::string jpegDir;
    app.add_option("--recording", recording, "The recording's start: \"YYYY-MM-DD HH:MM:SS\"")
        ->required();
    auto* outOption = app.add_option("--out", out, "The stream file to write");
    auto* jpegOption =
        app.add_option("--jpeg", jpegDir, "Folder for the JPEG files (made when missing)");
    outOption->excludes(jpegOption);
    std::u16string password;
    if (const int rc =
            ParseToolArguments(app, argc, argv, o.m_szPasswordEnv, o.m_szPasswordFile, password);
        rc >= 0)
        return rc;
    uint16_t when[6] = {};
    if (!ParseRecording(recording, when)) {
        PrintError("--recording takes \"YYYY-MM-DD HH:MM:SS\", not \"" + recording + "\"");
        return kExitUsage;
    }
    if (out.empty() == jpegDir.empty()) {
        PrintError(std::string("name one of --out FILE or --jpeg DIR"));
        return kExitUsage;
    }
    const bool jpeg = !jpegDir.empty();
    // Past a file-size limit a write fails (EFBIG) instead of the signal ending the program,
    // so the temporary file is removed.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // Told before anything is downloaded.
    std::string reason;
    if (jpeg) {
        std::error_code ec;
        std::filesystem::create_directories(jpegDir, ec);
        if (ec) {
            PrintError("cannot make the folder " + jpegDir + ": " + ec.message());
            return kExitWrite;
        }
        if (!CanWriteInto(jpegDir, reason)) {
            PrintError("cannot write the JPEG files: " + reason);
            return kExitWrite;
        }
    } else if (!CanWriteFile(out, reason)) {
        PrintError("cannot write " + out + ": " + reason);
        return kExitWrite;
    }

    auto sink = std::make_unique<ExportSink>(jpeg, jpegDir);
    PlaybackToolSession session(*sink);
    sink->Attach(session.Context());
    int rc = session.Open(o, password);
    std::fill(password.begin(), password.end(), u'\0');
    if (rc != kExitOk) return rc;
    const int stopsBefore = sink->PlayStoppedCount();
    switch (session.Context().Play(when[0], when[1], when[2], when[3], when[4], when[5])) {
    case PlayOutcome::Playing: break;
    case PlayOutcome::NothingSelected:
    case PlayOutcome::NoFileName:
        if ((rc = session.Check()) != kExitOk) return rc;
        PrintError("camera " + std::to_string(o.m_nCamera) + " has no recording at " + recording);
        return kExitNoRecording;
    case PlayOutcome::NotOpened:
        if ((rc = session.Check()) != kExitOk) return rc;
        PrintError("the recording at " + recording + " could not be opened");
        return kExitNoRecording;
    }
    // Each frame is bounded on the worker; this wait only guards against a worker that stands.
    const bool ended =
        sink->WaitForPlayStopped(stopsBefore, 2 * session.TimeoutMs() + 1000,
                                 [&] { return session.Context().FrameCounter(); });
    sink->EndProgress();
    if (!ended) {
        const bool workerEnded = !sink->Ended().empty();
        rc = workerEnded ? session.Check() : session.TimedOut();
        sink->RemoveWritten();
        return rc == kExitOk ? kExitStream : rc;
    }
    session.Context().Teardown();
    if (sink->Failed() || sink->Frames() == 0) {
        sink->RemoveWritten();
        PrintError(sink->Frames() == 0
                       ? std::string("the recording has no frames")
                       : "a file could not be written into " + jpegDir + Reason(sink->WriteError()));
        return kExitWrite;
    }
    if (jpeg) {
        std::printf("%zu JPEG files in %s\n", sink->FilesWritten(), jpegDir.c_str());
    } else {
        errno = 0;
        if (!WriteSnapshotFile(out, sink->Stream().data(), sink->Stream().size())) {
            PrintError("cannot write " + out + Reason(errno));
            return kExitWrite;
        }
        std::printf("%u frames, %zu bytes in %s\n", sink->Frames(), sink->Stream().size(),
                    out.c_str());
    }
    return kExitOk;
}

}  // namespace orvela::cli
