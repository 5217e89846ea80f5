#pragma once

// orvela export: saves one recording of a recording server as an MPEG-4 Part 2 elementary
// stream, or as one JPEG file per frame.
namespace orvela::cli {

[[nodiscard]] int RunExportCommand(int argc, const char* const* argv);

}  // namespace orvela::cli
