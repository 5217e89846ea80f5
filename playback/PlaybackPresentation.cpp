/*
 * Owns the decoder, its format headers and a 24-bit bitmap for one window, and turns encoded
 * frames into painted pictures. SetUp has to succeed before DecodeFrame, which fills the decoder's
 * planes and marks the bitmap stale. From there the planes feed two separate paths: Paint
 * stretches their rows onto the window, and DisplayImage converts them into the bitmap when a
 * caller wants it. Paint also requires an earlier successful Open.
 */
#include "playback/PlaybackPresentation.h"

#include <algorithm>
#include <new>

#include "platform/ui/Ui.h"
#include "playback/FrameRows.h"
#include "video/FrameLayout.h"

plat::HBITMAP CreateDisplayImage(plat::HDC hdc, int width, int shownHeight)
{
    plat::BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = shownHeight;  // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = plat::BI_RGB;
    info.bmiHeader.biSizeImage =
        static_cast<plat::DWORD>(width) * static_cast<plat::DWORD>(shownHeight) * 3;
    // CreateDIBSection reports the pixel address here; it is dropped because DisplayImageBits can
    // ask the bitmap for it later.
    void* bits = nullptr;
    return plat::CreateDIBSection(hdc, info, &bits);
}

uint8_t* DisplayImageBits(plat::HBITMAP hBitmap)
{
    plat::BITMAP bm{};
    if (hBitmap == nullptr || plat::GetObject(hBitmap, &bm) == 0) return nullptr;
    return static_cast<uint8_t*>(bm.bmBits);
}

bool PlaybackPresentation::Open()
{
    if (m_hMemDC != nullptr) return true;
    const plat::HDC hdc = plat::GetDC(m_hWnd);
    m_hMemDC = plat::CreateCompatibleDC(hdc);
    // The window's context served just as the model for the compatible one, so it can go back at
    // once.
    plat::ReleaseDC(m_hWnd, hdc);
    return m_hMemDC != nullptr;
}

bool PlaybackPresentation::SetUp(int width, int height)
{
    // Buffers, headers and decoder survive from one call to the next; a null one, whether new or
    // left by a failed allocation, is tried again here.
    if (!m_pInputBuffer) m_pInputBuffer.reset(new (std::nothrow) uint8_t[kInputBufferSize]);
    if (!m_pInHeader) m_pInHeader.reset(new (std::nothrow) FormatHeader);
    if (!m_pOutHeader) m_pOutHeader.reset(new (std::nothrow) FormatHeader);
    if (!m_pDecoder && !m_bFailDecoderAllocation)
        m_pDecoder.reset(new (std::nothrow) VideoDecoder(m_pWorkspace));
    if (!m_pDecoder) {
        plat::MessageBox(m_hWnd, u"Codec Allocated Failed", nullptr, plat::MB_OK);
        return false;
    }
    if (!m_pInputBuffer || !m_pInHeader || !m_pOutHeader) return false;

    m_nWidth = width;
    m_nHeight = height;
    // Both headers must be filled before Begin, which receives them, and the request keeps
    // pointers to the same objects.
    FillInputHeader(*m_pInHeader, width, height);
    FillOutputHeader(*m_pOutHeader, width, height);
    m_DecodeRequest = DecodeRequest{};
    m_DecodeRequest.m_pInHeader = m_pInHeader.get();
    m_DecodeRequest.m_pInput = m_pInputBuffer.get();
    m_DecodeRequest.m_pOutHeader = m_pOutHeader.get();
    m_pDecoder->Begin(*m_pInHeader, *m_pOutHeader);
    // The picture points at the planes inside the decoder, so it must not be used after the
    // decoder is gone.
    m_Picture = FramePicture(&m_pDecoder->Planes(), PlaybackRowFixUp(width, height));
    // Clamping to 1 keeps a negative width from becoming a huge size_t count.
    m_pRowScratch.reset(new (std::nothrow) plat::DWORD[static_cast<size_t>(std::max(width, 1))]);
    if (!m_pRowScratch) return false;
    // No frame has been decoded at the new size yet, so DisplayImage must not convert the planes
    // into the new bitmap.
    m_bImageStale = false;

    const int shown = ShownHeight(width, height);
    const plat::HDC hdc = plat::GetDC(m_hWnd);
    if (m_hDisplayImage != nullptr) plat::DeleteObject(m_hDisplayImage);
    m_hDisplayImage = CreateDisplayImage(hdc, width, shown);
    plat::ReleaseDC(m_hWnd, hdc);
    if (m_hDisplayImage == nullptr) {
        plat::MessageBox(m_hWnd, u"CreateDIBSection Error", nullptr, plat::MB_OK);
        return false;
    }
    return true;
}

bool PlaybackPresentation::DecodeFrame(uint8_t* frame, uint32_t length)
{
    if (!m_pDecoder || !m_pInHeader || m_hDisplayImage == nullptr) return false;
    uint8_t* bits = DisplayImageBits(m_hDisplayImage);
    if (bits == nullptr) return false;
    // The address is fetched for each frame because SetUp replaces the bitmap.
    m_DecodeRequest.m_pOutput = bits;
    m_DecodeRequest.m_pInput = frame;
    // The decoder sees this header through the request, so the frame's length has to be in place
    // before the decode.
    m_pInHeader->biSizeImage = length;
    (void)m_pDecoder->DecodeToPlanes(m_DecodeRequest);
    m_bImageStale = true;
    return true;
}

plat::HBITMAP PlaybackPresentation::DisplayImage()
{
    if (m_bImageStale && m_pRowScratch) {
        plat::BITMAP bm{};
        // The conversion gets a bare pointer and a row stride, so the bitmap must match the
        // picture's size exactly or rows could land outside it. Further calls without a new frame
        // return the same bitmap unconverted.
        if (m_hDisplayImage != nullptr && plat::GetObject(m_hDisplayImage, &bm) != 0 &&
            bm.bmBits != nullptr && bm.bmWidth == m_Picture.Width() &&
            bm.bmHeight == m_Picture.Height())
            m_Picture.MakeDisplayImage(static_cast<uint8_t*>(bm.bmBits), bm.bmWidthBytes,
                                       m_pRowScratch.get());
        m_bImageStale = false;
    }
    return m_hDisplayImage;
}

void PlaybackPresentation::Paint()
{
    // The memory context is tested here as a sign that Open succeeded; the rows go directly to the
    // window's own context.
    if (m_hDisplayImage == nullptr || m_hMemDC == nullptr) return;
    const plat::HDC hdc = plat::GetDC(m_hWnd);
    plat::RECT client{};
    plat::GetClientRect(m_hWnd, &client);
    const PaintTarget t =
        PlaybackPaintTarget(client.right - client.left, client.bottom - client.top,
                            m_Picture.Width(), m_Picture.Height());
    if (t.Visible())
        plat::StretchRows(hdc, t.m_nX, t.m_nY, t.m_nWidth, t.m_nHeight, FrameRows(m_Picture));
    plat::ReleaseDC(m_hWnd, hdc);
}

void PlaybackPresentation::Release()
{
    // The picture is detached before the decoder whose planes it points to is freed. Handles are
    // nulled after deletion, so the destructor can call this again after an explicit Release.
    m_Picture = FramePicture{};
    m_bImageStale = false;
    m_pInputBuffer.reset();
    m_pInHeader.reset();
    m_pOutHeader.reset();
    m_pDecoder.reset();
    if (m_hDisplayImage != nullptr) plat::DeleteObject(m_hDisplayImage);
    m_hDisplayImage = nullptr;
    if (m_hMemDC != nullptr) plat::DeleteDC(m_hMemDC);
    m_hMemDC = nullptr;
}
