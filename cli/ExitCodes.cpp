/*
 * Holds one table of exit codes and their meanings and serves it in two forms: as a span for
 * callers that walk it, and as help text wrapped to a fixed width. Both read the same rows, so a
 * changed row shows up in each.
 */
#include "cli/ExitCodes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvela::cli {

namespace {

// The size must match the rows: one too many does not compile, one too few leaves an empty entry
// at the end.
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
    constexpr std::size_t kWidth = 78;
    constexpr std::size_t kIndent = 6;
    std::string text = "Exit status:\n";
    for (const ExitCodeMeaning& e : kTable) {
        std::string line = (e.m_nCode < 10 ? "   " : "  ") + std::to_string(e.m_nCode) + "  ";
        std::string_view words = e.m_szMeaning;
        // Wrapped at the spaces, continued under the meaning's first word.
        while (!words.empty()) {
            // The code column fills 6 characters for one or two digits, the same as kIndent, so
            // each line has 78 - 6 = 72 for words.
            const std::size_t room = kWidth - line.size();
            std::size_t cut = words.size();
            if (cut > room) {
                // A space at index 72 still counts, since the 72 characters before it fit. A
                // longer first word is left whole and overruns the width.
                cut = words.rfind(' ', room);
                if (cut == std::string_view::npos) cut = words.find(' ');
                if (cut == std::string_view::npos) cut = words.size();
            }
            line += words.substr(0, cut);
            // Drops the space at the break too; the last piece has none, hence the min.
            words.remove_prefix(std::min(words.size(), cut + 1));
            text += line + "\n";
            line.assign(kIndent, ' ');
        }
    }
    return text;
}

}  // namespace orvela::cli
