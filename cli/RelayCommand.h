#pragma once

namespace orvela::cli {

// orvela relay --config FILE, or the short form for one device: every camera of the devices
// as MJPEG, snapshots, status and metrics over HTTP until SIGINT or SIGTERM.
int RunRelayCommand(int argc, const char* const* argv);

}  // namespace orvela::cli
