#include "app/ProgramEntry.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Resources.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/SingleInstance.h"
#include "platform/kernel/Trace.h"
#include "platform/ui/Dialog.h"

namespace orvela {

namespace {

constexpr int kInstanceTries = 5;
constexpr plat::DWORD kSecondLookMs = 500;

// Held from the first successful check until the process ends.
plat::SingleInstance& RunningCopy()
{
    static plat::SingleInstance s_Copy;
    return s_Copy;
}

}  // namespace

int EnsureSingleInstance(const char16_t* className, const char16_t* title, int* foundOther)
{
    (void)title;  // the first copy matches its own title when the request arrives
    *foundOther = 0;
    for (int tries = kInstanceTries; tries > 0; --tries) {
        plat::SingleInstance& copy = RunningCopy();
        if (!copy.Create(className)) return 0;
        if (!copy.AlreadyExists()) return 1;
        copy.Close();

        // The first copy answers once its window exists.
        bool answered = copy.RequestFront();
        if (!answered) {
            plat::Sleep(kSecondLookMs);
            answered = copy.RequestFront();
        }
        if (answered) {
            *foundOther = 1;
            return 1;
        }
    }
    return 0;
}

int WinMain(plat::HINSTANCE hInstance, plat::HINSTANCE, const char16_t*, int nShowCmd)
{
    g_hInstance = hInstance;

    plat::INITCOMMONCONTROLSEX icc;
    icc.dwSize = 8;
    icc.dwICC = plat::ICC_DATE_CLASSES;
    plat::InitCommonControlsEx(&icc);

    if (LoadString(hInstance, IDS_TITLE, g_szTitle, static_cast<int>(kTitleRoom)) == 0) return 0;

    int foundOther = 0;
    if (!EnsureSingleInstance(kMainWindowClass, g_szTitle, &foundOther) || foundOther) return 0;

    RegisterMenuBars();

    if (!RegisterMainWindowClass(hInstance)) return 0;
    const plat::HWND hWnd = CreateMainWindow(hInstance);
    if (!hWnd) return 0;

    // Front requests come on the listener's thread: find the window there, raise it on the
    // window's own thread.
    if (!RunningCopy().Listen([] {
            const plat::HWND found = plat::FindWindow(kMainWindowClass, g_szTitle);
            if (found) plat::PostMessage(found, WM_BRING_TO_FRONT, 0, 0);
        })) {
        plat::Trace("Front requests not answered\n");
    }

    plat::ShowWindow(hWnd, nShowCmd);
    plat::UpdateWindow(hWnd);
    plat::Trace("Main window shown\n");

    plat::MSG msg;
    while (plat::GetMessage(&msg, nullptr, 0, 0)) {
        plat::TranslateMessage(&msg);
        plat::DispatchMessage(&msg);
    }
    RunningCopy().Close();
    return static_cast<int>(msg.wParam);
}

}  // namespace orvela
