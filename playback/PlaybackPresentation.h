#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/Gfx.h"
#include "platform/gfx/UiTypes.h"
#include "video/FormatHeader.h"
#include "video/FramePicture.h"
#include "video/VideoDecoder.h"

// The playback window's picture: its display image, the decoder set up for the recording's
// size, decoding one frame with the row fix-ups, and the paint. Frames are decoded into the
// decoder's planes and painted from them (the row fix-ups as the rows are read); the display
// image is made from the same planes when DisplayImage() is asked for.
//
// Threads: the playback worker sets up, decodes and paints; it holds RpbMutex around
// SetUp and DecodeFrame and paints outside it. Nothing here locks.
class PlaybackPresentation {
public:
    static constexpr size_t kInputBufferSize = 153600;

    PlaybackPresentation(plat::HWND hWnd, void* workspace) : m_hWnd(hWnd), m_pWorkspace(workspace)
    {
    }
    ~PlaybackPresentation() { Release(); }
    PlaybackPresentation(const PlaybackPresentation&) = delete;
    PlaybackPresentation& operator=(const PlaybackPresentation&) = delete;

    // Playback start: the memory device context used by every paint.
    [[nodiscard]] bool Open();
    // Allocates what is missing, re-begins the decoder, re-creates the display image.
    // Returns false when decoding cannot go on (message boxes as the window shows them).
    [[nodiscard]] bool SetUp(int width, int height);
    // Decodes one frame straight from the caller's buffer (unscrambled in place) for the
    // display image, its rows fixed up. False when nothing was decoded.
    bool DecodeFrame(uint8_t* frame, uint32_t length);
    void Paint();
    void Release();

    // A recorded width of 360 is set up as 352, cropping the picture to its first columns.
    [[nodiscard]] static int SetUpWidth(int recordedWidth)
    {
        return recordedWidth == 360 ? 352 : recordedWidth;
    }

    // The worker sets up again only when an opened recording's size differs from the last
    // set-up (so a 360-column recording is set up anew each time).
    [[nodiscard]] bool NeedsSetUp(int recordedWidth, int recordedHeight) const
    {
        return recordedWidth != m_nWidth || recordedHeight != m_nHeight;
    }
    [[nodiscard]] int Width() const { return m_nWidth; }
    [[nodiscard]] int Height() const { return m_nHeight; }
    // The display image, brought up to the frame decoded last.
    [[nodiscard]] plat::HBITMAP DisplayImage();
    [[nodiscard]] uint8_t* InputBuffer() const { return m_pInputBuffer.get(); }
    [[nodiscard]] VideoDecoder* Decoder() const { return m_pDecoder.get(); }

    // Test seam: the allocation of the decoder object fails.
    bool m_bFailDecoderAllocation = false;

private:
    plat::HWND m_hWnd;
    plat::HDC m_hMemDC = nullptr;
    plat::HBITMAP m_hDisplayImage = nullptr;
    bool m_bImageStale = false;  // a frame was decoded since the display image was made
    FramePicture m_Picture;
    std::unique_ptr<plat::DWORD[]> m_pRowScratch;
    int m_nHeight = 0;
    int m_nWidth = 0;
    std::unique_ptr<FormatHeader> m_pInHeader;
    std::unique_ptr<FormatHeader> m_pOutHeader;
    DecodeRequest m_DecodeRequest;
    std::unique_ptr<uint8_t[]> m_pInputBuffer;
    std::unique_ptr<VideoDecoder> m_pDecoder;
    void* m_pWorkspace;
};

// The display image a view shows: bottom-up 24-bit bitmap of width x shown height.
[[nodiscard]] plat::HBITMAP CreateDisplayImage(plat::HDC hdc, int width, int shownHeight);
// The bitmap's bits, read back from the bitmap object (the pointer is not kept).
[[nodiscard]] uint8_t* DisplayImageBits(plat::HBITMAP hBitmap);
