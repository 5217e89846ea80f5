#pragma once

#include <cstdint>

// Picture-format header: a BITMAPINFOHEADER and one more word. Callers zero it and fill it;
// the input header's biSizeImage carries the frame length before every decode and is
// lowered by the decoder as it strips the framing. Host form only: it never goes on a wire.
struct FormatHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;  // output selector: 1 RGB 5-5-5, 5 packed YUV 4:2:2, else BGR
    uint32_t nExtra = 0;
};

constexpr uint32_t MakeFourCc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t kHeaderSize = 40;  // biSize
constexpr uint32_t kVideoFormatCode = MakeFourCc('M', 'P', '4', 'V');
constexpr uint32_t kOutputImageSize = 320 * 240 * 3;
constexpr uint32_t kSelectorRgb555 = 1;
constexpr uint32_t kSelectorYuy2 = 5;

// Fills a header as the callers set them up: zeroed, then size, picture size, one plane,
// 24 bits; the input names the compressed format, the output gets the informational size.
void FillInputHeader(FormatHeader& h, int width, int height);
void FillOutputHeader(FormatHeader& h, int width, int height);

// One compressed frame handed to the decoder.
struct DecodeRequest {
    uint32_t m_nFlags = 0;
    FormatHeader* m_pInHeader = nullptr;
    uint8_t* m_pInput = nullptr;  // the frame; unscrambled and shortened in place
    FormatHeader* m_pOutHeader = nullptr;
    uint8_t* m_pOutput = nullptr;  // the display image's bits, fetched before every decode
    uint32_t m_nReserved = 0;
};
