#include "app/PaintLiveView.h"

#include <cstring>

#include "app/CameraStatusBox.h"
#include "app/LiveWindowSink.h"
#include "core/LiveSession.h"
#include "platform/gfx/Gfx.h"
#include "platform/ui/Ui.h"

namespace orvela {

namespace {

// Copies the session's picture into the window's DIB section, made again when the size changed.
bool MirrorPicture(LiveWindowSink& w, const DisplayImage& image)
{
    if (!image.IsValid())
        return false;
    plat::BITMAP bm;
    if (plat::GetObject(w.m_hDisplayBitmap, &bm) == 0 || bm.bmWidth != image.m_nWidth ||
        bm.bmHeight != image.m_nHeight) {
        if (w.m_hDisplayBitmap)
            plat::DeleteObject(w.m_hDisplayBitmap);
        plat::BitmapInfo info;
        info.bmiHeader.biWidth = image.m_nWidth;
        info.bmiHeader.biHeight = image.m_nHeight;
        info.bmiHeader.biSizeImage = uint32_t(image.Size());
        void* bits = nullptr;
        w.m_hDisplayBitmap = plat::CreateDIBSection(nullptr, info, &bits);
        if (plat::GetObject(w.m_hDisplayBitmap, &bm) == 0)
            return false;
    }
    if (!bm.bmBits || size_t(bm.bmWidthBytes) != image.m_nStride)
        return false;
    std::memcpy(bm.bmBits, image.m_pBits.get(), image.Size());
    return true;
}

void PaintPicture(LiveWindowSink& w, LiveSession& s, plat::HDC dc, const plat::RECT& client,
                  int comboHeight)
{
    if (!MirrorPicture(w, s.m_DisplayImage))
        return;
    plat::BITMAP bm;
    if (plat::GetObject(w.m_hDisplayBitmap, &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return;
    const plat::HBITMAP previous = plat::SelectObject(w.m_hMemDC, w.m_hDisplayBitmap);
    const plat::HBRUSH background = plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME);
    if (s.m_bFitToWindow) {
        const FittedPicture fit = FitPicture(client, comboHeight, bm.bmWidth, bm.bmHeight);
        if (fit.m_nWidth > 0 && fit.m_nHeight > 0)
            (void)plat::StretchBlt(dc, fit.m_nX, fit.m_nY, fit.m_nWidth, fit.m_nHeight, w.m_hMemDC,
                                   0, 0, bm.bmWidth, bm.bmHeight, plat::SRCCOPY);
        const int y = fit.m_nY;
        const int bottom = client.bottom - comboHeight;
        const plat::RECT margins[] = {
            {0, 0, client.right, y},
            {0, y + fit.m_nHeight, client.right, bottom},
            {0, y, kFitMargin, bottom},
            {client.right - kFitMargin, y, client.right, bottom},
        };
        for (const plat::RECT& r : margins)
            (void)plat::FillRect(dc, &r, background);
    } else {
        const int width = client.right - client.left;
        const int height = client.bottom - comboHeight;
        if (width > 0 && height > 0)
            (void)plat::StretchBlt(dc, 0, 0, width, height, w.m_hMemDC, 0, 0, bm.bmWidth,
                                   bm.bmHeight, plat::SRCCOPY);
    }
    (void)plat::SelectObject(w.m_hMemDC, previous);
}

}  // namespace

FittedPicture FitPicture(const plat::RECT& client, int comboHeight, int width, int height)
{
    FittedPicture fit;
    fit.m_nWidth = (client.right - client.left) - 2 * kFitMargin;
    if (width > 0)
        fit.m_nHeight = static_cast<int>(static_cast<double>(fit.m_nWidth) / width * height);
    fit.m_nY = (client.bottom - fit.m_nHeight - comboHeight) / 2;
    return fit;
}

int LiveWindowSink::PaintLiveView(LiveSession& s)
{
    LiveWindowSink& w = *this;
    const plat::HDC dc = plat::GetDC(m_hWnd);
    plat::RECT client;
    (void)plat::GetClientRect(m_hWnd, &client);
    plat::RECT combo;
    (void)plat::GetClientRect(m_hCameraCombo, &combo);
    const int comboHeight = combo.bottom;

    if (s.m_bFrameReady) {
        PaintPicture(w, s, dc, client, comboHeight);
        if (s.m_bShowSnapshotPath) {
            // One pass: the next picture paints over it. A snapshot that could not be
            // saved left "Snapshot Failed" in the path text.
            plat::RECT r = client;
            (void)plat::DrawText(dc, s.m_szSnapshotPath, -1, &r, plat::DT_CENTER | plat::DT_VCENTER);
            s.m_bShowSnapshotPath = 0;
        }
        s.m_bFrameReady = 0;
    } else {
        switch (s.m_nViewMode.load()) {
        case 1:
            (void)plat::FillRect(dc, &client, plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME));
            s.m_nViewMode = 2;
            DrawCameraStatusBox(dc, client, s.m_CameraStatus);
            break;
        case 2:
            DrawCameraStatusBox(dc, client, s.m_CameraStatus);
            break;
        default:
            break;
        }
    }
    (void)plat::ReleaseDC(m_hWnd, dc);
    return 1;
}

}  // namespace orvela
