// orvela recordings and orvela export, run as the program itself against the recording
// simulator.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "platform/gfx/Gfx.h"
#include "playback/PlaybackPresentation.h"
#include "sim/media/FrameWrapper.h"
#include "sim/media/ReferenceDecoder.h"
#include "sim/playback/PlaybackSim.h"
#include "tests/cli/CliRun.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/SideBySide.h"

namespace orvela::test {
namespace {

// The tools' connection options for a server on this port.
std::string Connect(int port)
{
    // The trailing space lets a caller append its own options directly. The password itself stays
    // off the command line: the tool is told the variable's name, PBPW, and the runs set it in the
    // environment.
    return "--host 127.0.0.1 --port " + std::to_string(port) + " --user admin --password-env PBPW ";
}

// Each test gets a fresh simulator and folder, so event counts, faults and written files do not
// carry over from one test to the next.
class PlaybackTools : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use m_szConnect
    // without checking the port again.
    void SetUp() override
    {
        m_Sim = std::make_unique<sim::PlaybackSim>(sim::RpbDemoConfig("pb-secret"));
        const int port = m_Sim->Start();
        ASSERT_GT(port, 0);
        m_szConnect = Connect(port);
    }
    // Runs the tool with the right password. A test that needs a wrong one, a file-size limit or
    // another working folder calls RunOrvela itself.
    Result Run(const std::string& args) { return RunOrvela(m_Dir, "PBPW=pb-secret", args); }

    TempDir m_Dir;
    std::unique_ptr<sim::PlaybackSim> m_Sim;
    std::string m_szConnect;
};

// The simulator's catalogue of a camera, oldest first, from a day and time on.
std::vector<std::string> Catalogue(int camera, uint32_t fromDay = 0, uint32_t fromTime = 0)
{
    // The password is irrelevant here, since the configuration is read for its days and no server
    // is started from it. Cameras count from 1, so camera 1 is entry 0, and a camera of 0 would
    // index outside the list.
    const sim::RpbSimConfig c = sim::RpbDemoConfig("x");
    std::vector<std::string> lines;
    for (const sim::RpbSimDay& d : c.m_Cameras[size_t(camera - 1)].m_Days) {
        if (d.m_nDay == 0) break;  // a 0 after the first day ends the list
        for (const sim::RpbSimRecording& r : d.m_Recordings) {
            // The remainder keeps the last six digits, the time as hhmmss. 123015 then splits into
            // 123015 / 10000 = 12, 1230 % 100 = 30 and 123015 % 100 = 15, printed as 12:30:15.
            const uint32_t t = r.m_nStart % 1000000;
            // The time counts on the first day alone. From 20070116 at 110000, a recording at
            // 10:30:15 on the 16th is dropped, while one at 10:30:15 on the 17th stays. A
            // recording that starts exactly at the limit stays too.
            if (d.m_nDay < fromDay || (d.m_nDay == fromDay && t < fromTime)) continue;
            char line[32];
            std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u", d.m_nDay / 10000,
                          d.m_nDay / 100 % 100, d.m_nDay % 100, t / 10000, t / 100 % 100, t % 100);
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(PlaybackTools, RecordingsListTheCatalogue)
{
    // An empty from leaves the --from option out. Otherwise it is a day of eight digits, or a day
    // and time of fourteen.
    struct Case {
        int camera;
        std::string from;
        std::vector<std::string> want;
    };
    // The expected lists come from the configuration the servers are built from, so a change to
    // the demo catalogue moves both sides together. A time before ten o'clock must be passed to
    // Catalogue without its leading zero, which would make the literal octal.
    const Case cases[] = {
        {1, "", Catalogue(1)},
        {1, "20070116", Catalogue(1, 20070116)},
        {1, "20070116110000", Catalogue(1, 20070116, 110000)},
        {2, "", Catalogue(2)},
        {3, "", {}},
        {1, "20260101", {}},  // every day before the start
    };
    // Pins the helper itself: if Catalogue wrongly returned nothing, an equally empty listing from
    // the tool would otherwise pass.
    ASSERT_EQ(Catalogue(1).size(), 15u);
    // Side by side, each against its own server and in its own folder.
    SideBySide(cases, [](const Case& c) {
        SCOPED_TRACE(std::to_string(c.camera) + " from " + c.from);
        sim::PlaybackSim server(sim::RpbDemoConfig("pb-secret"));
        const int port = server.Start();
        ASSERT_GT(port, 0);
        TempDir dir;
        const Result r = RunOrvela(dir, "PBPW=pb-secret",
                                   "recordings " + Connect(port) + "--camera " +
                                       std::to_string(c.camera) +
                                       (c.from.empty() ? "" : " --from " + c.from));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Compares whole lines in order, so a missing, extra or misplaced recording fails. For a
        // camera without recordings the tool must succeed and print nothing.
        EXPECT_EQ(Lines(r.out), c.want);
    });
}

TEST_F(PlaybackTools, FailuresExitWithTheWorkersMessage)
{
    Result r = RunOrvela(m_Dir, "PBPW=wrong", "recordings " + m_szConnect + "--camera 1");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Login Failed"), std::string::npos) << r.err;
    // The wrong password has to be tried first, while the server still answers. After the stop,
    // m_szConnect still names the old port, where nothing listens any more, so the next run is
    // refused.
    m_Sim->Stop();
    r = Run("recordings " + m_szConnect + "--camera 1");
    EXPECT_NE(r.exitCode, 0);
    // The tools spell it as the live tools do, with where and why.
    EXPECT_NE(r.err.find("Connect Failed: 127.0.0.1 port "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": connection refused"), std::string::npos) << r.err;
    r = Run("recordings --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--password-env"), std::string::npos);
    r = Run("export --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--jpeg"), std::string::npos);
    r = Run("recordings " + m_szConnect + "--camera 1 --from 2007011");
    EXPECT_NE(r.exitCode, 0);
}

std::vector<std::vector<uint8_t>> ServerFrames(int width, int height, int count)
{
    // The frames depend on the size and count passed in, so a test must give those of the
    // recording it exports, or the comparison is against other pictures.
    return sim::RpbSimRawFrames(1, width, height, count);
}

TEST_F(PlaybackTools, ExportWritesTheBareStream)
{
    const std::string out = m_Dir.Path() + "/rec.m4v";
    // 2007-01-17 12:30:15 is 720 x 288, 50 frames.
    const Result r = Run("export " + m_szConnect +
                         "--camera 1 --recording \"2007-01-17 12:30:15\" --out " + out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress bar off a terminal";
    const std::vector<std::vector<uint8_t>> frames = ServerFrames(720, 288, 50);
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    // Frame by frame, the stream's decode is the bare decode of the server's frames.
    testmedia::ReferenceDecoder mine;
    testmedia::ReferenceDecoder theirs;
    size_t at = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        // The bare stream is cut at the lengths of the server's frames. This must be a fatal
        // check: with a stream that is too short, the decoder would be handed bytes beyond the end
        // of the buffer.
        ASSERT_LE(at + frames[i].size(), stream.size());
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(mine.Decode(stream.data() + at, frames[i].size(), 720, 288,
                                testmedia::ReferenceDecoder::Output::Bgr, false, a));
        ASSERT_TRUE(theirs.Decode(frames[i].data(), frames[i].size(), 720, 288,
                                  testmedia::ReferenceDecoder::Output::Bgr, false, b));
        EXPECT_EQ(a, b);
        at += frames[i].size();
    }
    // Catches bytes left over after the last frame, which the loop would not notice.
    EXPECT_EQ(at, stream.size());
    // An independent count of the frames, made where ffprobe is installed; elsewhere this part is
    // skipped without failing the test.
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        // Errors go to the same file as the count, so a complaint about the stream also breaks the
        // exact match with 50 and its newline.
        const std::string cmd =
            "ffprobe -v error -f m4v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "
            "'" +
            out + "' > '" + m_Dir.Path() + "/probe' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(ReadText(m_Dir.Path() + "/probe"), "50\n");
    }
}

// What the playback window shows after frames 0 ... last, in the servers' framing.
std::vector<uint8_t> ViewerPicture(const std::vector<std::vector<uint8_t>>& frames, int last,
                                   int width, int height)
{
    // Declared before the presentation that is given its address, so it is destroyed after it.
    std::vector<uint8_t> workspace(kDecoderWorkspaceSize);
    PlaybackPresentation p({}, workspace.data());
    // An empty result stands for failure. The caller compares the size with the JPEG's dimensions,
    // so it cannot pass for a picture.
    if (!p.SetUp(PlaybackPresentation::SetUpWidth(width), height)) return {};
    testmedia::Wrap wrap;
    wrap.prefix = testmedia::Prefix::Fifteen;
    // Decoding starts at frame 0 each time, because a later picture may build on the earlier ones.
    // The result of each decode is ignored, as the final picture is what gets compared.
    for (int k = 0; k <= last; ++k) {
        std::vector<uint8_t> framed = testmedia::WrapFrame(frames[size_t(k)], wrap);
        (void)p.DecodeFrame(framed.data(), uint32_t(framed.size()));
    }
    plat::BITMAP bm{};
    (void)plat::GetObject(p.DisplayImage(), &bm);
    const uint8_t* bits = DisplayImageBits(p.DisplayImage());
    // Copies whole rows, including any padding in bmWidthBytes, because the bitmap belongs to the
    // presentation, which ends with this function.
    return bits ? std::vector<uint8_t>(bits, bits + size_t(bm.bmWidthBytes) * size_t(bm.bmHeight))
                : std::vector<uint8_t>{};
}

// The JPEG files hold the pictures the viewer shows: rows doubled for 720 x 288, 360 cut to 352.
TEST_F(PlaybackTools, ExportJpegShowsTheViewersPicture)
{
    struct Case {
        const char* recording;
        int width, height, shownWidth, shownHeight;
    };
    const Case cases[] = {
        {"2007-01-17 12:30:15", 720, 288, 720, 576},
        {"2007-01-17 10:30:15", 360, 288, 352, 288},
    };
    // Side by side, each against its own server and in its own folder.
    SideBySide(cases, [](const Case& c) {
        SCOPED_TRACE(c.recording);
        sim::PlaybackSim server(sim::RpbDemoConfig("pb-secret"));
        const int port = server.Start();
        ASSERT_GT(port, 0);
        TempDir folder;
        // The test does not create this folder; the tool has to, or listing it below throws.
        const std::string dir = folder.Path() + "/jpeg-" + std::to_string(c.width);
        const Result r = RunOrvela(folder, "PBPW=pb-secret",
                                   "export " + Connect(port) + "--camera 1 --recording \"" +
                                       c.recording + "\" --jpeg " + dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::vector<uint8_t>> frames = ServerFrames(c.width, c.height, 50);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            files += e.path().extension() == ".jpg";
        EXPECT_EQ(files, 50u);
        for (int i : {0, 7, 49}) {
            char name[32];
            // File numbers start at 1 while frames count from 0: frame 0 is in frame-00001.jpg and
            // frame 49 in frame-00050.jpg.
            std::snprintf(name, sizeof name, "/frame-%05d.jpg", i + 1);
            std::ifstream in(dir + name, std::ios::binary);
            const std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
            const DecodedJpeg d = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
            ASSERT_EQ(d.width, c.shownWidth);
            ASSERT_EQ(d.height, c.shownHeight);
            // The viewer's own picture after the frames up to this one.
            const std::vector<uint8_t> shown = ViewerPicture(frames, i, c.width, c.height);
            // This holds because the rows need no padding to a multiple of four bytes: 720 * 3 =
            // 2160 and 352 * 3 = 1056. A width whose rows are padded would need the stride in the
            // index below.
            ASSERT_EQ(shown.size(), size_t(d.width) * size_t(d.height) * 3);
            double diff = 0;
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        // Bottom-up BGR against top-down RGB.
                        const int want =
                            shown[(size_t(d.height - 1 - y) * size_t(d.width) + size_t(x)) * 3 +
                                  size_t(2 - ch)];
                        diff += std::abs(
                            int(d.rgb[(size_t(y) * size_t(d.width) + size_t(x)) * 3 + size_t(ch)]) -
                            want);
                    }
            // JPEG is lossy, so the pictures cannot be expected to match exactly. The limit is a
            // mean difference of less than 2 levels of 255 over all samples of the picture.
            EXPECT_LT(diff / (double(d.width) * d.height * 3), 2.0) << "frame " << i;
        }
    });
}

TEST_F(PlaybackTools, ExportDropLeavesNoFile)
{
    sim::RpbSimFaults f;
    // The recording has 50 frames, so the connection drops after part of it has arrived and the
    // tool already has data to discard.
    f.m_nDropAfterFrames = 23;
    m_Sim->SetFaults(f);
    const std::string out = m_Dir.Path() + "/rec.m4v";
    Result r = Run("export " + m_szConnect +
                   "--camera 1 --recording \"2007-01-17 12:30:15\" --out " + out);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Disconnect"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::string dir = m_Dir.Path() + "/jpeg";
    r = Run("export " + m_szConnect + "--camera 1 --recording \"2007-01-17 12:30:15\" --jpeg " +
            dir);
    EXPECT_NE(r.exitCode, 0);
    // is_empty throws for a path that does not exist, so the folder must still be there, without
    // the pictures received before the drop.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // A recording the server does not have.
    m_Sim->SetFaults({});
    // With the faults cleared, the failure must come from the request itself: this time is one
    // second after the start of an existing recording.
    r = Run("export " + m_szConnect + "--camera 1 --recording \"2007-01-17 12:30:16\" --out " +
            out);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Every entry of a folder but the run's own files.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "stdout" && name != "stderr" && name != "home") names.push_back(name);
    }
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Past a file-size limit the write fails with its reason and leaves neither the file nor its
// temporary one; a bare file name is written in the current folder.
TEST_F(PlaybackTools, ExportPastAFileSizeLimitLeavesNothing)
{
    const std::string recording = "--camera 1 --recording \"2007-01-17 12:30:15\" ";
    constexpr rlim_t kLimit = 16384;
    Result r = RunOrvela(m_Dir, "PBPW=pb-secret",
                         "export " + m_szConnect + recording + "--out '" + m_Dir.Path() + "/rec.m4v'",
                         kLimit);
    // A write past a Unix file-size limit raises SIGXFSZ, which by default kills the process. An
    // exit code of 7 with a message therefore also shows that the tool survives the signal.
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_NE(r.err.find("cannot write " + m_Dir.Path() + "/rec.m4v: File too large"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Entries(m_Dir.Path()), std::vector<std::string>{});
    const std::string dir = m_Dir.Path() + "/jpeg";
    r = RunOrvela(m_Dir, "PBPW=pb-secret", "export " + m_szConnect + recording + "--jpeg " + dir,
                  kLimit);
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    // The files are gone but the folder remains, which is why jpeg appears in the listing after
    // the next run.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});

    // A bare name, from the folder it is to be written in.
    r = RunOrvela(m_Dir, "PBPW=pb-secret", "export " + m_szConnect + recording + "--out rec.m4v",
                  RLIM_INFINITY, m_Dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Entries(m_Dir.Path()), (std::vector<std::string>{"jpeg", "rec.m4v"}));
    // Confirms that the complete stream is larger than the limit, so the first run really was cut
    // short by it.
    EXPECT_GT(std::filesystem::file_size(m_Dir.Path() + "/rec.m4v"), 16384u);
}

// A target that cannot be written fails before anything is asked of the server.
TEST_F(PlaybackTools, ExportToAnUnwritableTargetFailsBeforeTheDownload)
{
    // A folder its owner may not write into; root may write anywhere but into /sys.
    const std::string locked = m_Dir.Path() + "/locked";
    ASSERT_TRUE(std::filesystem::create_directory(locked));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    const std::string denied = geteuid() == 0 ? "/sys" : locked;
    const std::string file = m_Dir.Path() + "/file";
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // tool runs. Being a regular file, it cannot hold the folder sub.
    std::ofstream(file) << "x";
    struct Case {
        std::string target;
        std::string message;
    } const cases[] = {
        {"--out " + m_Dir.Path() + "/missing/rec.m4v",
         "cannot write " + m_Dir.Path() + "/missing/rec.m4v: the folder " + m_Dir.Path() +
             "/missing does not exist"},
        {"--out " + denied + "/rec.m4v",
         "cannot write " + denied + "/rec.m4v: " + denied + ": Permission denied"},
        {"--out " + m_Dir.Path(), "cannot write " + m_Dir.Path() + ": " + m_Dir.Path() + " is a folder"},
        {"--jpeg " + denied, "cannot write the JPEG files: " + denied + ": Permission denied"},
        {"--jpeg " + file + "/sub", "cannot make the folder " + file + "/sub"},
    };
    // The checks in this loop are not fatal, so a failing target neither hides the later ones nor
    // skips restoring the folder's permissions at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Result r = Run("export " + m_szConnect +
                             "--camera 1 --recording \"2007-01-17 12:30:15\" " + c.target);
        EXPECT_EQ(r.exitCode, 7) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The count covers all the runs above, since this server was started for this test alone and
    // has had no other client.
    EXPECT_EQ(m_Sim->Events().m_nConnections, 0) << "nothing was downloaded";
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace orvela::test
