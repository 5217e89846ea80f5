// The command-line faces run as the program itself against the simulator.
#include <gtest/gtest.h>

#include <future>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/SettingsFile.h"
#include "cli/DemoCommand.h"
#include "cli/PtzCommand.h"
#include "cli/SnapshotCommand.h"
#include "core/LivePtz.h"
#include "core/LiveSession.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Text.h"
#include "protocol/videoserver/VsConnect.h"
#include "protocol/videoserver/VsTransport.h"
#include "protocol/videoserver/VsWire.h"
#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/cli/CliRun.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/PtzProgramFolder.h"
#include "tests/support/SequenceCheck.h"

namespace orvela::test {
namespace {

// Runs the built program as a child process and judges it from outside, by exit code, stdout,
// stderr, saved pictures and what a simulator recorded. In the usual pattern a test configures a
// Video Server or DVR simulator in its own process, passes the port returned by Start to
// RunOrvela, and then inspects the Result. Two tests also call the program's code directly, to get
// the PTZ bytes for comparison and to read saved settings. These names are shared by the simulator
// configurations and the picture checks: the index in this list is the camera number minus 1, so
// camera 2 must show "SOUTH".
const std::vector<std::string> kNames = {"NORTH", "SOUTH", "EAST", "WEST"};

// Clears the default camera list before filling it, so camera numbers 1 to 4 follow kNames
// whatever the default configuration contains. The single account replaces the default users,
// which is why the tests using this log in as admin.
sim::VsSimConfig FourCameras()
{
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    cfg.m_Cameras.clear();
    for (const std::string& name : kNames) cfg.m_Cameras.emplace_back(name);
    return cfg;
}

// Runs the tool once per way of passing the password and decodes each saved file, so the camera
// choice is proved by the label in the picture and not just by a successful exit.
TEST(SnapshotCommand, SavesTheChosenCamerasPicture)
{
    TempDir dir;
    sim::VideoServerSim server(FourCameras());
    // Declared after the server it refers to, so it is destroyed first, while the server still
    // exists.
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the permissions change and before the program reads it. The newline ends the password line
    // and is not part of the password.
    std::ofstream(dir.Path() + "/pw") << "secret\n";
    // Replaces the whole permission set, since that is the default mode of the call. The program
    // refuses a password file that group or others can read, so bits left over from the umask
    // would fail the second case.
    std::filesystem::permissions(dir.Path() + "/pw", std::filesystem::perms::owner_read);

    struct Case {
        std::string password;  // how the password is passed
        int camera;
        int count;
    } const cases[] = {
        {"--password-env LIVE_PW", 2, 2},
        {"--password-file '" + dir.Path() + "/pw'", 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // The camera number makes a folder per case, shots2 and shots4, so the parent folder check
        // below cannot be met by files of the other run.
        const std::string out = dir.Path() + "/shots" + std::to_string(c.camera);
        const std::string& password = c.password;
        const Result r =
            RunOrvela(dir, "LIVE_PW=secret",
                      "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                          " --user admin " + password + " --camera " + std::to_string(c.camera) +
                          " --count " + std::to_string(c.count) + " --out '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The tool prints one saved path per line on stdout, so the number of lines must equal
        // --count: two for the first case, one for the second.
        const std::vector<std::string> paths = Lines(r.out);
        ASSERT_EQ(paths.size(), static_cast<size_t>(c.count)) << r.out;
        for (const std::string& path : paths) {
            EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(out));
            std::ifstream file(path, std::ios::binary);
            const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
            // Fatal, so an empty or cut-off file stops the test here with its path instead of
            // reaching the JPEG decoder.
            ASSERT_GT(jpeg.size(), 623u) << path;
            const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
            ASSERT_EQ(decoded.width, 176);
            ASSERT_EQ(decoded.height, 144);
            // NearestLabel gives an index into kNames, counted from 0, while --camera counts from
            // 1. Camera 4 must therefore give index 3, "WEST".
            EXPECT_EQ(NearestLabel(RgbPicture{decoded.width, decoded.height, decoded.rgb}, kNames),
                      c.camera - 1);
        }
    }
}

// Each row starts its own simulator, provokes one failure and checks the exit code together with
// the text on stderr. Codes 3, 4 and 5 keep apart a failed connection, a refused login and a full
// server, so scripts can tell them from each other.
TEST(SnapshotCommand, FailuresGiveTheirMessageAndExitCode)
{
    TempDir dir;
    sim::VsFaults refusalSync;
    // Set to 1 so that the one run this case makes is already turned away.
    refusalSync.m_nTooManyUsersFrom = 1;
    sim::VsFaults silent;
    silent.m_Pacing = sim::VsPacing::SilentAfterIdentify;
    // The host comes last and has a default, so a row that connects to the loopback address can
    // leave it out; the unknown host row is the one that sets it.
    struct Case {
        const char* name;
        sim::VsFaults faults;
        bool closedPort;
        const char* password;
        int exitCode;
        const char* message;
        const char* host = "127.0.0.1";
    } const cases[] = {
        // The live view's message, then where and why.
        {"wrong password", {}, false, "wrong", 4,
         "Name Or Password Error, Re-Connect Again: 127.0.0.1 port "},
        {"closed port", {}, true, "secret", 3, ": connection refused"},
        {"too many users", refusalSync, false, "secret", 5, "Too Many Users: 127.0.0.1 port "},
        {"silent server", silent, false, "secret", 3, ": no answer, timed out after 1.5 s"},
        // The reserved .invalid domain never resolves.
        {"unknown host", {}, false, "secret", 3, "Connect Failed: no-such-server.invalid port ",
         "no-such-server.invalid"},
    };
    // The connect bound of the program, short for the silent server.
    constexpr int kBoundMs = 1500;
    // A new server per row keeps the faults and connection counts of one case out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VsSimConfig cfg = FourCameras();
        cfg.m_Faults = c.faults;
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        // Starting and then stopping gives a port number that was just in use and now has no
        // listener, so the connection is refused at once instead of timing out.
        if (c.closedPort) server.Stop();
        const auto start = std::chrono::steady_clock::now();
        // The timeout travels in the child's environment. Its 1500 ms is also what the silent
        // server row expects to read back as "1.5 s", so the constant and that message must change
        // together.
        const Result r =
            RunOrvela(dir,
                      std::string("LIVE_PW=") + c.password +
                          " ORVELA_CONNECT_TIMEOUT_MS=" + std::to_string(kBoundMs),
                      "snapshot --host " + std::string(c.host) + " --port " + std::to_string(port) +
                          " --user admin --password-env LIVE_PW --out '" + dir.Path() + "/none'");
        // The 5000 ms on top of the bound leave room for starting and ending the process: a run
        // must be over within 6.5 s, even against the server that stops answering.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(kBoundMs + 5000));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.exitCode == cli::kExitConnect) {
            EXPECT_NE(r.err.find("Connect Failed: " + std::string(c.host) + " port " +
                                 std::to_string(port) + ": "),
                      std::string::npos)
                << r.err;
        }
        // Stdout is reserved for the paths of saved pictures, so a failed run must leave it empty
        // and keep its message on stderr.
        EXPECT_EQ(r.out, "");
    }
}

// Against a DVR: entry N counted over the channel gaps (the third entry of channels 0, 2, 5
// is channel 5), and the login failures with their messages and exit codes. Channel 5
// records: the screen shows the red mark in the picture's top-left corner, but a saved
// picture is the camera's, without it.
TEST(SnapshotCommand, DvrEntryOverChannelGapsAndLoginFailures)
{
    TempDir dir;
    sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
    // The index is the channel number and not the camera entry, so this marks the camera that is
    // reached below with --camera 3.
    cfg.m_Status[5] = 3;
    sim::DvrSim dvr(cfg);
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    // Holds no --camera, so the calls below can append their own choice, and the last one runs
    // with the default.
    const std::string args = "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                             " --user admin --password-env LIVE_PW --out '" + dir.Path() + "/dvr'";
    {
        const Result r = RunOrvela(dir, "LIVE_PW=secret", args + " --camera 3");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> paths = Lines(r.out);
        ASSERT_EQ(paths.size(), 1u) << r.out;
        std::ifstream file(paths[0], std::ios::binary);
        const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
        const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.width, 176);
        ASSERT_EQ(decoded.height, 144);
        // Index 2 is "CH5 YARD Q75". Reading N as a channel number, or counting the missing
        // channels as entries, would not lead to this label.
        EXPECT_EQ(NearestLabel(RgbPicture{decoded.width, decoded.height, decoded.rgb},
                               {"CH0 LOBBY Q75", "CH2 GATE Q75", "CH5 YARD Q75"}, false),
                  2);
        // Counts clearly red pixels in a block of 40 by 16, 640 in all, where the mark would be.
        // Fewer than 10 are tolerated, so a few stray pixels from JPEG compression do not fail the
        // test.
        int red = 0;
        for (int y = 1; y <= 16; ++y)
            for (int x = 0; x < 40; ++x) {
                // Three bytes per pixel in rows of 176 pixels, the width asserted above. For x = 2
                // and y = 1 the offset is (176 + 2) * 3 = 534.
                const std::uint8_t* p = &decoded.rgb[(size_t(y) * 176 + size_t(x)) * 3];
                red += p[0] > 180 && p[1] < 90 && p[2] < 90;
            }
        EXPECT_LT(red, 10) << "the recording mark is in the snapshot";
    }
    // The two rows fail at different stages. The wrong password ends at the login, while camera 4
    // can be rejected only once the login has succeeded, because the count in its message comes
    // from the server. It still counts as a usage error.
    struct Case {
        const char* password;
        const char* extra;
        int exitCode;
        const char* message;
    } const cases[] = {
        {"wrong", " --camera 1", cli::kExitLogin, "Name Or Password Error, Re-Connect Again"},
        {"secret", " --camera 4", cli::kExitUsage,
         "camera 4 is not available (the server lists 3)"},
    };
    for (const Case& c : cases) {
        const Result r = RunOrvela(dir, std::string("LIVE_PW=") + c.password, args + c.extra);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // From here the port has no listener, so the same arguments with the right password must end
    // as a connection failure.
    dvr.Stop();
    const Result refused = RunOrvela(dir, "LIVE_PW=secret", args);
    EXPECT_EQ(refused.exitCode, cli::kExitConnect) << refused.err;
    EXPECT_NE(refused.err.find("Connect Failed"), std::string::npos) << refused.err;
}

// A password that cannot be taken as given is a usage error with its reason, before any
// connection is tried.
TEST(SnapshotCommand, PasswordInputIsBoundedAndMustBePrivate)
{
    TempDir dir;
    sim::VideoServerSim server(FourCameras());
    const int port = server.Start();
    ASSERT_GT(port, 0);
    namespace fs = std::filesystem;
    // Writes a file that only its owner can read or write, and returns its path in single quotes,
    // ready for the command line. The cases that need a wider permission add it afterwards, so
    // that one bit is the sole reason for the refusal.
    const auto privateFile = [&](const std::string& name, const std::string& content) {
        const std::string path = dir.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return "'" + path + "'";
    };
    const std::string readable = privateFile("readable", "secret\n");
    // The add option matters: without it the call would replace the owner's bits too, and the file
    // could fail as unreadable instead of as readable by others.
    fs::permissions(dir.Path() + "/readable", fs::perms::group_read, fs::perm_options::add);
    const std::string othersRead = privateFile("others", "secret\n");
    fs::permissions(dir.Path() + "/others", fs::perms::others_read, fs::perm_options::add);
    // 5000 characters without a line end go past the 4096 bytes in which the program looks for
    // one. The file is private, so its length is the reason for the refusal.
    const std::string huge = privateFile("huge", std::string(5000, 'x'));
    const std::string fifo = dir.Path() + "/fifo";
    // Created with mode 0600, so the permission rule cannot hide the check for a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string option;
        const char* message;
    } const cases[] = {
        {"--password secret", "password"},  // never on the command line
        {"--password-env ORVELA_UNSET_PASSWORD", "ORVELA_UNSET_PASSWORD is not set"},
        {"--password-file " + readable, "can be read by other users"},
        {"--password-file " + othersRead, "can be read by other users"},
        {"--password-file " + huge, "no line end in its first 4096 bytes"},
        {"--password-file /dev/zero", "not a regular file"},       // would never end
        {"--password-file '" + fifo + "'", "not a regular file"},  // would wait for a writer
        {"--password-file '" + dir.Path() + "'", "not a regular file"},
        {"--password-file '" + dir.Path() + "/missing'", "cannot read the password file"},
    };
    // The message is part of the check because these refusals share exit code 1; without it, a row
    // could pass for the wrong reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const Result r =
            RunOrvela(dir, "",
                      "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                          " --user admin " + c.option + " --out '" + dir.Path() + "/none'");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The server was listening during the whole loop, so a count of 0 shows that the refusals came
    // before a connection was opened.
    EXPECT_EQ(server.Count(sim::VsEvent::Connection), 0);

    // The bound is on the first line: a long file whose first line ends in time is fine, and
    // an empty variable is an empty password.
    const std::string longTail = privateFile("tail", "secret\r\n" + std::string(10000, 'x'));
    const struct {
        std::string option;
        int exitCode;
    } accepted[] = {
        {"--password-file " + longTail, 0},
        {"--password-env EMPTY_PW", 4},  // logs in with the empty password, which is wrong
    };
    // Here the password input is accepted and the server decides. EMPTY_PW is set but empty, so it
    // must reach the login and fail there with code 4, not stop with code 1 as the unset variable
    // did above.
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.option);
        const Result r =
            RunOrvela(dir, "EMPTY_PW=",
                      "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                          " --user admin " + c.option + " --out '" + dir.Path() + "/shots'");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    }
}

// Runs without a server or a password: help must succeed before required arguments are looked at,
// and its text goes to stdout, not stderr.
TEST(SnapshotCommand, HelpSaysHowToPassThePassword)
{
    TempDir dir;
    // The help says how to pass it instead.
    const Result help = RunOrvela(dir, "", "snapshot --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("never taken from the command line"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--password-env"), std::string::npos);
    EXPECT_NE(help.out.find("--password-file"), std::string::npos);
}

// `orvela sim` as its own process: it says where it listens, serves the snapshot tool (as
// "Guest", the fifth camera being the fourth entry of its gapped mask), runs the DVR beside
// the Video Server, and ends on Ctrl-C.
TEST(SimCommand, ServesUntilCtrlC)
{
    TempDir dir;
    const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/orvela";
    const std::string log = dir.Path() + "/sim.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stdout, descriptor 1, to a file that the test can read again and again
    // while the child is still writing it.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The ports are given as 0, so the real numbers are not known here and are read back from the
    // log. The array must end with a null pointer, as posix_spawn requires.
    const char* const argv[] = {program.c_str(), "sim", "--vs", "0", "--dvr", "0", nullptr};
    pid_t pid = -1;
    // Returns the error number itself, or 0, and does not report through errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    // Released before the assertion, so a failed spawn does not leak it.
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    const std::string marker = "listening on 127.0.0.1:";
    int port = 0;
    // Polls for up to 200 * 50 ms = 10 s. Leaving with port still 0 means that the line never
    // appeared in time.
    for (int i = 0; i < 200 && port == 0; ++i) {
        const std::string out = ReadText(log);
        if (const size_t at = out.find(marker);
            at != std::string::npos && out.find('\n', at) != std::string::npos)
            port = std::atoi(out.c_str() + at + marker.size());
        else
            usleep(50 * 1000);
    }
    if (port > 0) {
        const Result r = RunOrvela(dir, "",
                                   "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                                       " --camera 4 --out '" + dir.Path() + "/shots'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> paths = Lines(r.out);
        EXPECT_EQ(paths.size(), 1u) << r.out;
        // A plain condition and not a fatal assertion, so a missing path is reported without
        // leaving the child running.
        if (paths.size() == 1) {
            std::ifstream file(paths[0], std::ios::binary);
            const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
            const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
            EXPECT_EQ(NearestLabel(RgbPicture{decoded.width, decoded.height, decoded.rgb},
                                   {"Entrance", "Car Park", "Lobby", "Store Room", "Loading Bay"}),
                      4);
        }
    }
    EXPECT_GT(port, 0) << ReadText(log);
    // The DVR answers with its own first record (checked without an early return, so the
    // simulator is always stopped below).
    if (const std::string out = ReadText(log), dvrMarker = "DVR simulator listening on 127.0.0.1:";
        out.find(dvrMarker) != std::string::npos) {
        // atoi stops at the first character that is not a digit, so the rest of the log after the
        // port does no harm.
        const int dvrPort = std::atoi(out.c_str() + out.find(dvrMarker) + dvrMarker.size());
        plat::Socket socket;
        InitIdentify identify;
        EXPECT_TRUE(socket.Create() && socket.Connect(htonl(0x7F000001), uint16_t(dvrPort)));
        (void)ReadInitIdentify(socket, identify);
        // The read's own result is ignored because this check covers it: the DVR's sync value has
        // to have arrived in the record.
        EXPECT_EQ(identify.m_nSync, kDvrSync);
    } else {
        ADD_FAILURE() << "no DVR line: " << out;
    }

    // SIGINT is the signal a terminal sends for Ctrl-C.
    kill(pid, SIGINT);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so the wait is limited to
    // 200 * 50 ms = 10 s and a hung simulator cannot block the whole test run.
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) usleep(50 * 1000);
    }
    // SIGKILL cannot be caught, so the blocking waitpid that follows is sure to return. It also
    // reaps the child, which would otherwise stay behind as a zombie.
    if (ended == 0) {
        kill(pid, SIGKILL);
        (void)waitpid(pid, &status, 0);
        FAIL() << "still running 10 s after Ctrl-C";
    }
    // Requires a normal exit with code 0. A process that simply died from SIGINT would fail
    // WIFEXITED, so this shows that the program handles the signal itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(ReadText(log).find("Stopped."), std::string::npos);
}

// An RGB picture from a PNG file, or an empty one.
RgbPicture ReadPng(const std::string& path)
{
    png_image image{};
    // libpng's simplified interface requires the version to be set, and the other fields zeroed,
    // before the first call.
    image.version = PNG_IMAGE_VERSION;
    RgbPicture p;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    // Set after the header is read and before the size is computed. PNG_IMAGE_SIZE depends on the
    // format, and the final read converts to it, so a PNG with an alpha channel or palette also
    // ends up as three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    p.m_Rgb.resize(PNG_IMAGE_SIZE(image));
    // Returns a new empty picture and not p, whose buffer has already been sized although its
    // pixels are not valid.
    if (!png_image_finish_read(&image, nullptr, p.m_Rgb.data(), 0, nullptr)) return {};
    p.m_nWidth = static_cast<int>(image.width);
    p.m_nHeight = static_cast<int>(image.height);
    return p;
}

// Pixels of the fitted picture area of a screenshot that pass the test.
int PixelsInPictureArea(const RgbPicture& shot, bool (*counts)(const std::uint8_t* rgb))
{
    // Covers rows 60 to 239 and columns 10 to 229, that is 220 * 180 = 39600 pixels. The row
    // length of 240 is fixed and nothing is bounds-checked, so the shot must be 240 pixels wide
    // with at least 240 rows. ReadPng returns an empty picture on failure, so callers assert a
    // dimension first.
    int n = 0;
    for (int y = 26 + 34; y < 26 + 34 + 180; ++y)
        for (int x = 10; x < 230; ++x)
            n += counts(&shot.m_Rgb[(static_cast<size_t>(y) * 240 + static_cast<size_t>(x)) * 3]);
    return n;
}

// Not the black background.
bool Lit(const std::uint8_t* rgb) { return (rgb[0] | rgb[1] | rgb[2]) != 0; }

// Of the colour bars: neither a grey of the windows nor the background.
bool Coloured(const std::uint8_t* rgb)
{
    // The distance between the strongest and weakest channel measures colour. A grey such as (192,
    // 192, 192) gives 0 and black gives 0, while pure yellow (255, 255, 0) gives 255 and counts.
    const int hi = std::max({rgb[0], rgb[1], rgb[2]});
    const int lo = std::min({rgb[0], rgb[1], rgb[2]});
    return hi - lo > 100;
}

// One headless run makes all the screenshots, and the test then picks them out by the file names
// printed on stdout. The order of the sections follows the visit: live pictures, the DVR, then
// playback.
TEST(DemoCommand, WithoutADisplayItVisitsTheSimulatorsAndSavesScreenshots)
{
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunOrvela(dir, "", "demo --out '" + dir.Path() + "/shots'");
    // Bounds the complete visit. The check is not fatal, so a slow run still shows whether its
    // screenshots are right.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> live;
    for (const std::string& line : Lines(r.out))
        if (line.find("-live-") != std::string::npos) live.push_back(line);
    // Exactly two, because the comparison below needs a pair taken at different moments.
    ASSERT_EQ(live.size(), 2u) << r.out;
    const RgbPicture first = ReadPng(live[0]);
    const RgbPicture second = ReadPng(live[1]);
    // A failed ReadPng leaves width and height at their defaults, so these two assertions also
    // stop the test before the pixels of a missing picture are indexed.
    ASSERT_EQ(first.m_nWidth, 240);
    ASSERT_EQ(second.m_nHeight, 320);
    // The fitted picture area: lit in both, and not the same picture twice.
    int changed = 0;
    for (int y = 26 + 34; y < 26 + 34 + 180; ++y)
        for (int x = 10; x < 230; ++x) {
            // Byte offset of the pixel's red value; the first one compared is (60 * 240 + 10) * 3
            // = 43230. A pixel counts once if its red or green differs, and blue is not looked at.
            const size_t at = (static_cast<size_t>(y) * 240 + static_cast<size_t>(x)) * 3;
            changed +=
                first.m_Rgb[at] != second.m_Rgb[at] || first.m_Rgb[at + 1] != second.m_Rgb[at + 1];
        }
    // More than half of the area, 19800 pixels, must be lit. The lower limit of 200 for changed
    // pixels is enough to show a moving picture, since two copies of one frame would give 0.
    EXPECT_GT(PixelsInPictureArea(first, Lit), 220 * 180 / 2);
    EXPECT_GT(changed, 200);

    // The DVR, told where it listens, through the same dialog: its third camera entry is
    // channel 5 (the simulator's own record of the selects), and its picture is on screen.
    EXPECT_NE(r.out.find("DVR simulator on 127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Visit: DVR: switched to camera entry 3 over the gaps, channel 5 shown"),
              std::string::npos)
        << r.out;
    std::string dvr;
    for (const std::string& line : Lines(r.out))
        if (line.find("-dvr-camera-3.png") != std::string::npos) dvr = line;
    // Fatal, so that no attempt is made to open an empty path when the run printed no such
    // screenshot.
    ASSERT_FALSE(dvr.empty()) << r.out;
    const RgbPicture dvrShot = ReadPng(dvr);
    ASSERT_EQ(dvrShot.m_nWidth, 240);
    // Asks for strong colour and not just lit pixels, because a grey window over the picture area
    // would pass the weaker test.
    EXPECT_GT(PixelsInPictureArea(dvrShot, Coloured), 220 * 180 / 2);

    // Then "Rpb": the list of camera 1, and a recording playing over it.
    std::string list, playing;
    for (const std::string& line : Lines(r.out)) {
        if (line.find("-playback-list") != std::string::npos) list = line;
        if (line.find("-playback-playing") != std::string::npos) playing = line;
    }
    ASSERT_FALSE(list.empty()) << r.out;
    ASSERT_FALSE(playing.empty()) << r.out;
    const RgbPicture rows = ReadPng(list);
    const RgbPicture picture = ReadPng(playing);
    int differs = 0;
    // Compares bytes, so one pixel can count up to three times. Stopping at the shorter picture
    // keeps the access in range, and if a file could not be read the count stays 0 and the check
    // below fails.
    for (size_t i = 0; i < rows.m_Rgb.size() && i < picture.m_Rgb.size(); ++i)
        differs += rows.m_Rgb[i] != picture.m_Rgb[i];
    EXPECT_GT(differs, 220 * 100);
}

// With a display (a virtual one here) the demo opens the filled-in connection dialog by
// itself, with its hint; the program is ended from outside once it has.
TEST(DemoCommand, WithADisplayTheConnectionDialogOpensByItself)
{
    // Skips instead of failing where the virtual display tool is missing, as that says nothing
    // about the program.
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/orvela";
    const std::string trace = dir.Path() + "/trace";
    const std::string script = dir.Path() + "/run.sh";
    {
        // The block closes the stream, so the script is complete on disk before the shell runs it.
        std::ofstream out(script);
        // The script starts the demo in the background, looks in the trace file up to 300 times at
        // 0.1 s intervals, about 30 s, and then ends the demo. It searches the trace once more
        // because the loop also finishes when the text never came. The last command decides the
        // exit status: the negated grep succeeds when no headless output is found.
        out << "'" << program << "' demo --home '" << dir.Path() << "/home' >'" << dir.Path()
            << "/out' 2>&1 &\n"
            << "p=$!\n"
            << "for i in $(seq 300); do grep -q 'dialog open with its hint' '" << trace
            << "' 2>/dev/null && break; sleep 0.1; done\n"
            << "kill $p; wait $p\n"
            << "grep -q 'dialog open with its hint' '" << trace
            << "' || exit 1\n"
            // A run that found no display would have made the headless visit's screenshots.
            << "! grep -q 'Screenshots go to' '" << dir.Path() << "/out'\n";
    }
    // The limit of 60 s is longer than the script's own wait of about 30 s, so the script normally
    // reports the result itself. With -a, xvfb-run picks a free display number, which lets test
    // runs share a machine.
    const std::string command = "ORVELA_TRACE='" + trace +
                                "' ORVELA_CREDENTIALS=file timeout 60 xvfb-run -a sh '" + script +
                                "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(trace) << ReadText(dir.Path() + "/out");
}

// The shared options may come before or after the subcommand.
TEST(CommandLine, GlobalOptionsGoBeforeOrAfterTheSubcommand)
{
    // The two visits run side by side, each with its own folder.
    TempDir dirA, dirB;
    // The first form puts the shared options before the subcommand and gives no --out, the second
    // puts them after it and does. Between them they cover both positions and both ways of
    // choosing the screenshot folder.
    const std::string argsA = "--home '" + dirA.Path() + "/a' --headless demo";
    const std::string argsB =
        "demo --home '" + dirB.Path() + "/b' --out '" + dirB.Path() + "/b' --scale 3";
    // The async policy is named explicitly: with the default one, the call could be deferred until
    // get() and the two visits would run one after the other.
    auto runA = std::async(std::launch::async, [&] { return RunOrvela(dirA, "", argsA); });
    auto runB = std::async(std::launch::async, [&] { return RunOrvela(dirB, "", argsB); });
    // get() waits for each run, so both programs have ended before the checks begin.
    const std::pair<std::string, Result> runs[] = {{argsA, runA.get()}, {argsB, runB.get()}};
    for (const auto& [args, r] : runs) {
        SCOPED_TRACE(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("-live-"), std::string::npos) << r.out;
        // Without --out the screenshots go to a new folder it names, never the current one.
        const std::string said = "Screenshots go to ";
        const std::size_t at = r.out.find(said);
        ASSERT_NE(at, std::string::npos) << r.out;
        // Takes the text between the phrase and the end of its line. With the phrase at 0, its
        // length of 18 and a newline at 24, the path is the 6 characters from 18 on, such as
        // "/tmp/x".
        const std::filesystem::path shots =
            r.out.substr(at + said.size(), r.out.find('\n', at) - at - said.size());
        EXPECT_TRUE(shots.is_absolute()) << shots;
        EXPECT_TRUE(std::filesystem::exists(shots / "2-connect-dialog.png")) << shots;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "orvela-demo"));
        // Applies to the first run, which named no folder. Its screenshots sit directly in the
        // system's temporary folder and not under dirA, so they are removed here. The error_code
        // overload keeps a failed removal from throwing.
        if (args.find("--out") == std::string::npos) {
            EXPECT_EQ(shots.parent_path(), std::filesystem::temp_directory_path());
            std::error_code ec;
            std::filesystem::remove_all(shots, ec);
        }
    }
}

// An unknown option is named with the help to read, before any other complaint.
TEST(CommandLine, AnUnknownOptionNamesItselfAndTheHelp)
{
    TempDir dir;
    // The expected help depends on the subcommand, even when a shared option stands before it as
    // in the second row. The third row shows that the option is named without its "=1", and that
    // it is reported although the command has no password option either.
    struct Case {
        const char* args;
        const char* help;
    } const cases[] = {
        {"--bogus", "'orvela --help'"},
        {"--home x demo --bogus", "'orvela demo --help'"},
        {"snapshot --bogus=1 --host h", "'orvela snapshot --help'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunOrvela(dir, "", c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.help), std::string::npos) << r.err;
    }
}

// With a display the demo listens again on the loopback port its earlier run saved, so the
// pre-filled dialog still connects; other settings are the user's and are only read.
TEST(DemoCommand, ReusesTheLoopbackPortOfTheLiveSettings)
{
    TempDir dir;
    // Set in this process and not for a child, because the settings are written and read here by
    // direct calls.
    setenv("ORVELA_CREDENTIALS", "file", 1);
    plat::SetStorageRoot(dir.Path());
    EXPECT_EQ(cli::SavedLoopbackPort(), 0) << "no settings yet";
    // A port is reused only with a loopback host and a complete number in range; otherwise the
    // result is 0, meaning nothing to reuse. "80abc" must not be read as 80, and 70000 is above
    // 65535, the highest TCP port.
    struct Case {
        std::u16string host;
        std::u16string port;
        int want;
    } const cases[] = {
        {u"127.0.0.1", u"40123", 40123}, {u"localhost", u"40123", 40123},
        {u"10.0.0.7", u"40123", 0},      {u"127.0.0.1", u"80abc", 0},
        {u"127.0.0.1", u"", 0},          {u"127.0.0.1", u"70000", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSettingsFile(0, c.host, c.port, u"", u"", u""));
        // Copying the UTF-16 port character by character is enough for the failure text, as these
        // ports are plain ASCII.
        EXPECT_EQ(cli::SavedLoopbackPort(), c.want) << std::string(c.port.begin(), c.port.end());
    }
    // The root set above points into this test's own folder, so it is not left in place for later
    // tests in the same process.
    plat::SetStorageRoot("");
}

// Cameras with Pelco-D and Pelco-P domes, one without PTZ and one whose protocol knows zoom only.
sim::VsSimConfig PtzCameras()
{
    // List positions are camera numbers minus 1. Position 2 keeps its default dome, which makes
    // camera 3 the one without PTZ, and camera 4 uses ZOOMONLY, the protocol whose definition file
    // the test of unsupported actions writes itself.
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    cfg.m_Cameras.clear();
    for (const std::string& name : kNames) cfg.m_Cameras.emplace_back(name);
    cfg.m_Cameras[0].m_Dome = {1, 3, 1, "PELCO-D"};
    cfg.m_Cameras[1].m_Dome = {1, 4, 2, "pelco p"};
    cfg.m_Cameras[3].m_Dome = {1, 5, 1, "ZOOMONLY"};
    return cfg;
}

std::vector<std::vector<uint8_t>> PayloadBytes(const sim::VideoServerSim& server)
{
    // Keeps just the bytes of each record, in the order received, so what two different servers
    // recorded can be compared with ==.
    std::vector<std::vector<uint8_t>> out;
    for (const sim::VsRs485Record& r : server.Rs485Payloads()) out.push_back(r.m_Bytes);
    return out;
}

// Uses the menu commands as the reference: it records what each one sends from a live session
// here, then runs the tool with the same action and requires identical payloads in the same order.
// No expected bytes are written down, so a change to the protocol data moves both sides together.
TEST(PtzCommand, EachActionSendsWhatItsMenuItemSends)
{
    const std::vector<std::string> actions = {
        "up",  "down", "left", "right",     "zoomin",   "zoomout",  "near",
        "far", "home", "auto", "autofocus", "preset:1", "preset:16"};
    // One camera for each of the two full protocols, Pelco-D and Pelco-P.
    for (int camera : {1, 2}) {
        // What the menu items send, from a live session in this process.
        sim::VideoServerSim menuServer(PtzCameras());
        const orvela::test::SequenceCheck menuSequenceCheck(menuServer);
        const int menuPort = menuServer.Start();
        ASSERT_GT(menuPort, 0);
        auto s = std::make_unique<LiveSession>();
        plat::CopyText(s->m_szHost, u"127.0.0.1");
        plat::CopyText(s->m_szPort, plat::FromUtf8(std::to_string(menuPort)));
        plat::CopyText(s->m_szUser, u"Guest");
        ASSERT_TRUE(ConnectVideoServer(*s));
        // The session counts cameras from 0, the command line from 1.
        s->m_nSelCamera = camera - 1;
        std::vector<std::vector<std::vector<uint8_t>>> menu;
        for (const std::string& action : actions) {
            uint32_t id = 0;
            ASSERT_TRUE(cli::PtzMenuIdOfAction(action, id)) << action;
            // One session sends all the actions to the same server, so its record keeps growing.
            // Remembering the size before the command lets the lines below cut out just what this
            // action added.
            const size_t before = menuServer.Rs485Payloads().size();
            EXPECT_TRUE(RunPtzMenuCommand(*s, id));
            const auto all = PayloadBytes(menuServer);
            menu.emplace_back(all.begin() + long(before), all.end());
            // Without this, an action that sends nothing in both places would compare equal and
            // pass.
            ASSERT_FALSE(menu.back().empty()) << action;
        }
        (void)s->StopLiveView();
        // The session ends before the menu server it is connected to, which lives until the end of
        // this round.
        s.reset();

        // The same actions from `orvela ptz`, each against a server of its own, all at once.
        std::vector<std::vector<std::vector<uint8_t>>> tool(actions.size());
        // Sized in advance so that each thread writes to its own element. No lock is needed, and
        // no vector reallocates while the threads run.
        std::vector<Result> results(actions.size());
        std::vector<std::thread> runs;
        for (size_t i = 0; i < actions.size(); ++i) {
            // Copies i, because the loop goes on changing it while the thread runs; the rest is
            // captured by reference and outlives the threads, which are joined below.
            runs.emplace_back([&, i] {
                TempDir dir;
                sim::VideoServerSim server(PtzCameras());
                const orvela::test::SequenceCheck sequenceCheck(server);
                const int port = server.Start();
                // Leaves tool[i] empty, which the comparison below reports, since menu[i] was
                // asserted to be non-empty.
                if (port <= 0) return;
                results[i] =
                    RunOrvela(dir, "",
                              "ptz --host 127.0.0.1 --port " + std::to_string(port) + " --camera " +
                                  std::to_string(camera) + " --action " + actions[i]);
                // Read after the program has ended and while this thread's server still exists.
                tool[i] = PayloadBytes(server);
            });
        }
        // The results may be read only after these joins, which also make the threads' writes
        // visible here.
        for (std::thread& t : runs) t.join();
        for (size_t i = 0; i < actions.size(); ++i) {
            EXPECT_EQ(results[i].exitCode, 0) << actions[i] << ": " << results[i].err;
            EXPECT_EQ(tool[i], menu[i]) << "camera " << camera << ", " << actions[i];
        }
    }
}

TEST(PtzCommand, NoPtzAndUnsupportedActionsFail)
{
    // Supplies a definition for the ZOOMONLY protocol that declares zoom support and nothing else,
    // so moves and presets can be refused for camera 4.
    test::PtzProgramFolder folder(
        {{"ZOOMONLY", "[Is SUPPLE]\nZOOM=1\n[ADDR]\nNo=2\nAddr Value 2=01\n"}}, false);
    sim::VideoServerSim server(PtzCameras());
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    // Points the child at the folder above for its camera definitions. The later runs that pass
    // another value, or none, do not see ZOOMONLY.
    const std::string env = "ORVELA_PROGRAM_DIR='" + folder.Path() + "'";
    const std::string common = "ptz --host 127.0.0.1 --port " + std::to_string(port);
    // Separates three kinds of refusal: a camera without PTZ, a known action that the camera's
    // protocol lacks, and an action the tool does not know. preset:1 is known but unsupported on
    // camera 4, while preset:17 is above the highest preset used here, 16, and counts as a usage
    // error even on a full dome.
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    } const cases[] = {
        {" --camera 3 --action left", cli::kExitNoPtz, "camera 3 has no PTZ"},
        {" --camera 4 --action left", cli::kExitUnsupported, "does not support \"left\""},
        {" --camera 4 --action preset:1", cli::kExitUnsupported, "does not support \"preset:1\""},
        {" --camera 1 --action preset:17", cli::kExitUsage, "unknown action"},
        {" --camera 1 --action tilt", cli::kExitUsage, "unknown action"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Result r = RunOrvela(dir, env, common + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // None of the refused actions may have reached the camera line. The later count of payloads
    // also relies on starting from zero here.
    EXPECT_TRUE(server.Rs485Payloads().empty());

    // Without the program's data no protocol is known: the tool says where it looked.
    {
        TempDir dir;
        // The nodata folder is not created, so the lookup fails. The message must give the
        // complete path that was tried, to show which setting to correct.
        const Result r = RunOrvela(dir, "ORVELA_PROGRAM_DIR='" + dir.Path() + "/nodata'",
                                   common + " --camera 1 --action up");
        EXPECT_EQ(r.exitCode, cli::kExitCannotRun) << r.err;
        EXPECT_NE(r.err.find("the camera definitions were not found: no " + dir.Path() +
                             "/nodata/PtzProto/Info.ini"),
                  std::string::npos)
            << r.err;
    }

    // A zoom-only camera zooms; a refused connection gives the live view's message.
    TempDir dir;
    Result r = RunOrvela(dir, env, common + " --camera 4 --action zoomin");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Counted from the empty list checked above, so both payloads come from this single zoomin.
    EXPECT_EQ(server.Rs485Payloads().size(), 2u);
    server.Stop();
    r = RunOrvela(dir, env, common + " --action up");
    EXPECT_EQ(r.exitCode, cli::kExitConnect);
    EXPECT_NE(r.err.find("Connect Failed"), std::string::npos) << r.err;

    r = RunOrvela(dir, "", "ptz --help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* action : {"zoomin", "autofocus", "preset:K"})
        EXPECT_NE(r.out.find(action), std::string::npos) << action;
}

// Against a DVR: camera entry N over the channel gaps, a permission poll for that channel,
// then the action's code on the side channel; and the failures with their messages and exit
// codes.
TEST(PtzCommand, DvrSendsTheActionsCodeAfterAPermissionPoll)
{
    struct Case {
        const char* args;
        const char* password;
        uint8_t ptzAllow;
        // The limit for preset:K. With 8 presets, preset:8 is sent and preset:9 is refused;
        // preset:12 and preset:16 need the rows that set 16.
        uint32_t presets;  // of every camera
        int exitCode;
        const char* message;  // in stderr; "" for none
        // For preset K the table expects 46 + K: 54 for preset 8, 58 for preset 12 and 62 for
        // preset 16.
        int code;             // the code sent; 0 for none
        int channel;
    } const cases[] = {
        {"--camera 3 --action up", "secret", 1, 8, cli::kExitOk, "", 3, 5},
        {"--camera 1 --action zoomin", "secret", 1, 8, cli::kExitOk, "", 5, 0},
        {"--camera 1 --action preset:8", "secret", 1, 8, cli::kExitOk, "", 54, 0},
        {"--camera 3 --action preset:12", "secret", 1, 16, cli::kExitOk, "", 58, 5},
        {"--camera 1 --action preset:16", "secret", 1, 16, cli::kExitOk, "", 62, 0},
        {"--camera 1 --action preset:9", "secret", 1, 8, cli::kExitUnsupported,
         "the DVR offers no \"preset:9\" for camera 1", 0, 0},
        {"--camera 1 --action autofocus", "secret", 1, 8, cli::kExitUnsupported,
         "no PTZ code for \"autofocus\"", 0, 0},
        {"--camera 2 --action left", "secret", 1, 8, cli::kExitNoPtz, "camera 2 has no PTZ", 0, 0},
        {"--camera 3 --action left", "secret", 0, 8, cli::kExitNoPtz,
         "the DVR does not permit PTZ on camera 3", 0, 0},
        {"--camera 4 --action left", "secret", 1, 8, cli::kExitUsage,
         "camera 4 is not available (the server lists 3)", 0, 0},
        {"--camera 1 --action left", "wrong", 1, 8, cli::kExitLogin,
         "Name Or Password Error, Re-Connect Again", 0, 0},
    };
    // Each case against a DVR of its own, all at once.
    std::vector<Result> results(std::size(cases));
    // Like results, sized before the threads start, so thread i writes to element i alone and
    // needs no lock.
    std::vector<std::vector<sim::DvrSimPtzRecord>> requests(std::size(cases));
    std::vector<std::vector<std::string>> errors(std::size(cases));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs.emplace_back([&, i] {
            sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
            cfg.m_Side.m_nPtzAllow = cases[i].ptzAllow;
            // Gives all cameras the same number of presets, so a row's outcome does not depend on
            // which one it selects.
            for (sim::DvrSimCamera& camera : cfg.m_Cameras) camera.m_nPresets = cases[i].presets;
            sim::DvrSim dvr(cfg);
            const int port = dvr.Start();
            if (port <= 0) return;
            TempDir dir;
            results[i] = RunOrvela(dir, std::string("LIVE_PW=") + cases[i].password,
                                   "ptz --host 127.0.0.1 --port " + std::to_string(port) +
                                       " --user admin --password-env LIVE_PW " + cases[i].args);
            // Both records are fetched after the program has ended and before this thread's
            // simulator goes out of scope.
            requests[i] = dvr.PtzRequests();
            errors[i] = dvr.ProtocolErrors();
        });
    }
    for (std::thread& t : runs) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.args + std::string(" with ") + c.password);
        EXPECT_EQ(results[i].exitCode, c.exitCode) << results[i].err;
        if (*c.message) {
            EXPECT_NE(results[i].err.find(c.message), std::string::npos) << results[i].err;
        }
        // Checked for the refused rows too: a run that ends early must still have spoken the
        // protocol correctly up to that point.
        EXPECT_EQ(errors[i], std::vector<std::string>{});
        std::vector<sim::DvrSimPtzRecord> moves;
        // Code 0 marks a permission poll, so what remains are the real PTZ actions.
        for (const auto& r : requests[i])
            if (r.m_nCode != 0) moves.push_back(r);
        if (c.code == 0) {
            // The streamed text is evaluated only when the check fails, which is when moves has a
            // first element to show.
            EXPECT_TRUE(moves.empty()) << int(moves[0].m_nCode);
            continue;
        }
        // One action must lead to exactly one code. Fatal, because the lines below read moves[0].
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].m_nCode, c.code);
        EXPECT_EQ(moves[0].m_nChannel, c.channel);
        EXPECT_EQ(moves[0].m_nValue, 3);
        // The request before it is the poll that granted PTZ, for the same channel.
        ASSERT_GE(requests[i].size(), 2u);
        // The assertion above keeps size() - 2 from wrapping around. With the requests {code 0,
        // channel 5} and {code 3, channel 5}, this picks index 0, the poll, and back() is the
        // action.
        const sim::DvrSimPtzRecord& poll = requests[i][requests[i].size() - 2];
        EXPECT_EQ(poll.m_nCode, 0);
        EXPECT_EQ(poll.m_nChannel, c.channel);
        EXPECT_EQ(requests[i].back().m_nCode, c.code) << "the code is the last request";
    }

    // A refused connection gives the live view's message.
    TempDir dir;
    sim::DvrSim dvr(sim::DvrDemoConfig("secret"));
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    // Frees the port that was just in use, so the connection below is refused at once. The
    // password is the right one, which leaves the connection as the cause of the failure.
    dvr.Stop();
    const Result refused = RunOrvela(dir, "LIVE_PW=secret",
                                     "ptz --host 127.0.0.1 --port " + std::to_string(port) +
                                         " --user admin --password-env LIVE_PW --action up");
    EXPECT_EQ(refused.exitCode, cli::kExitConnect) << refused.err;
    EXPECT_NE(refused.err.find("Connect Failed"), std::string::npos) << refused.err;

    const Result help = RunOrvela(dir, "", "ptz --help");
    EXPECT_NE(help.out.find("DVR"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace orvela::test
