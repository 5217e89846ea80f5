#pragma once

// Which library decodes the pictures. xvid is the reference; libavcodec decodes the same
// streams to pictures within a few levels of xvid's, and is faster at large pictures.
enum class DecoderBackend { Xvid, Libavcodec };

// The backend for a picture of the given size: ORVELA_DECODER (xvid or libavcodec) when set
// to one of them, else the measured default for the size.
[[nodiscard]] DecoderBackend ChosenDecoderBackend(int width, int rows);

// The measured default: libavcodec from this many pixels a picture on.
constexpr int kLibavcodecFromPixels = 352 * 288;
