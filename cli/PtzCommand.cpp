#include "cli/PtzCommand.h"

#include <charconv>
#include <memory>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CommandLine.h"
#include "cli/DvrTool.h"
#include "cli/LiveQueue.h"
#include "core/LiveConnect.h"
#include "core/LivePtz.h"
#include "core/LiveSession.h"
#include "platform/kernel/Files.h"
#include "protocol/videoserver/VsControl.h"
#include "ptz/DvrPtzRoad.h"
#include "ptz/PtzDefinition.h"

namespace orvela::cli {

namespace {

struct ActionName {
    const char* m_szName;
    uint32_t m_nId;
};
constexpr ActionName kActionNames[] = {
    {"up", IDM_PTZ_UP},
    {"down", IDM_PTZ_DOWN},
    {"left", IDM_PTZ_LEFT},
    {"right", IDM_PTZ_RIGHT},
    {"zoomin", IDM_PTZ_ZOOM_IN},
    {"zoomout", IDM_PTZ_ZOOM_OUT},
    {"near", IDM_PTZ_NEAR},
    {"far", IDM_PTZ_FAR},
    {"home", IDM_PTZ_HOME},
    {"auto", IDM_PTZ_AUTO},
    {"autofocus", IDM_PTZ_AUTO_FOCUS},
};
constexpr std::string_view kPresetPrefix = "preset:";
// A DVR's PTZ thread pauses half a second between polls; slack on top of a poll's bound.
constexpr uint32_t kPollSlackMs = 1000;

// Whether the "Control" menu would offer the item for this camera.
bool MenuEnables(const LiveSession& s, uint32_t id)
{
    // Stays false if the menu builder never reports the id, so an item the menu lacks counts as
    // disabled.
    bool enabled = false;
    BuildPtzMenuStates(PtzMenuInputOf(s), [&](uint32_t item, bool on) {
        if (item == id) enabled = on;
    });
    return enabled;
}

class PtzRun {
public:
    ~PtzRun()
    {
        // Live view is stopped while the session still exists, and the session goes before the
        // queue. The pointer is null when the allocation in Run failed.
        if (m_pSession) (void)m_pSession->StopLiveView();
        m_pSession.reset();
    }

    int Run(const LiveToolOptions& o, const std::u16string& password, uint32_t id,
            const std::string& action)
    {
        m_pSession.reset(new (std::nothrow) LiveSession(&m_Queue));
        if (!m_pSession) {
            PrintError(std::string("out of memory"));
            return kExitCannotRun;
        }
        LiveSession& s = *m_pSession;
        bool dvr = false;
        const int connected = ConnectLiveTool(s, o, password, &dvr);
        if (connected != kExitOk) return connected;
        if (dvr) {
            if (const int rc = StartDvrTool(s, m_Queue, o.m_nCamera); rc != kExitOk) return rc;
        }
        // The connect and a camera switch have read the dome record or the DVR's camera-select
        // reply, as the window's menus see it.
        const std::string camera = "camera " + std::to_string(o.m_nCamera);
        if (s.m_bCameraPtz == 0) {
            PrintError(camera + " has no PTZ");
            return kExitNoPtz;
        }
        if (!dvr && !MenuEnables(s, id)) {
            // A Video Server camera's actions come from the definition files: without them no
            // protocol supports anything.
            std::string text;
            if (!ReadPtzProgramFile(kPtzInfoIniPath, text)) {
                PrintError("the camera definitions were not found: no " +
                           plat::ProgramFile("PtzProto/Info.ini") + " (the program data folder " +
                           plat::ProgramDir() + "; ORVELA_PROGRAM_DIR names another)");
                return kExitCannotRun;
            }
        }
        if (!MenuEnables(s, id)) {
            // A DVR's camera-select reply says what its menu offers.
            PrintError(dvr ? "the DVR offers no \"" + action + "\" for " + camera
                           : "the PTZ protocol of " + camera + " does not support \"" + action +
                                 "\"");
            return kExitUnsupported;
        }
        if (dvr) {
            PtzRequest request;
            if (!PtzRequestOfMenuId(id, request) || DvrPtzCode(request) == 0) {
                PrintError("a DVR has no PTZ code for \"" + action + "\"");
                return kExitUnsupported;
            }
            // As the window, the code goes only once a poll of the PTZ thread has granted PTZ.
            // The poll's exchange has the reply bound; the wait adds a poll's pause to it.
            const uint32_t bound = s.m_nDvrReplyMs;
            const int permission = AwaitPtzPermission(s, bound + kPollSlackMs);
            if (permission == 0) {
                PrintError("the DVR does not permit PTZ on " + camera);
                return kExitNoPtz;
            }
            if (permission < 0) {
                PrintError(std::u16string(kDisconnectText) + u" (no PTZ permission came from the "
                                                             u"DVR's side channel)");
                return kExitLostConnection;
            }
            s.m_nLastPtzSend = int(DvrPtzSend::None);
        }
        const uint32_t failures = s.m_nControlFailures;
        (void)RunPtzMenuCommand(s, id);
        if (dvr) return DvrOutcome(s, action, camera);
        // The window goes on past a failed exchange; a tool says so.
        if (s.m_nControlFailures != failures) {
            PrintError(std::u16string(kDisconnectText) +
                       u" (the Video Server did not answer the PTZ request)");
            return kExitLostConnection;
        }
        return kExitOk;
    }

private:
    // What the side channel made of the action's code.
    static int DvrOutcome(const LiveSession& s, const std::string& action,
                          const std::string& camera)
    {
        switch (DvrPtzSend(s.m_nLastPtzSend.load())) {
        case DvrPtzSend::Accepted: return kExitOk;
        case DvrPtzSend::Refused:
        case DvrPtzSend::NotAllowed:
            PrintError("the DVR refused \"" + action + "\" on " + camera);
            return kExitNoPtz;
        case DvrPtzSend::None:
            PrintError(std::u16string(kDisconnectText) +
                       u" (the side channel stayed busy; the action was not sent)");
            return kExitLostConnection;
        case DvrPtzSend::Failed: break;
        }
        PrintError(std::u16string(kDisconnectText) +
                   u" (the DVR's side channel did not answer the action)");
        return kExitLostConnection;
    }

    // Before the session, which posts into it until it is gone.
    LiveQueue m_Queue;
    std::unique_ptr<LiveSession> m_pSession;
};

}  // namespace

// Fixed names must match whole and in lower case; anything else has to be the prefix and a number.
// "preset:3" leaves the digits "3", so k is 3 and the id comes from index 2. On false, id is left
// as it was.
bool PtzMenuIdOfAction(std::string_view action, uint32_t& id)
{
    for (const ActionName& a : kActionNames) {
        if (action == a.m_szName) {
            id = a.m_nId;
            return true;
        }
    }
    // substr stops at the end of a shorter action, which then just compares unequal.
    if (action.substr(0, kPresetPrefix.size()) != kPresetPrefix) return false;
    const std::string_view digits = action.substr(kPresetPrefix.size());
    int k = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
    // from_chars stops at the first character that does not belong to the number, so "preset:3x"
    // fails the end test. An empty rest or an overflow sets ec, and "preset:0" or "preset:-1"
    // parses but fails the range test.
    if (ec != std::errc{} || end != digits.data() + digits.size() || k < 1 || k > kPtzMenuPresets)
        return false;
    id = kPtzPresetIds[k - 1];
    return true;
}

int RunPtzCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Connects to a Video Server or a DVR as the Live View window does, selects a camera and\n"
        "runs one pan-tilt-zoom action as its \"Control\" menu item does. On a Video Server:\n"
        "the start command, the wait of its stop time and the stop command. On a DVR: one code\n"
        "on the side channel, once a permission poll has granted PTZ (\"autofocus\" has none).\n"
        "Actions: up, down, left, right, zoomin, zoomout, near, far, home, auto, autofocus,\n"
        "preset:K (go to preset K, 1 to 16).\n"
        "The password is never taken from the command line: --password-env VAR or\n"
        "--password-file FILE (a private file, mode 600); without either it is empty, without\n"
        "--user the connection logs in as \"Guest\".\n"
        "It says done only once the server answered the action (on a DVR: once its side\n"
        "channel accepted the code).",
        "orvela ptz"};
    LiveToolOptions o;
    std::string action;
    AddLiveToolOptions(app, o);
    AddTimeoutOption(app, o.m_nTimeoutSeconds);
    app.add_option("--action", action, "The action (see above)")->required();
    if (int rc = 0; !ParseCommandLine(app, argc, argv, rc)) return rc;
    uint32_t id = 0;
    if (!PtzMenuIdOfAction(action, id)) {
        PrintError("unknown action \"" + action +
                   "\" (up, down, left, right, zoomin, zoomout, near, far, home, "
                   "auto, autofocus, preset:K)");
        return kExitUsage;
    }
    std::u16string password;
    if (!ReadToolPassword(o, password)) return kExitUsage;
    PtzRun run;
    const int rc = run.Run(o, password, id, action);
    std::fill(password.begin(), password.end(), u'\0');
    return rc;
}

}  // namespace orvela::cli
