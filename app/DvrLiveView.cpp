/*
 * Takes a DVR through the start of a live view and keeps the camera box and the output menu in
 * step with it. The start posts its commands in a fixed order: picture size, camera list, then the
 * camera selection, which needs the filled box. The box counts entries and the DVR counts
 * channels, so an entry index is translated through the session's camera list before it is sent.
 */
#include "app/DvrLiveView.h"

#include <new>

#include "app/LiveWindowSink.h"
#include "app/MenuHelpers.h"
#include "app/Resources.h"
#include "core/DvrLive.h"
#include "core/LivePtz.h"
#include "core/LiveSession.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"
#include "platform/ui/Menu.h"
#include "protocol/dvr/DvrErrors.h"
#include "ptz/IoOutputs.h"

namespace orvela {

namespace {

plat::HMENU ControlPopup(plat::HWND hDlg)
{
    const plat::HWND bar = plat::SHFindMenuBar(hDlg);
    if (!bar) return nullptr;
    const plat::LRESULT menu = plat::SendMessage(bar, plat::SHCMBM_GETSUBMENU, 0,
                                                 static_cast<plat::LPARAM>(IDM_LIVE_CONTROL));
    return plat::HMENU(static_cast<uint32_t>(menu));
}

const char16_t* StringOf(int id) { return FindString(plat::UINT(id)); }

}  // namespace

int FillDvrCameraList(LiveWindowSink& face, LiveSession& s)
{
    if (!s.m_hImageMutex.IsOpen()) return 0;
    face.ClearCameras();
    PostDvrCommand(s, kDvrCameraList, {});
    for (int ch = 0; ch < kDvrChannels; ++ch) {
        // Absent channels leave no gap in the box: with channels 0, 2 and 5 present the entries
        // are 0, 1 and 2, so an entry index is not a channel number.
        if (!DvrCameraPresent(s.m_DvrCameraList.data(), ch)) continue;
        char name[kDvrCameraNameSize];
        DvrCameraName(s.m_DvrCameraList.data(), ch, name);
        char16_t wide[80] = {};
        (void)plat::CodePageToWide(name, wide);
        face.AddCamera(wide);
    }
    const plat::LRESULT current = plat::SendMessage(face.m_hCameraCombo, plat::CB_GETCURSEL, 0, 0);
    face.SelectCameraEntry(current == plat::CB_ERR ? 0 : int(current));
    (void)plat::SetFocus(face.m_hWnd);
    return 1;
}

int StartDvrView(LiveWindowSink& face, LiveSession& s)
{
    if (!StartDvrWorker(s)) return 0;

    PostDvrCommand(s, kDvrPictureSize, {1});
    (void)FillDvrCameraList(face, s);
    const plat::LRESULT current = plat::SendMessage(face.m_hCameraCombo, plat::CB_GETCURSEL, 0, 0);
    // A box without cameras still counts as a started view; there is just nothing to select.
    if (current == plat::CB_ERR) return 1;
    PostDvrCommand(s, kDvrSelectCamera, {DvrChannelOfEntry(s.m_DvrCameraList.data(), int(current))});
    return 1;
}

bool DvrViewEndsWithoutError(LiveSession& s)
{
    return !s.m_pDvr || s.m_pDvr->AwaitWorkerEnd() == 0;
}

void ShowDvrError(plat::HWND hDlg, int code)
{
    (void)plat::MessageBox(hDlg, DvrErrorText(code, StringOf), nullptr, plat::MB_OK);
}

void OnIoCommand(LiveSession& s, plat::UINT id)
{
    int module = 0;
    int output = 0;
    if (!IoOutputOfMenuId(id, module, output)) return;
    RunIoOutput(s, module, output);
}

void BuildIoMenus(plat::HWND hDlg, LiveSession& s)
{
    const plat::HMENU popup = ControlPopup(hDlg);
    if (!popup) return;
    // Grey everything first, so that a return below, or an output no longer described, leaves no
    // item enabled from an earlier call. kIoMenuEndId itself is not touched.
    for (uint32_t id = kIoMenuFirstId; id < kIoMenuEndId; ++id)
        (void)plat::EnableMenuItem(popup, id, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    // Read once, so the module test and the output tests below judge the same mask.
    const uint32_t mask = s.PtzMenuBitMask.load();
    if ((mask & kPtzMaskIoModules) == 0) return;
    plat::Trace("tIoMsg.nModules:%d\n", int(s.tIoMsg.nModules));
    for (int m = 1; m <= kIoMenuModules; ++m)
        for (int n = 1; n <= kIoMenuOutputs; ++n)
            if (IoOutputEnabled(mask, s.tIoMsg, m, n))
                (void)plat::EnableMenuItem(popup, IoOutputMenuId(m, n),
                                           plat::MF_BYCOMMAND | plat::MF_ENABLED);
}

}  // namespace orvela
