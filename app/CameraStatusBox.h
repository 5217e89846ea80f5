#pragma once

// The camera status box: a title row and eight rows of two cameras each, drawn over the
// live view while a DVR reports the states of its 16 cameras.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/gfx/UiTypes.h"

namespace orvela {

inline constexpr int kStatusCameras = 16;
inline constexpr int kStatusRows = 10;  // the box uses nine of them
// "NN " and a 10-character status text, with room for the terminator.
inline constexpr int kCameraLabelRoom = 14;

// The 10-character text of a status byte; bytes above 3 read "Unknown   ".
[[nodiscard]] std::u16string_view CameraStatusText(std::uint8_t status);

// "01 Normal    " for camera 1 (1-based) in state 0.
void FormatCameraLabel(int camera, std::uint8_t status, char16_t (&label)[kCameraLabelRoom]);

// Draws the box into the client rectangle with the DC's current text colours.
void DrawCameraStatusBox(plat::HDC hdc, const plat::RECT& client,
                         const std::array<std::uint8_t, kStatusCameras>& status);

}  // namespace orvela
