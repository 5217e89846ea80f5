#include "cli/ExitCodes.h"

#include <array>

namespace orvela::cli {

namespace {

constexpr std::array<ExitCodeMeaning, 11> kTable = {{
    {kExitOk, "done"},
    {kExitUsage, "usage: a bad option or value, an unknown command, an unreadable password, a "
                 "camera the server does not list"},
    {kExitNetwork, "network unavailable"},
    {kExitConnect, "connect failed: refused, unknown host, no answer in time"},
    {kExitLogin, "name or password refused"},
    {kExitTooManyUsers, "too many users"},
    {kExitLostConnection, "lost connection or time-out after the connect, video lost, a "
                          "picture size that cannot be shown"},
    {kExitWrite, "file error: a file or folder could not be written"},
    {kExitNotThere, "not there: the camera has no PTZ (or the DVR does not permit it), no "
                    "such recording"},
    {kExitUnsupported, "the camera's protocol or the DVR does not support the action"},
    {kExitCannotRun, "cannot run here: no display, a port the simulator cannot listen on, out "
                     "of memory, a failed step of the demo"},
}};

}  // namespace

std::span<const ExitCodeMeaning> ExitCodeTable() { return kTable; }

std::string ExitCodeHelp()
{
    std::string text = "Exit status:\n";
    for (const ExitCodeMeaning& e : kTable) {
        text += e.m_nCode < 10 ? "   " : "  ";
        text += std::to_string(e.m_nCode) + "  " + e.m_szMeaning + "\n";
    }
    return text;
}

}  // namespace orvela::cli
