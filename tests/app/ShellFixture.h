#pragma once

// The main window on the headless screen, as start-up makes it, for driving the shell through
// queued input. Every modal loop ends by itself after a deadline, so a test that opens a
// window it should not cannot hang.
#include <gtest/gtest.h>

#include <string>

#include "AppTestSupport.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Resources.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/Text.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Ui.h"

namespace orvela::test {

inline constexpr int kLoopDeadlineMs = 5000;

inline std::u16string WindowText(plat::HWND hWnd)
{
    char16_t buffer[256] = {};
    plat::GetWindowText(hWnd, buffer, 256);
    return buffer;
}

inline std::u16string ItemText(plat::HWND hDlg, int id)
{
    return WindowText(plat::GetDlgItem(hDlg, id));
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetShellState();
        plat::headless::ClearInput();
        plat::headless::SetLoopDeadline(kLoopDeadlineMs);
        g_hInstance = plat::HINSTANCE(1);
        plat::CopyText(g_szTitle, u"Welcome Orvela");
        RegisterMenuBars();
        static const bool s_bRegistered = RegisterMainWindowClass(g_hInstance) != 0;
        ASSERT_TRUE(s_bRegistered);
        m_hMain = CreateMainWindow(g_hInstance);
        ASSERT_TRUE(m_hMain);
        plat::ShowWindow(m_hMain, plat::SW_SHOW);
        plat::UpdateWindow(m_hMain);
        ASSERT_TRUE(plat::headless::RunUntilIdle(2000));
    }

    void TearDown() override
    {
        plat::headless::ClearInput();
        if (plat::IsWindow(m_hMain)) plat::DestroyWindow(m_hMain);
        // Take the quit message the main window posts, so later loops are not ended by it.
        plat::MSG msg;
        while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE) &&
               msg.message != plat::WM_QUIT) {
        }
        EXPECT_EQ(DecoderWorkspace, nullptr);
        EXPECT_FALSE(plat::headless::DeadlineHit()) << "a modal loop waited for input it never got";
        plat::headless::SetLoopDeadline(0);
    }

    // Runs a "Type" menu command as the menu would, playing the queued input in its dialogs.
    void Choose(plat::UINT command)
    {
        (void)OnTypeCommand(m_hMain, command);
        ASSERT_TRUE(plat::headless::RunUntilIdle(2000));
        EXPECT_EQ(plat::headless::PendingInput(), 0u);
    }

    // Runs fn inside whatever modal loop takes the input when its turn comes.
    static void Then(std::function<void(plat::HWND top)> fn)
    {
        plat::headless::Call([fn] { fn(plat::headless::TopWindow()); });
    }

    TempHome m_Home;
    plat::HWND m_hMain;
};

}  // namespace orvela::test
