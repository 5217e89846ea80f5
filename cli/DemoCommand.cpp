/*
 * Starts the Video Server, recording and DVR simulators, and on request a relay, then runs the
 * viewer on them. With a display the user drives the viewer; without one a Visit on a second
 * thread chooses menu items and saves screenshots while WinMain runs on the calling thread. The
 * storage root is set before any settings are read or written, and the simulators start before new
 * settings are saved, because their ports go into them. One password serves all three. Visit notes
 * failed steps as it goes, and RunHeadlessVisit turns them into the exit code.
 */
#include "cli/DemoCommand.h"

#include <atomic>
#include <memory>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "app/ConnectSettings.h"
#include "app/LiveViewWindow.h"
#include "app/MainWindow.h"
#include "app/PlaybackWindow.h"
#include "app/ProgramEntry.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/DemoRelay.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Trace.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Ui.h"
#include "protocol/dvr/DvrWire.h"
#include "sim/SimCommand.h"
#include "sim/dvr/DvrSim.h"
#include "sim/dvr/DvrSimWire.h"
#include "sim/playback/PlaybackSim.h"
#include "sim/videoserver/VideoServerSim.h"

namespace orvela::cli {

namespace {

// The scripted visit must end by itself well within a minute.
constexpr int kVisitDeadlineMs = 45000;

// Adds the hint along the bottom of the connection dialog on top.
void AddConnectHint()
{
    const plat::HWND dlg = plat::headless::TopWindow();
    // The top window may be another one or none at all; the host box is what marks the connection
    // dialog.
    if (!dlg || !plat::GetDlgItem(dlg, IDC_HOST)) return;
    plat::RECT client;
    if (!plat::GetClientRect(dlg, &client)) return;
    // The hint ends 4 units above the bottom edge: in a client area 200 high it runs from 180 to
    // 196. Visit::Tour finds it by kConnectHintId.
    constexpr int kHintHeight = 16;
    (void)plat::CreateWindowEx(0, plat::WC_STATIC, kConnectHint,
                               plat::WS_CHILD | plat::WS_VISIBLE | plat::SS_CENTER, 2,
                               client.bottom - kHintHeight - 4, client.right - 4, kHintHeight, dlg,
                               plat::HMENU(kConnectHintId), nullptr, nullptr);
    plat::Trace("Demo: connection dialog open with its hint\n");
}

// Polls every 20 ms on the calling thread. The condition is tried before the clock is read, so one
// that already holds succeeds even with a timeout of 0, and the unsigned difference survives a
// wrap of the tick counter.
bool Wait(const std::function<bool()>& condition, int timeoutMs)
{
    const uint32_t start = plat::GetTickCount();
    while (!condition()) {
        if (plat::GetTickCount() - start > static_cast<uint32_t>(timeoutMs)) return false;
        plat::Sleep(20);
    }
    return true;
}

// Pixels other than the background where the fitted picture goes: a picture has arrived when
// most of them are.
bool PictureShownOver(std::uint32_t background)
{
    std::vector<std::uint32_t> screen;
    plat::ComposeScreen(screen);
    int lit = 0;
    for (int y = 26 + 34; y < 26 + 34 + 180; y += 4)
        for (int x = 10; x < 230; x += 4)
            lit += screen[static_cast<size_t>(y) * plat::kScreenWidth + static_cast<size_t>(x)] !=
                   background;
    // Every fourth pixel in both directions gives 45 rows of 55 points, 2475 in all, so at least
    // 1238 must differ from the background.
    return lit > (180 / 4) * (220 / 4) / 2;
}

// The live view is measured against black; VisitPlayback calls PictureShownOver with white
// instead.
bool PictureShown() { return PictureShownOver(0); }

// The channel the DVR simulator was last asked to select, or -1.
int LastSelectedChannel(const sim::DvrSim& dvr)
{
    // Goes through the whole record and keeps the last match, so the result is the newest select.
    // A select with fewer than 4 bytes of data is passed over, since the channel is read as 32
    // bits.
    int channel = -1;
    for (const sim::DvrSimCommandRecord& c : dvr.Commands())
        if (c.m_nCode == uint32_t(kDvrSelectCamera) && c.m_Data.size() >= 4)
            channel = int(sim::DvrGetLe32(c.m_Data.data()));
    return channel;
}

// Says what the visit did, on stdout and in the trace.
void Say(const std::string& line)
{
    plat::Trace("Demo: %s\n", line.c_str());
    std::printf("Visit: %s\n", line.c_str());
    // Flushed so that progress shows during the visit even when stdout is a pipe.
    std::fflush(stdout);
}

// Live, connect, watch, next camera, snapshot, stop; then the DVR the same way, and the
// recordings. Each step leaves a screenshot.
class Visit {
public:
    // Keeps a reference to the simulator, which must outlive the visit.
    Visit(std::string outDir, const sim::DvrSim& dvr, std::string dvrPassword)
        : m_szOut(std::move(outDir)), m_Dvr(dvr), m_szDvrPassword(std::move(dvrPassword))
    {
    }

    // Runs on the driver thread, while WinMain and its windows run on the thread that started it.
    void Run()
    {
        // WinMain is called after this thread starts, so the window may not exist yet and is
        // polled for up to 5 s. The condition stores the handle as it tests it.
        const plat::HWND main = [] {
            plat::HWND h;
            (void)Wait([&] { return bool(h = plat::FindWindow(u"HelloApp", nullptr)); }, 5000);
            return h;
        }();
        Shot("main-window");
        // A visit whose screenshots cannot be kept shows nobody anything.
        if (!m_bWriteFailed) Tour(main);
        // Reached with or without a tour: the message loop has to be told to end, or
        // RunHeadlessVisit would stay in WinMain until the deadline.
        plat::headless::ChooseMenuItem(IDM_EXIT);
        plat::PostMessage(main, plat::WM_CLOSE, 0, 0);
    }

    void Tour(plat::HWND main)
    {
        // Opens the dialog by the same route as a run with a display. A missing hint is noted by
        // Step, and the tour still goes on to connect.
        QueueFirstRunGuide();
        (void)Step(
            Wait([] { return bool(plat::GetDlgItem(plat::headless::TopWindow(), kConnectHintId)); },
                 5000),
            "the connection dialog did not open with its hint");
        Shot("connect-dialog");
        plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
        // All that follows hangs on this first picture. Without one the camera change, the
        // snapshot, the DVR and the recordings are left out, and Step has marked the visit as
        // incomplete.
        if (Step(Wait(PictureShown, 15000), "no picture arrived")) {
            // A repaint of the window clears it until the next frame lands; shoot a picture.
            plat::Sleep(500);
            (void)Wait(PictureShown, 5000);
            Shot("live-1");
            plat::Sleep(1000);
            (void)Wait(PictureShown, 5000);
            Shot("live-2");
            plat::headless::ChooseMenuItem(IDM_LIVE_NEXT_CAM);
            // A fixed pause, unlike the DVR part, which looks up the selected channel in the
            // simulator's record. The shot shows whatever is on screen after 1.5 s.
            plat::Sleep(1500);
            Shot("next-camera");
            plat::headless::ChooseMenuItem(IDM_LIVE_SNAPSHOT);
            // The result is kept for the summary line below; a missing snapshot does not stop the
            // tour.
            const bool saved = Step(Wait(SnapshotSaved, 5000), "the snapshot was not saved");
            Shot("snapshot");
            // The main window has to be on top again before VisitDvr, which starts by choosing
            // from the main menu.
            plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
            (void)Step(Wait([&] { return plat::headless::TopWindow() == main; }, 10000),
                       "the Live View window did not close");
            Shot("stopped");
            Say(std::string("Video Server: pictures shown, the next camera, ") +
                (saved ? "a snapshot" : "no snapshot") + ", stopped");
            VisitDvr(main);
            VisitPlayback(main);
        }
    }

    // "Live" again with the DVR's port, user and password typed into the dialog as a person
    // would; then the third camera entry, which is channel 5 past the gaps of channels 0, 2, 5.
    void VisitDvr(plat::HWND main)
    {
        plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
        if (!Step(Wait([] { return bool(plat::GetDlgItem(plat::headless::TopWindow(), IDC_PORT)); },
                       5000),
                  "the connection dialog did not open for the DVR"))
            return;
        // The focus starts on the host box, which holds 127.0.0.1 already.
        const std::u16string password = plat::FromUtf8(m_szDvrPassword);
        // Each turn moves down one field from the host, so the list must keep the dialog's order:
        // port, user, password. Clearing comes before typing because a field may already hold a
        // saved value.
        for (const std::u16string& text :
             {plat::FromUtf8(std::to_string(m_Dvr.Port())), std::u16string(u"admin"), password}) {
            plat::headless::Key(plat::VK_DOWN);
            plat::headless::ChooseMenuItem(IDM_CONNECT_CLEAR);
            plat::headless::TypeText(text);
        }
        // Compares lengths only, which is enough to tell that the last field has taken all its
        // characters.
        const auto typed = [&] {
            return plat::GetWindowTextLength(plat::GetDlgItem(
                       plat::headless::TopWindow(), IDC_PASSWORD)) == int(password.size());
        };
        // Waiting keeps a half-typed password out of the picture. If it times out, just the shot
        // is dropped and the connect goes ahead.
        if (Wait(typed, 5000)) Shot("dvr-connect");
        plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
        if (!Step(Wait(PictureShown, 15000), "no picture came from the DVR")) return;
        Say("DVR: connected, camera entry 1 shown");
        // One entry at a time, each select seen by the DVR before the next.
        bool switched = true;
        for (const int channel : {2, 5}) {
            plat::headless::ChooseMenuItem(IDM_LIVE_NEXT_CAM);
            // Entries 1, 2 and 3 are channels 0, 2 and 5, so the first press must give 2 and the
            // second 5. On a failure the third camera's picture is skipped, while the stop below
            // still runs.
            if (!Step(Wait([&] { return LastSelectedChannel(m_Dvr) == channel; }, 5000),
                      "the DVR camera did not switch")) {
                switched = false;
                break;
            }
        }
        // Frames sent from now on are of the camera selected last.
        const int frames = m_Dvr.Count(sim::DvrSimEvent::Frame);
        // With 40 frames counted so far, this waits until there are 43. When switched is false
        // neither wait runs, so the failed switch is not reported a second time.
        if (switched && Step(m_Dvr.WaitFor(sim::DvrSimEvent::Frame, frames + 3, 5000) &&
                                 Wait(PictureShown, 5000),
                             "no picture came from the DVR's third camera")) {
            Shot("dvr-camera-3");
            Say("DVR: switched to camera entry 3 over the gaps, channel " +
                std::to_string(LastSelectedChannel(m_Dvr)) + " shown");
        }
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        if (Step(Wait([&] { return plat::headless::TopWindow() == main; }, 10000),
                 "the DVR's Live View window did not close"))
            Say("DVR: stopped");
    }

    // "Rpb", "Tesmo DVR": camera 1's list, then a recording playing for a few seconds.
    void VisitPlayback(plat::HWND main)
    {
        plat::headless::ChooseMenuItem(IDM_TYPE_RPB);
        plat::headless::ChooseMenuItem(IDM_RPB_TESMO_DVR);
        plat::HWND list;
        // Looks the list up again at each poll, because the playback window may not be open yet,
        // and leaves the handle in list for the steps below.
        const auto rows = [&] {
            list = plat::GetDlgItem(plat::headless::TopWindow(), IDC_RECORD_LIST);
            return list && plat::SendMessage(list, plat::LB_GETCOUNT, 0, 0) > 0;
        };
        if (!Step(Wait(rows, 15000), "the recordings were not listed")) return;
        plat::Sleep(500);  // the camera names follow the first page
        Shot("playback-list");
        (void)plat::SendMessage(list, plat::LB_SETCURSEL, 2, 0);
        // Plays the row just selected, index 2, which is the third in the list.
        plat::headless::ChooseMenuItem(IDM_RPB_PLAY);
        // The simulator sends as fast as the window takes the frames: the recording lasts
        // about a second.
        const bool played = Step(
            Wait([&] { return !plat::IsWindowVisible(list) && PictureShownOver(0xFFFFFF); }, 5000),
            "the recording did not play");
        // It counts as played when the list is hidden and the picture area is mostly no longer
        // white. Stop and exit follow in either case, so that the window closes.
        if (played) Shot("playback-playing");
        plat::headless::ChooseMenuItem(IDM_RPB_STOP);
        plat::headless::ChooseMenuItem(IDM_RPB_EXIT);
        // The worker says goodbye as the window closes.
        if (Wait([] { return plat::headless::MessageBoxText() == u"Disconnect"; }, 10000))
            plat::headless::Key(plat::VK_RETURN);
        // Step comes only after the "Disconnect" box has been answered, because it treats any open
        // message box as a failure.
        if (Step(Wait([&] { return plat::headless::TopWindow() == main; }, 10000),
                 "the playback window did not close") &&
            played)
            Say("Recording server: camera 1's recordings listed, one played, stopped");
    }

    // RunHeadlessVisit reads these results after joining the driver thread, so the plain members
    // need no lock.
    [[nodiscard]] bool Completed() const { return m_bCompleted; }
    [[nodiscard]] bool WriteFailed() const { return m_bWriteFailed; }
    [[nodiscard]] const std::vector<std::string>& Shots() const { return m_Shots; }

private:
    // Judges a step by ok and by the screen. An open message box outranks ok: its text is printed
    // in place of failure, Enter closes it, and the step fails even if the awaited condition came
    // true. m_bCompleted goes from true to false and never back, so one bad step marks the whole
    // visit.
    bool Step(bool ok, const char* failure)
    {
        const std::u16string box = plat::headless::MessageBoxText();
        if (!box.empty()) {
            PrintError(box);
            plat::headless::Key(plat::VK_RETURN);
            m_bCompleted = false;
            return false;
        }
        if (!ok) {
            PrintError(std::string(failure));
            m_bCompleted = false;
        }
        return ok;
    }

    // Numbers the files in the order they are taken, beginning with "1-main-window.png". The
    // number rises even when a file can't be written.
    void Shot(const char* name)
    {
        // The screen as it stands once the window thread has painted what it had queued: a
        // call queued behind the paints runs after them.
        auto settled = std::make_shared<std::atomic<bool>>(false);
        // The flag is held by shared pointer and captured by value, because the queued call may
        // run after the 5 s wait has given up and this function has returned.
        plat::headless::Call([settled] { *settled = true; });
        (void)Wait([&] { return settled->load(); }, 5000);
        const std::string path =
            (std::filesystem::path(m_szOut) / (std::to_string(++m_nShot) + "-" + name + ".png"))
                .string();
        if (plat::headless::SaveScreenshot(path)) {
            m_Shots.push_back(path);
        } else if (!m_bWriteFailed) {
            // Printed for the first failure only; later ones pass silently, as m_bWriteFailed is
            // already set.
            PrintError("cannot write the screenshot " + path);
            m_bWriteFailed = true;
        }
    }

    // The live view's snapshot is in the visit's storage root.
    static bool SnapshotSaved()
    {
        // With the error code, a root that can't be opened gives an empty walk and not an
        // exception, so Wait simply tries again. Any .jpg will do, because the root was made for
        // this run and starts out empty.
        std::error_code ec;
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(plat::StorageRoot(), ec))
            if (e.path().extension() == ".jpg") return true;
        return false;
    }

    std::string m_szOut;
    // Owned by RunDemoCommand, which stops it after the visit has ended.
    const sim::DvrSim& m_Dvr;
    std::string m_szDvrPassword;
    int m_nShot = 0;
    bool m_bCompleted = true;
    // Set by Shot. It calls off the tour if the very first picture fails, and later makes the exit
    // code kExitWrite.
    bool m_bWriteFailed = false;
    std::vector<std::string> m_Shots;
};

// Five digits at most keep the sum from overflowing. On failure port may hold a partial or
// out-of-range number, such as 70000, so use it only when the result is true.
bool IsPlainPort(std::u16string_view text, int& port)
{
    port = 0;
    if (text.empty() || text.size() > 5) return false;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        port = port * 10 + (c - u'0');
    }
    return port >= 1 && port <= 65535;
}

int RunHeadlessVisit(const std::string& outDir, const sim::DvrSim& dvr, const std::string& password)
{
    Visit visit(outDir, dvr, password);
    // Written by the driver thread and polled by this one, hence atomic.
    std::atomic<int> done{0};
    plat::Thread driver;
    // Set before the driver starts, so that a visit that gets stuck can't keep the loop in WinMain
    // running for good. It is lifted again with 0 after the join.
    plat::headless::SetLoopDeadline(kVisitDeadlineMs);
    if (!driver.Start([&] {
            visit.Run();
            done = 1;
            return 0u;
        })) {
        PrintError(std::string("cannot start the demo"));
        return kExitCannotRun;
    }
    (void)WinMain(plat::HINSTANCE(1), nullptr, u"", plat::SW_SHOW);
    // The loop ended; let the visit finish what it was doing.
    while (!done) (void)plat::headless::RunUntilIdle(50);
    driver.Join();
    plat::headless::SetLoopDeadline(0);
    for (const std::string& path : visit.Shots()) std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    // A screenshot that could not be written outranks a failed step. The paths of those that were
    // saved are printed in either case.
    if (visit.WriteFailed()) return kExitWrite;
    return visit.Completed() ? kExitOk : kExitCannotRun;
}

}  // namespace

// Queues the menu choice first and the hint behind it, so the dialog can be open by the time
// AddConnectHint looks for it. With a display this is called before WinMain; in the scripted visit
// it comes from the driver thread.
void QueueFirstRunGuide()
{
    plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
    plat::headless::Call(AddConnectHint);
}

int SavedLoopbackPort()
{
    tConnectSettings saved;
    if (ReadSettingsFile(0, saved) < 2) return 0;
    const std::u16string_view host = plat::TextView(saved.szHost);
    int port = 0;
    if ((host == u"127.0.0.1" || host == u"localhost") &&
        IsPlainPort(plat::TextView(saved.szPort), port))
        return port;
    return 0;
}

int RunDemoCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Starts the bundled Video Server simulator and opens the viewer on it, with the \"Live\n"
        "Connect\" dialog open: choose \"Control\" (F2), then \"Connect\". The address is filled "
        "in\n"
        "when you have no live settings yet (your own settings are never overwritten).\n"
        "Without a display a short visit runs by itself and its screenshots are saved as PNG\n"
        "files in a new folder in the temporary folder (or --out DIR); their paths are printed.\n"
        "The recording server simulator runs beside it: choose \"Rpb\", then \"Select\", \"Tesmo\n"
        "DVR\" (user \"admin\" with the password printed). So does the DVR simulator: in the\n"
        "\"Live Connect\" dialog type its port, user \"admin\" and the same password.",
        "orvela demo"};
    bool headless = false;
    std::string home;
    std::string out;
    int scale = 2;
    app.add_flag("--headless", headless, "Run the scripted visit on the in-memory screen");
    app.add_option("--home", home, "Storage root for settings and snapshots (with a display)");
    app.add_option("--out", out,
                   "Folder for the screenshots of the scripted visit (default: a new one in the "
                   "temporary folder)");
    app.add_option("--scale", scale, "Size of a screen pixel on the desktop")
        ->check(CLI::Range(1, 8));
    bool relay = false;
    app.add_flag("--relay", relay,
                 "Also run `orvela relay` on the Video Server simulator and print its URL");
    if (int rc = 0; !ParseCommandLine(app, argc, argv, rc)) return rc;

    const char* envPassword = std::getenv("ORVELA_SIM_PASSWORD");
    // A variable that is set but empty counts as unset, and a password is generated further down.
    if (envPassword && *envPassword && !sim::SimPasswordUsable(envPassword)) {
        std::fputs(sim::kSimPasswordRule, stderr);
        return kExitUsage;
    }
    plat::BackendOptions options;
    options.scale = scale;
    options.kind = plat::BackendKind::Sdl;
    // SDL may find a driver without any screen to show it on; only a desktop session counts.
    const bool desktop =
        std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    // The order matters: with --headless or outside a desktop session the backend is not started
    // at all. If it fails to start, the scripted visit runs instead.
    const bool display = !headless && desktop && plat::StartBackend(options);

    std::string tempHome;
    if (display) {
        // The --home folder has an effect only here; the scripted visit makes its own root.
        if (!home.empty()) plat::SetStorageRoot(home);
    } else {
        // The visit runs in a storage root of its own, so no settings of the user's are read or
        // written; its snapshot is kept with the screenshots.
        std::error_code ec;
        if (out.empty()) {
            // Never the checkout or the current folder: a folder of its own the user is told of.
            std::string shots =
                (std::filesystem::temp_directory_path(ec) / "orvela-demo-shots-XXXXXX").string();
            // mkdtemp replaces the XXXXXX in place, so shots is a usable name only on success.
            // Otherwise out stays empty, and the check below reports it.
            if (!ec && mkdtemp(shots.data()) != nullptr) out = shots;
        } else if (std::filesystem::create_directories(out, ec); ec) {
            PrintError("cannot make the folder " + out + ": " + ec.message());
            return kExitWrite;
        }
        // Made absolute so that the printed paths hold from any folder.
        if (!out.empty()) out = std::filesystem::absolute(out, ec).string();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvela-demo-XXXXXX").string();
        // The earlier results are tested first, so the storage folder is not created when the
        // screenshot folder has already failed.
        if (out.empty() || ec || mkdtemp(pattern.data()) == nullptr) {
            PrintError("cannot make the folder " +
                       (out.empty() ? std::string("for the screenshots") : out) +
                       (ec ? ": " + ec.message() : std::string()));
            return kExitWrite;
        }
        // Found out now, not after a visit that saves nothing.
        if (access(out.c_str(), W_OK | X_OK) != 0) {
            PrintError("cannot write into the folder " + out + ": " + std::strerror(errno));
            // Removes the storage folder made just above, because this return does not reach the
            // removal at the end.
            std::filesystem::remove_all(pattern, ec);
            return kExitWrite;
        }
        tempHome = pattern;
        plat::SetStorageRoot(tempHome);
        std::printf("Screenshots go to %s\n", out.c_str());
    }

    const std::string password = envPassword && *envPassword ? envPassword : sim::GeneratedPassword();
    sim::VideoServerSim server(sim::VsDemoConfig(password));
    // Looked up only with a display; the visit's new storage root holds no settings yet.
    const int savedPort = display ? SavedLoopbackPort() : 0;
    // A saved port that can't be had, for instance because another program holds it, gives a
    // negative result, and the next line starts the server without a given port.
    int port = savedPort ? server.Start(static_cast<uint16_t>(savedPort)) : -1;
    if (port < 0) port = server.Start();
    if (port < 0) {
        PrintError(std::string("cannot start the simulator"));
        return kExitCannotRun;
    }
    // A generated password is printed because the user has to type it; one from the environment is
    // only referred to by the variable's name.
    std::printf(
        "Video Server simulator on 127.0.0.1:%d (users \"Guest\" with no password, \"admin\" with "
        "%s)\n",
        port,
        envPassword && *envPassword ? "the password in ORVELA_SIM_PASSWORD" : password.c_str());

    // Declared after server, so on an early return it is destroyed before the simulator it
    // connects to.
    DemoRelay relayed;
    if (relay) {
        std::string line, error;
        if (!relayed.Start(port, password, line, error)) {
            PrintError(error);
            return kExitCannotRun;
        }
        std::printf("%s (the simulator's cameras as MJPEG in a browser)\n", line.c_str());
    }

    sim::PlaybackSim recordings(sim::RpbDemoConfig(password));
    const int playbackPort = recordings.Start();
    if (playbackPort < 0) {
        PrintError(std::string("cannot start the recording simulator"));
        return kExitCannotRun;
    }
    std::printf("Recording server simulator on 127.0.0.1:%d (user \"admin\", the same password)\n",
                playbackPort);

    sim::DvrSim dvr(sim::DvrDemoConfig(password));
    const int dvrPort = dvr.Start();
    if (dvrPort < 0) {
        PrintError(std::string("cannot start the DVR simulator"));
        return kExitCannotRun;
    }
    // Joins the channel numbers for the message, as in "0, 2, 5".
    std::string channels;
    for (const sim::DvrSimCamera& c : dvr.Config().m_Cameras)
        channels += (channels.empty() ? "" : ", ") + std::to_string(c.m_nChannel);
    std::printf(
        "DVR simulator on 127.0.0.1:%d (user \"admin\", the same password; cameras on "
        "channels %s)\n",
        dvrPort, channels.c_str());
    // Slot 1 holds the recording server's settings and slot 0 the live ones. Each is written only
    // if its file does not exist, so a user's own settings stay as they are.
    if (!std::filesystem::exists(plat::HostPath(SettingsFilePath(1)))) {
        // The visit's own storage root may keep the password; a user's is never given it.
        (void)WriteSettingsFile(1, u"127.0.0.1", plat::FromUtf8(std::to_string(playbackPort)),
                                u"admin", display ? u"" : plat::FromUtf8(password), u"");
    }

    const std::string settings = plat::HostPath(SettingsFilePath(0));
    if (!std::filesystem::exists(settings)) {
        (void)WriteSettingsFile(0, u"127.0.0.1", plat::FromUtf8(std::to_string(port)), u"", u"",
                                u"");
    } else if (display && port != savedPort) {
        // Said only when the kept settings do not lead to the simulator. With 5000 saved and the
        // server on 5000 nothing is printed; if it had to take another port, the user is told
        // which.
        std::printf(
            "Your live settings are kept; type 127.0.0.1 and port %d to watch the simulator.\n",
            port);
    }
    // Flushed before the viewer takes over this thread, so the addresses and the password can be
    // read while it runs.
    std::fflush(stdout);

    int rc = 0;
    if (display) {
        // Queued ahead of WinMain, which does not return until the viewer is closed.
        QueueFirstRunGuide();
        rc = WinMain(plat::HINSTANCE(1), nullptr, u"", plat::SW_SHOW);
        plat::StopBackend();
    } else {
        rc = RunHeadlessVisit(out, dvr, password);
        std::error_code ec;
        // Copies the visit's snapshots next to the screenshots before the temporary root is
        // deleted.
        for (const auto& e : std::filesystem::recursive_directory_iterator(tempHome, ec)) {
            if (e.path().extension() != ".jpg") continue;
            const std::string kept = (std::filesystem::path(out) / e.path().filename()).string();
            std::ifstream in(e.path(), std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            if (plat::ReplaceFileHost(kept, bytes.data(), bytes.size())) {
                std::printf("%s\n", kept.c_str());
            } else {
                PrintError("cannot write " + kept);
                // Replaces the visit's own result, and the loop goes on to the remaining
                // snapshots.
                rc = kExitWrite;
            }
        }
        // This also deletes the recording server's settings, which hold the password in a scripted
        // visit.
        std::filesystem::remove_all(tempHome, ec);
    }
    relayed.Stop();  // its sessions log out while the simulator still answers
    server.Stop();
    recordings.Stop();
    dvr.Stop();
    return rc;
}

}  // namespace orvela::cli
