// The command-line faces run as the program itself against the simulator.
#include <gtest/gtest.h>

#include <png.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/SettingsFile.h"
#include "tests/cli/CliRun.h"
#include "cli/DemoCommand.h"
#include "platform/kernel/Files.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/SequenceCheck.h"

namespace orvela::test {
namespace {

const std::vector<std::string> kNames = {"NORTH", "SOUTH", "EAST", "WEST"};

sim::VsSimConfig FourCameras()
{
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    cfg.m_Cameras.clear();
    for (const std::string& name : kNames) cfg.m_Cameras.emplace_back(name);
    return cfg;
}

TEST(SnapshotCommand, SavesTheChosenCamerasPicture)
{
    TempDir dir;
    sim::VideoServerSim server(FourCameras());
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    std::ofstream(dir.Path() + "/pw") << "secret\n";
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
        const std::string out = dir.Path() + "/shots" + std::to_string(c.camera);
        const std::string& password = c.password;
        const Result r = RunOrvela(dir, "LIVE_PW=secret",
                                   "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                                       " --user admin " + password + " --camera " + std::to_string(c.camera) +
                                       " --count " + std::to_string(c.count) + " --out '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> paths = Lines(r.out);
        ASSERT_EQ(paths.size(), static_cast<size_t>(c.count)) << r.out;
        for (const std::string& path : paths) {
            EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(out));
            std::ifstream file(path, std::ios::binary);
            const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
            ASSERT_GT(jpeg.size(), 623u) << path;
            const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
            ASSERT_EQ(decoded.width, 176);
            ASSERT_EQ(decoded.height, 144);
            EXPECT_EQ(NearestLabel(RgbPicture{decoded.width, decoded.height, decoded.rgb}, kNames), c.camera - 1);
        }
    }
}

TEST(SnapshotCommand, FailuresGiveTheirMessageAndExitCode)
{
    TempDir dir;
    sim::VsFaults refusalSync;
    refusalSync.m_nTooManyUsersFrom = 1;
    sim::VsFaults silent;
    silent.m_Pacing = sim::VsPacing::SilentAfterIdentify;
    struct Case {
        const char* name;
        sim::VsFaults faults;
        bool closedPort;
        const char* password;
        int exitCode;
        const char* message;
        const char* host = "127.0.0.1";
    } const cases[] = {
        {"wrong password", {}, false, "wrong", 4, "Name Or Password Error, Re-Connect Again"},
        {"closed port", {}, true, "secret", 3, "Connect Failed"},
        {"too many users", refusalSync, false, "secret", 5, "Too Many Users"},
        {"silent server", silent, false, "secret", 3, "Connect Failed"},
        // The reserved .invalid domain never resolves.
        {"unknown host", {}, false, "secret", 3, "Connect Failed", "no-such-server.invalid"},
    };
    // The connect bound of the program, short for the silent server.
    constexpr int kBoundMs = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VsSimConfig cfg = FourCameras();
        cfg.m_Faults = c.faults;
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        if (c.closedPort) server.Stop();
        const auto start = std::chrono::steady_clock::now();
        const Result r = RunOrvela(dir,
                                   std::string("LIVE_PW=") + c.password +
                                       " ORVELA_CONNECT_TIMEOUT_MS=" + std::to_string(kBoundMs),
                                   "snapshot --host " + std::string(c.host) + " --port " + std::to_string(port) +
                                       " --user admin --password-env LIVE_PW --out '" + dir.Path() + "/none'");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs + 5000));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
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
    const auto privateFile = [&](const std::string& name, const std::string& content) {
        const std::string path = dir.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return "'" + path + "'";
    };
    const std::string readable = privateFile("readable", "secret\n");
    fs::permissions(dir.Path() + "/readable", fs::perms::group_read, fs::perm_options::add);
    const std::string othersRead = privateFile("others", "secret\n");
    fs::permissions(dir.Path() + "/others", fs::perms::others_read, fs::perm_options::add);
    const std::string huge = privateFile("huge", std::string(5000, 'x'));
    const std::string fifo = dir.Path() + "/fifo";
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
        {"--password-file /dev/zero", "not a regular file"},    // would never end
        {"--password-file '" + fifo + "'", "not a regular file"},  // would wait for a writer
        {"--password-file '" + dir.Path() + "'", "not a regular file"},
        {"--password-file '" + dir.Path() + "/missing'", "cannot read the password file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const Result r = RunOrvela(dir, "", "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                                                " --user admin " + c.option + " --out '" + dir.Path() + "/none'");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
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
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.option);
        const Result r = RunOrvela(dir, "EMPTY_PW=", "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                                                         " --user admin " + c.option + " --out '" + dir.Path() + "/shots'");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    }
}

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
// "Guest", the fifth camera being the fourth entry of its gapped mask) and ends on Ctrl-C.
TEST(SimCommand, ServesUntilCtrlC)
{
    TempDir dir;
    const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/orvela";
    const std::string log = dir.Path() + "/sim.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* const argv[] = {program.c_str(), "sim", "--vs", "0", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    const std::string marker = "listening on 127.0.0.1:";
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        const std::string out = ReadText(log);
        if (const size_t at = out.find(marker); at != std::string::npos && out.find('\n', at) != std::string::npos)
            port = std::atoi(out.c_str() + at + marker.size());
        else
            usleep(50 * 1000);
    }
    if (port > 0) {
        const Result r = RunOrvela(dir, "", "snapshot --host 127.0.0.1 --port " + std::to_string(port) +
                                                " --camera 4 --out '" + dir.Path() + "/shots'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> paths = Lines(r.out);
        EXPECT_EQ(paths.size(), 1u) << r.out;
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

    kill(pid, SIGINT);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) usleep(50 * 1000);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        (void)waitpid(pid, &status, 0);
        FAIL() << "still running 10 s after Ctrl-C";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(ReadText(log).find("Stopped."), std::string::npos);
}

// An RGB picture from a PNG file, or an empty one.
RgbPicture ReadPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbPicture p;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    p.m_Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.m_Rgb.data(), 0, nullptr)) return {};
    p.m_nWidth = static_cast<int>(image.width);
    p.m_nHeight = static_cast<int>(image.height);
    return p;
}

TEST(DemoCommand, WithoutADisplayItVisitsTheSimulatorAndSavesScreenshots)
{
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunOrvela(dir, "", "demo --out '" + dir.Path() + "/shots'");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> live;
    for (const std::string& line : Lines(r.out))
        if (line.find("-live-") != std::string::npos) live.push_back(line);
    ASSERT_EQ(live.size(), 2u) << r.out;
    const RgbPicture first = ReadPng(live[0]);
    const RgbPicture second = ReadPng(live[1]);
    ASSERT_EQ(first.m_nWidth, 240);
    ASSERT_EQ(second.m_nHeight, 320);
    // The fitted picture area: lit in both, and not the same picture twice.
    int lit = 0;
    int changed = 0;
    for (int y = 26 + 34; y < 26 + 34 + 180; ++y)
        for (int x = 10; x < 230; ++x) {
            const size_t at = (static_cast<size_t>(y) * 240 + static_cast<size_t>(x)) * 3;
            lit += first.m_Rgb[at] | first.m_Rgb[at + 1] | first.m_Rgb[at + 2] ? 1 : 0;
            changed += first.m_Rgb[at] != second.m_Rgb[at] || first.m_Rgb[at + 1] != second.m_Rgb[at + 1];
        }
    EXPECT_GT(lit, 220 * 180 / 2);
    EXPECT_GT(changed, 200);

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
    for (size_t i = 0; i < rows.m_Rgb.size() && i < picture.m_Rgb.size(); ++i) differs += rows.m_Rgb[i] != picture.m_Rgb[i];
    EXPECT_GT(differs, 220 * 100);
}

// With a display (a virtual one here) the demo opens the filled-in connection dialog by
// itself, with its hint; the program is ended from outside once it has.
TEST(DemoCommand, WithADisplayTheConnectionDialogOpensByItself)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/orvela";
    const std::string trace = dir.Path() + "/trace";
    const std::string script = dir.Path() + "/run.sh";
    {
        std::ofstream out(script);
        out << "'" << program << "' demo --home '" << dir.Path() << "/home' >'" << dir.Path() << "/out' 2>&1 &\n"
            << "p=$!\n"
            << "for i in $(seq 300); do grep -q 'dialog open with its hint' '" << trace
            << "' 2>/dev/null && break; sleep 0.1; done\n"
            << "kill $p; wait $p\n"
            << "grep -q 'dialog open with its hint' '" << trace << "' || exit 1\n"
            // A run that found no display would have made the headless visit's screenshots.
            << "! grep -q 'Screenshots go to' '" << dir.Path() << "/out'\n";
    }
    const std::string command = "ORVELA_TRACE='" + trace + "' ORVELA_CREDENTIALS=file timeout 60 xvfb-run -a sh '" +
                                script + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(trace) << ReadText(dir.Path() + "/out");
}

// The shared options may come before or after the subcommand.
TEST(CommandLine, GlobalOptionsGoBeforeOrAfterTheSubcommand)
{
    TempDir dir;
    for (const std::string& args : {"--home '" + dir.Path() + "/a' --headless demo",
                                    "demo --home '" + dir.Path() + "/b' --out '" + dir.Path() + "/b' --scale 3"}) {
        SCOPED_TRACE(args);
        const Result r = RunOrvela(dir, "", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("-live-"), std::string::npos) << r.out;
        // Without --out the screenshots go to a new folder it names, never the current one.
        const std::string said = "Screenshots go to ";
        const std::size_t at = r.out.find(said);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::filesystem::path shots = r.out.substr(at + said.size(), r.out.find('\n', at) - at - said.size());
        EXPECT_TRUE(shots.is_absolute()) << shots;
        EXPECT_TRUE(std::filesystem::exists(shots / "2-connect-dialog.png")) << shots;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "orvela-demo"));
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
    setenv("ORVELA_CREDENTIALS", "file", 1);
    plat::SetStorageRoot(dir.Path());
    EXPECT_EQ(cli::SavedLoopbackPort(), 0) << "no settings yet";
    struct Case {
        std::u16string host;
        std::u16string port;
        int want;
    } const cases[] = {
        {u"127.0.0.1", u"40123", 40123}, {u"localhost", u"40123", 40123}, {u"10.0.0.7", u"40123", 0},
        {u"127.0.0.1", u"80abc", 0},     {u"127.0.0.1", u"", 0},          {u"127.0.0.1", u"70000", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSettingsFile(0, c.host, c.port, u"", u"", u""));
        EXPECT_EQ(cli::SavedLoopbackPort(), c.want) << std::string(c.port.begin(), c.port.end());
    }
    plat::SetStorageRoot("");
}

}  // namespace
}  // namespace orvela::test
