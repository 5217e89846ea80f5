#pragma once

// orvela recordings: lists a camera's recordings from a recording server, oldest first.
namespace orvela::cli {

[[nodiscard]] int RunRecordingsCommand(int argc, const char* const* argv);

}  // namespace orvela::cli
