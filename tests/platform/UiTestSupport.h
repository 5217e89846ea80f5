#pragma once

// Windows and clean-up for the window-layer tests.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/Gfx.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"

namespace uitest {

// A top-level window (240 x 268 under the title bar) with its own procedure.
inline plat::HWND MakeWindow(plat::WNDPROC proc, const char16_t* title = u"Test")
{
    static int counter = 0;
    const int n = counter++;
    std::u16string name = u"UiTest";
    for (int v = n; v > 0 || name.size() == 6; v /= 26)
        name.push_back(static_cast<char16_t>(u'a' + v % 26));
    plat::WNDCLASS wc;
    wc.lpfnWndProc = [proc](plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
        if (proc) {
            if (const plat::LRESULT r = proc(h, m, w, l); r != 0) return r;
        }
        return plat::DefWindowProc(h, m, w, l);
    };
    wc.hbrBackground = plat::GetStockObject(plat::WHITE_BRUSH);
    wc.lpszClassName = name.c_str();
    EXPECT_NE(plat::RegisterClass(wc), 0);
    return plat::CreateWindowEx(0, name.c_str(), title, plat::WS_VISIBLE, plat::CW_USEDEFAULT,
                                plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                                nullptr, nullptr, nullptr, nullptr);
}

// Every test starts with no queued input and a 5-second limit on modal loops, and leaves no
// windows of its own behind.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::headless::ClearInput();
        plat::headless::SetLoopDeadline(5000);
    }
    void TearDown() override
    {
        for (plat::HWND h : m_Windows) plat::DestroyWindow(h);
        (void)plat::headless::RunUntilIdle(500);
        plat::headless::ClearInput();
        EXPECT_FALSE(plat::headless::DeadlineHit());
    }
    plat::HWND Track(plat::HWND h)
    {
        m_Windows.push_back(h);
        return h;
    }

private:
    std::vector<plat::HWND> m_Windows;
};

}  // namespace uitest
