// The command line as a user meets it: bad input with its exit code and message, the help's
// exit-code table, and the files the tools write when the disk is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/SettingsFile.h"
#include "cli/CommandLine.h"
#include "cli/DemoCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ExportCommand.h"
#include "cli/PtzCommand.h"
#include "cli/RecordingsCommand.h"
#include "cli/SimCommand.h"
#include "cli/SnapshotCommand.h"
#include "platform/kernel/Files.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/cli/CliRun.h"

namespace orvela::test {
namespace {

// Subcommand entries are plain functions, so most cases call them inside the test process through
// RunHere, which splits a command line into words and captures both output streams. Top-level
// behaviour, real snapshots and the demo go through RunOrvela, which runs the program against a
// TempDir. The tests are mostly tables of command line, expected exit code and a fragment of the
// expected message, checked in a loop. SnapshotFiles adds a running Video Server simulator that
// must have its port before the argument string is built.
struct InProcess {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs a subcommand's entry in this process on the words of `line` (split at spaces).
InProcess RunHere(int (*run)(int, const char* const*), const std::string& line)
{
    // Owns the text that argv points into, so it is filled completely before any pointer is taken.
    // Growing it later could move the strings and leave argv dangling.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        // Extraction with >> never yields an empty word, so two quotes standing alone are the way
        // to pass an empty argument.
        if (w == "''") w.clear();
        // For example, 2007-01-17~12:30:15 reaches the tool as the single argument "2007-01-17
        // 12:30:15", as a quoted argument would from a shell.
        std::replace(w.begin(), w.end(), '~', ' ');  // a space within a word
        words.push_back(w);
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    // Ends the array with a null pointer, as main's argv does. The count passed to run is
    // words.size(), which leaves this entry out.
    argv.push_back(nullptr);
    // Both captures have to be collected again before the next call, because gtest allows one
    // capture per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    InProcess r;
    r.exitCode = run(int(words.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

constexpr const char* kBadPort = "a port is a number from 1 to 65535";

// Every face refuses what it cannot take before it connects, with kExitUsage and the reason.
TEST(CommandLine, BadInputGivesItsExitCodeAndMessage)
{
    // The message is a fragment looked for anywhere in stderr, so a case can name just the option
    // at fault.
    struct Case {
        int (*run)(int, const char* const*);
        std::string line;
        int exitCode;
        std::string message;
    };
    const std::string vs = " --host 127.0.0.1 --port ";
    std::vector<Case> cases;
    // A port is 1 to 65535, digits only, on every tool.
    struct Tool {
        int (*run)(int, const char* const*);
        const char* name;
        // Further options the tool needs besides host and port. The date given to export has no
        // time and is refused in a later case, so here the port has to be reported in spite of it.
        const char* rest;
    } const tools[] = {
        {cli::RunSnapshotCommand, "snapshot", ""},
        {cli::RunPtzCommand, "ptz", " --action up"},
        {cli::RunRecordingsCommand, "recordings", ""},
        {cli::RunExportCommand, "export", " --recording 2007-01-17 --out x.m4v"},
    };
    for (const Tool& t : tools) {
        // Eleven spellings on four tools make 44 cases. 0 and 65536 lie just outside the range,
        // while +80, 0x50, 80.0 and 045609 are ones a lenient number parser could turn into a
        // valid port.
        for (const char* port : {"45609abc", "0", "65536", "111145", "abc", "-1", "''", "+80",
                                 "0x50", "80.0", "045609"})
            cases.push_back(
                {t.run, std::string(t.name) + vs + port + t.rest, cli::kExitUsage, kBadPort});
    }
    // The lowest and the highest port are taken: they reach the connect, which is refused.
    for (const char* port : {"1", "65535"}) {
        // This counts on nothing listening on ports 1 and 65535 of the local machine. The exit
        // code tells the two outcomes apart: kExitConnect means the port passed the check,
        // kExitUsage that it did not.
        cases.push_back({cli::RunSnapshotCommand, "snapshot" + vs + port, cli::kExitConnect,
                         "Connect Failed: 127.0.0.1 port " + std::string(port) +
                             ": connection refused"});
        cases.push_back({cli::RunRecordingsCommand, "recordings" + vs + port, cli::kExitConnect,
                         "Connect Failed: 127.0.0.1 port " + std::string(port) +
                             ": connection refused"});
    }
    // Port 80 is valid, so the fault in these lines lies in another option or a missing one. The
    // simulators' own ports start at 0 instead of 1, which is why their message differs and "--vs
    // 0" can accompany another bad option.
    const std::vector<Case> others = {
        {cli::RunSnapshotCommand, "snapshot --port 80", cli::kExitUsage, "--host is required"},
        {cli::RunSnapshotCommand, "snapshot" + vs + "80 --count 0", cli::kExitUsage, "--count"},
        {cli::RunSnapshotCommand, "snapshot" + vs + "80 --camera 33", cli::kExitUsage,
         "--camera"},
        {cli::RunSnapshotCommand, "snapshot" + vs + "80 --password x", cli::kExitUsage,
         "unknown option --password"},
        {cli::RunPtzCommand, "ptz" + vs + "80 --action tilt", cli::kExitUsage, "unknown action"},
        {cli::RunPtzCommand, "ptz" + vs + "80", cli::kExitUsage, "--action is required"},
        {cli::RunRecordingsCommand, "recordings" + vs + "80 --from 2007011", cli::kExitUsage,
         "--from takes"},
        {cli::RunRecordingsCommand, "recordings" + vs + "80 --server nvr", cli::kExitUsage,
         "--server"},
        {cli::RunRecordingsCommand, "recordings" + vs + "80 --camera 17", cli::kExitUsage,
         "--camera"},
        {cli::RunExportCommand, "export" + vs + "80 --out x.m4v", cli::kExitUsage,
         "--recording is required"},
        {cli::RunExportCommand, "export" + vs + "80 --recording 2007-01-17~12:30:15",
         cli::kExitUsage, "name one of --out FILE or --jpeg DIR"},
        {cli::RunExportCommand, "export" + vs + "80 --recording 2007-01-17 --out x.m4v",
         cli::kExitUsage, "--recording takes \"YYYY-MM-DD HH:MM:SS\""},
        {cli::RunSimCommand, "sim", cli::kExitUsage, "name at least one simulator"},
        {cli::RunSimCommand, "sim --vs 70000", cli::kExitUsage,
         "a port is a number from 0 to 65535"},
        {cli::RunSimCommand, "sim --dvr 5000x", cli::kExitUsage,
         "a port is a number from 0 to 65535"},
        {cli::RunSimCommand, "sim --playback 65536", cli::kExitUsage,
         "a port is a number from 0 to 65535"},
        {cli::RunSimCommand, "sim --vs 0 --height 120", cli::kExitUsage, "--height"},
        {cli::RunSimCommand, "sim --vs 0 --framing odd", cli::kExitUsage, "--framing"},
        {cli::RunSimCommand, "sim --bogus", cli::kExitUsage, "unknown option --bogus"},
        {cli::RunDemoCommand, "demo --scale 9", cli::kExitUsage, "--scale"},
        {cli::RunDemoCommand, "demo --bogus", cli::kExitUsage, "unknown option --bogus"},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const InProcess r = RunHere(c.run, c.line);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Refused input leaves stdout empty, so a script reading results from it gets no stray
        // text.
        EXPECT_EQ(r.out, "");
    }

    // A password the simulators could not compare is refused before any of them starts.
    setenv("ORVELA_SIM_PASSWORD", "p\xc3\xa4sswort", 1);
    // The password holds the bytes C3 A4, which are outside ASCII. "--vs 0" is acceptable by
    // itself, so the password is all there is to refuse.
    const InProcess r = RunHere(cli::RunSimCommand, "sim --vs 0");
    // RunHere shares this process's environment, so the variable is removed before it can affect
    // later tests.
    unsetenv("ORVELA_SIM_PASSWORD");
    EXPECT_EQ(r.exitCode, cli::kExitUsage);
    EXPECT_NE(r.err.find("printable ASCII"), std::string::npos) << r.err;
}

// The top level, run as the program: a misspelt command, the version, a window with nowhere
// to show.
TEST(CommandLine, TopLevelKeepsToTheTable)
{
    TempDir dir;
    // The misspelt commands come with options before or after them, and it is still the command
    // that must be reported.
    struct Case {
        const char* args;
        int exitCode;
        const char* message;  // on stderr, or on stdout for a 0
    } const cases[] = {
        {"snapshto --host h --port 1", cli::kExitUsage,
         "unknown command snapshto; see 'orvela --help'"},
        {"--home x recordngs", cli::kExitUsage, "unknown command recordngs"},
        {"--bogus", cli::kExitUsage, "unknown option --bogus; see 'orvela --help'"},
        {"--scale 9", cli::kExitUsage, "--scale"},
        {"--scale", cli::kExitUsage, "--scale"},
        {"--version", cli::kExitOk, "orvela 2."},
        // No display, and nothing else could reach the window.
        {"", cli::kExitCannotRun, "no display to show the window on"},
        {"--scale 3", cli::kExitCannotRun, "no display to show the window on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunOrvela(dir, "", c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string& text = c.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

// One table of exit codes: in every help, and in the manual page.
TEST(CommandLine, EveryHelpAndTheManualGiveTheExitCodes)
{
    struct Help {
        int (*run)(int, const char* const*);
        const char* line;
    } const helps[] = {
        {cli::RunSnapshotCommand, "snapshot --help"}, {cli::RunPtzCommand, "ptz --help"},
        {cli::RunRecordingsCommand, "recordings --help"}, {cli::RunExportCommand, "export --help"},
        {cli::RunSimCommand, "sim --help"},           {cli::RunDemoCommand, "demo --help"},
    };
    // Keeps the order of helps, with the top-level help last. The checks further down pick entries
    // by index (0 snapshot, 2 recordings, 4 sim), so a row added or moved above must be matched
    // there.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Help& h : helps) {
        const InProcess r = RunHere(h.run, h.line);
        EXPECT_EQ(r.exitCode, 0) << h.line;
        texts.emplace_back(h.line, r.out);
    }
    TempDir dir;
    const Result top = RunOrvela(dir, "", "--help");
    EXPECT_EQ(top.exitCode, 0);
    texts.emplace_back("orvela --help", top.out);
    // Read as one line: the help wraps the meanings.
    const auto flat = [](const std::string& text) {
        // Each run of whitespace becomes one space and leading whitespace is dropped: "Codes:\n  7
        // cannot\n     write" becomes "Codes: 7 cannot write".
        std::string one;
        for (const char c : text)
            if (!std::isspace(static_cast<unsigned char>(c)) || (!one.empty() && one.back() != ' '))
                one += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        return one;
    };
    // The space put before the number keeps code 1 from being found at the end of an 11.
    for (const auto& [name, text] : texts)
        for (const cli::ExitCodeMeaning& e : cli::ExitCodeTable())
            EXPECT_NE(flat(text).find(" " + std::to_string(e.m_nCode) + " " + e.m_szMeaning),
                      std::string::npos)
                << name << " lacks " << e.m_nCode << ":\n"
                << text;

    const std::string manual = ReadText(ORVELA_SOURCE_DIR "/packaging/orvela.1");
    const std::size_t section = manual.find(".SH EXIT STATUS");
    // Without the section there is no starting point for the searches below, so the test stops
    // here.
    ASSERT_NE(section, std::string::npos);
    // Searching from the section on ignores tagged entries earlier in the page, and the newline
    // after the number keeps 1 from matching 12. Only the codes are compared here, not their
    // meanings.
    for (const cli::ExitCodeMeaning& e : cli::ExitCodeTable())
        EXPECT_NE(manual.find(".TP\n.B " + std::to_string(e.m_nCode) + "\n", section),
                  std::string::npos)
            << e.m_nCode;

    // What the helps show as required is what is required.
    const auto line = [&](const std::string& help, const std::string& option) {
        // The two spaces before and one after pick the option's own indented entry, not a longer
        // option that begins the same way. The result runs to the end of that line, or is empty
        // when there is no such entry.
        const std::size_t at = help.find("  " + option + " ");
        return at == std::string::npos ? std::string() : help.substr(at, help.find('\n', at) - at);
    };
    const std::string recordings = texts[2].second;
    const std::string sim = texts[4].second;
    EXPECT_EQ(line(recordings, "--camera").find("REQUIRED"), std::string::npos) << recordings;
    EXPECT_EQ(line(recordings, "--server").find("REQUIRED"), std::string::npos) << recordings;
    EXPECT_NE(line(recordings, "--host").find("REQUIRED"), std::string::npos) << recordings;
    for (const char* port : {"--vs", "--dvr", "--playback"})
        EXPECT_EQ(line(sim, port).find("REQUIRED"), std::string::npos) << sim;
    EXPECT_NE(texts[0].second.find("Video Server or a DVR"), std::string::npos) << texts[0].second;
    EXPECT_NE(top.out.find("orvela sim [--vs PORT] [--dvr PORT] [--playback PORT]"),
              std::string::npos)
        << top.out;
    EXPECT_NE(top.out.find("orvela recordings --host H --port P [--server dvr|vs] [--camera N]"),
              std::string::npos)
        << top.out;
}

// Gives bare names in no particular order, so callers compare counts or look at each name. A
// folder that cannot be opened gives an empty list instead of an exception, because the error goes
// into ec.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    return names;
}

// Without --out the pictures go to the snapshot folder of the storage root: the live
// settings' one, "snapshot" when they name none.
// A Video Server simulator and the snapshot tool's words for it.
class SnapshotFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int port = m_Server.Start();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_GT(port, 0);
        m_szArgs = "snapshot --host 127.0.0.1 --port " + std::to_string(port);
    }

    TempDir m_Dir;
    sim::VideoServerSim m_Server;
    // Tests append further options to this, each starting with a space.
    std::string m_szArgs;
};

TEST_F(SnapshotFiles, WithoutOutTheyGoIntoTheStorageRootsSnapshotFolder)
{
    const TempDir& dir = m_Dir;
    const std::string& args = m_szArgs;
    // The storage root the program uses in these runs, as the expected paths show.
    const std::string home = dir.Path() + "/home";
    Result r = RunOrvela(dir, "", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> paths = Lines(r.out);
    ASSERT_EQ(paths.size(), 1u) << r.out;
    EXPECT_EQ(std::filesystem::path(paths[0]).parent_path(), home + "/snapshot");
    EXPECT_TRUE(std::filesystem::is_regular_file(paths[0]));

    setenv("ORVELA_CREDENTIALS", "file", 1);
    // The settings file is written by this process but read by the program, so the root is pointed
    // at the program's home just for the write.
    plat::SetStorageRoot(home);
    ASSERT_TRUE(WriteSettingsFile(0, u"127.0.0.1", u"1", u"", u"", u"cams"));
    plat::SetStorageRoot("");
    r = RunOrvela(dir, "", args + " --count 2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    paths = Lines(r.out);
    ASSERT_EQ(paths.size(), 2u) << r.out;
    for (const std::string& path : paths)
        EXPECT_EQ(std::filesystem::path(path).parent_path(), home + "/cams");
    // The two printed paths could still name one file; counting the folder shows two separate
    // pictures and nothing left beside them.
    EXPECT_EQ(FilesIn(home + "/cams").size(), 2u);
}

// A full disk (a file-size limit here) fails the picture with "Snapshot Failed" and exit 7,
// and leaves nothing under the picture's name nor a temporary file beside it.
TEST_F(SnapshotFiles, AFullDiskLeavesNoCutPicture)
{
    const TempDir& dir = m_Dir;
    const std::string& args = m_szArgs;
    // The first round names a folder with --out. The second, an empty string, leaves the option
    // off and so covers the default snapshot folder.
    for (const std::string& out : {dir.Path() + "/shots", std::string()}) {
        SCOPED_TRACE(out);
        const std::string folder = out.empty() ? dir.Path() + "/home/snapshot" : out;
        const Result r =
            RunOrvela(dir, "", args + (out.empty() ? "" : " --out '" + out + "'"), 4096);
        EXPECT_EQ(r.exitCode, cli::kExitWrite) << r.err;
        EXPECT_NE(r.err.find("Snapshot Failed: " + folder + "/"), std::string::npos) << r.err;
        // This is the system's text for EFBIG, the error a write gives when it passes the
        // process's file-size limit.
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // FilesIn also returns nothing for a missing folder, so the emptiness check below means
        // something only once the folder is known to exist.
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{});
    }
}

// The demo finds out before its visit that it cannot write its screenshots, and a screenshot
// that fails on a full disk fails the demo.
TEST(DemoCommand, AFolderItCannotWriteIsAnError)
{
    TempDir dir;
    const std::string file = dir.Path() + "/file";
    // A regular file stands where the parent folder should be. No folder can be made under it
    // whatever the user's rights, so the case also holds when run as root.
    std::ofstream(file) << "x";
    Result r = RunOrvela(dir, "", "demo --out '" + file + "/shots'");
    EXPECT_EQ(r.exitCode, cli::kExitWrite) << r.err;
    EXPECT_NE(r.err.find("cannot make the folder " + file + "/shots"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Visit:"), std::string::npos) << r.out;

    const std::string shots = dir.Path() + "/shots";
    // This folder can be made, so the demo gets past its first check and fails at the limit on its
    // first screenshot.
    r = RunOrvela(dir, "", "demo --out '" + shots + "'", 2048);
    EXPECT_EQ(r.exitCode, cli::kExitWrite) << r.err;
    EXPECT_NE(r.err.find("cannot write the screenshot " + shots + "/1-main-window.png"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("a snapshot"), std::string::npos) << r.out;
    // Other files may remain, but no name may contain .png anywhere, which also rules out a
    // temporary name built around the picture's.
    for (const std::string& name : FilesIn(shots))
        EXPECT_EQ(name.find(".png"), std::string::npos) << name;
}

}  // namespace
}  // namespace orvela::test
