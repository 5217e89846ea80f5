#pragma once

// `orvela demo`: the Video Server, recording server and DVR simulators in this process and the
// viewer on them. With a display the user drives the viewer; without one a scripted visit runs
// on the headless screen and its screenshots are saved as PNG files.

namespace orvela::cli {

// The port the live settings name when their host is this machine, or 0 (no settings, another
// host, no plain port number). A demo run before wrote them; the simulator listens there again
// so that the dialog still leads to it.
[[nodiscard]] int SavedLoopbackPort();

// The line the demo adds to the connection dialog, a static item with this id.
inline constexpr const char16_t* kConnectHint = u"Press Control (F2), then Connect";
inline constexpr int kConnectHintId = 1990;

// Queues what a first demo run does once the main window takes input: "Live", so the
// pre-filled connection dialog opens, and the hint line in it.
void QueueFirstRunGuide();

// argv[0] is the command's own name ("demo").
[[nodiscard]] int RunDemoCommand(int argc, const char* const* argv);

}  // namespace orvela::cli
