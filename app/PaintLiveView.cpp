#include "app/PaintLiveView.h"

#include <cstdint>
#include <cstring>

#include "app/CameraStatusBox.h"
#include "app/LiveWindowSink.h"
#include "core/LiveSession.h"
#include "platform/gfx/Gfx.h"
#include "platform/ui/Ui.h"
#include "playback/FrameRows.h"

namespace orvela {

namespace {

// Straight from the decoder's planes, the shown rows only: the same pixels the display image
// holds when a snapshot makes it. The margins are filled only when something may have drawn
// over them since the last paint filled them (they take a third of the view's pixels, and a
// live view paints every frame).
void PaintPicture(LiveSession& s, plat::HWND hWnd, plat::HDC dc, const plat::RECT& client,
                  int comboHeight, LiveWindowSink::FilledMargins& kept)
{
    const FrameRows rows(s.m_Picture);
    const int pictureWidth = rows.Width();
    const int pictureHeight = rows.Height();
    if (pictureWidth <= 0 || pictureHeight <= 0) return;
    const plat::HBRUSH background = plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME);
    if (!s.m_bFitToWindow) {
        kept = LiveWindowSink::FilledMargins{};
        const int width = client.right - client.left;
        const int height = client.bottom - comboHeight;
        if (width > 0 && height > 0) (void)plat::StretchRows(dc, 0, 0, width, height, rows);
        return;
    }
    const FittedPicture fit = FitPicture(client, comboHeight, pictureWidth, pictureHeight);
    const std::uint64_t before = plat::GetWindowDrawCount(hWnd);
    std::uint64_t drawn = 0;  // our calls that reached the window, each counted once there
    if (fit.m_nWidth > 0 && fit.m_nHeight > 0)
        drawn += plat::StretchRows(dc, fit.m_nX, fit.m_nY, fit.m_nWidth, fit.m_nHeight, rows) != 0;
    const int y = fit.m_nY;
    const int bottom = client.bottom - comboHeight;
    const plat::RECT margins[4] = {
        {0, 0, client.right, y},
        {0, y + fit.m_nHeight, client.right, bottom},
        {0, y, kFitMargin, bottom},
        {client.right - kFitMargin, y, client.right, bottom},
    };
    bool intact = kept.m_hWnd == hWnd && kept.m_nDrawCount == before && before != 0 &&
                  kept.m_hBrush == background;
    for (int i = 0; i < 4 && intact; ++i) intact = kept.m_Rects[i] == margins[i];
    if (!intact)
        for (const plat::RECT& r : margins) drawn += plat::FillRect(dc, &r, background) != 0;
    // Only a count that grew by our own calls alone leaves the margins known to be filled.
    const std::uint64_t after = plat::GetWindowDrawCount(hWnd);
    kept = LiveWindowSink::FilledMargins{};
    if (after == before + drawn) {
        kept.m_hWnd = hWnd;
        kept.m_nDrawCount = after;
        for (int i = 0; i < 4; ++i) kept.m_Rects[i] = margins[i];
        kept.m_hBrush = background;
    }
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
    const plat::HDC dc = plat::GetDC(m_hWnd);
    plat::RECT client;
    (void)plat::GetClientRect(m_hWnd, &client);
    plat::RECT combo;
    (void)plat::GetClientRect(m_hCameraCombo, &combo);
    const int comboHeight = combo.bottom;

    if (s.m_bFrameReady) {
        PaintPicture(s, m_hWnd, dc, client, comboHeight, m_Margins);
        if (s.m_bShowSnapshotPath) {
            // One pass: the next picture paints over it. A snapshot that could not be
            // saved left "Snapshot Failed" in the path text.
            plat::RECT r = client;
            (void)plat::DrawText(dc, s.m_szSnapshotPath, -1, &r,
                                 plat::DT_CENTER | plat::DT_VCENTER);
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
        case 2: DrawCameraStatusBox(dc, client, s.m_CameraStatus); break;
        default: break;
        }
    }
    (void)plat::ReleaseDC(m_hWnd, dc);
    return 1;
}

}  // namespace orvela
