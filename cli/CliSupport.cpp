#include "cli/CliSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/kernel/Text.h"
#include "platform/ui/Ui.h"
#include "protocol/videoserver/LiveMessages.h"

namespace orvela::cli {

namespace {

constexpr const char16_t* kNoticeClass = u"OrvelaNotices";

// One tool runs per process; its window counts into this.
LiveNotices* g_pNotices = nullptr;

plat::LRESULT NoticeProc(plat::HWND hWnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (LiveNotices* n = g_pNotices) {
        switch (msg) {
        case WM_LIVE_DISCONNECT: ++n->m_nDisconnects; return 0;
        case WM_LIVE_VIDEO_LOST: ++n->m_nVideoLost; return 0;
        case WM_LIVE_BAD_RESOLUTION: ++n->m_nBadResolution; return 0;
        default: break;
        }
    }
    return plat::DefWindowProc(hWnd, msg, wParam, lParam);
}

}  // namespace

bool ReadPassword(const std::string& envName, const std::string& file, std::u16string& password,
                  std::string& error)
{
    password.clear();
    std::string text;
    if (!envName.empty()) {
        const char* value = std::getenv(envName.c_str());
        if (value == nullptr) {
            error = "the environment variable " + envName + " is not set";
            return false;
        }
        text = value;
    } else if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error = "cannot read the password file " + file;
            return false;
        }
        std::getline(in, text);
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    password = plat::FromUtf8(text);
    return true;
}

plat::HWND CreateNoticeWindow(LiveNotices& notices)
{
    g_pNotices = &notices;
    plat::WNDCLASS wc;
    wc.lpfnWndProc = NoticeProc;
    wc.lpszClassName = kNoticeClass;
    (void)plat::RegisterClass(wc);  // 0 when an earlier run registered it already
    return plat::CreateWindowEx(0, kNoticeClass, u"", plat::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                plat::HINSTANCE(), nullptr);
}

void DestroyNoticeWindow(plat::HWND hWnd)
{
    if (hWnd) (void)plat::DestroyWindow(hWnd);
    g_pNotices = nullptr;
}

void PrintError(const std::u16string& text) { PrintError(plat::ToUtf8(text)); }

void PrintError(const std::string& text)
{
    std::fprintf(stderr, "orvela: %s\n", text.c_str());
}

}  // namespace orvela::cli
