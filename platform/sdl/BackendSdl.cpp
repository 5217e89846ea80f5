// The SDL2 backend: a desktop window showing the screen scaled, on a thread of its own, so it
// keeps showing (a message box of a worker, say) whatever the window threads are doing. Keys,
// text and mouse clicks become input; the window presents only when the screen has changed.
#include "platform/sdl/BackendSdl.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/headless/HeadlessAudio.h"
#include "platform/kernel/Thread.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/ui/Input.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

namespace {

// State shared by the callers and the window thread. The started and ok fields carry the result of
// startup; a non-empty shotPath is a pending screenshot request, answered through shotDone and
// shotOk.
struct SdlState {
    Thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;  // guards the fields below
    std::condition_variable cv;
    bool started = false;
    bool ok = false;
    std::string shotPath;  // a screenshot asked for
    bool shotDone = false;
    bool shotOk = false;
    int scale = 2;
};

SdlState g_Sdl;

// Returns 0 for a key without a mapping, and Run then pushes nothing. Letters give their capital
// whatever the shift state: SDLK_a becomes 'A'.
UINT KeyOf(SDL_Keycode k)
{
    switch (k) {
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    default: break;
    }
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
    return 0;
}

void Push(InputEvent::Kind kind, UINT value, int x = 0, int y = 0)
{
    InputEvent e;
    e.kind = kind;
    e.value = value;
    e.x = x;
    e.y = y;
    PushInput(std::move(e));
}

// Characters the keys above do not type themselves (letters, punctuation) come as text.
void PushText(const char* utf8)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        char32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Strips the length marker from the lead byte. For C3 A9 more is 1, the mask is 0x1F and 3
        // remains; the next byte makes it (3 << 6) | 0x29 = 0xE9.
        if (more) c &= 0x3Fu >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        // KeyOf maps digits and the space to keys, so sending them as text too would enter them
        // twice.
        if ((c >= '0' && c <= '9') || c == ' ') continue;
        if (c < 0x10000) {
            Push(InputEvent::Kind::Char, static_cast<UINT>(c));
        } else {
            // A Char event carries one UTF-16 unit, so a character above U+FFFF goes out as two
            // events, high half first.
            c -= 0x10000;
            Push(InputEvent::Kind::Char, static_cast<UINT>(0xD800 + (c >> 10)));
            Push(InputEvent::Kind::Char, static_cast<UINT>(0xDC00 + (c & 0x3FF)));
        }
    }
}

// Created in Run only after SDL_Init has succeeded, so each later return cleans up whatever exists
// by then. The texture belongs to the renderer and the renderer to the window, hence the order of
// the destructor.
struct SdlHandles {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    ~SdlHandles()
    {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// Run calls this once on each path, before its loop or before giving up. StartSdlBackend waits for
// it without a time limit, so a new early return in Run must call it too.
void Report(bool ok)
{
    std::lock_guard<std::mutex> guard(g_Sdl.lock);
    g_Sdl.started = true;
    g_Sdl.ok = ok;
    g_Sdl.cv.notify_all();
}

// Runs on the window thread between drawing and presenting, as the back buffer need not keep its
// contents after a present.
void TakeShot(SDL_Renderer* renderer, int scale)
{
    std::string path;
    {
        std::lock_guard<std::mutex> guard(g_Sdl.lock);
        if (g_Sdl.shotPath.empty()) return;
        path = std::move(g_Sdl.shotPath);
        // A moved-from string has no guaranteed value; clearing it marks the request as taken. The
        // lock is then free while the pixels are read and the PNG is written.
        g_Sdl.shotPath.clear();
    }
    const int w = kScreenWidth * scale;
    const int h = kScreenHeight * scale;
    std::vector<std::uint32_t> big(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    bool ok =
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, big.data(), w * 4) == 0;
    std::vector<std::uint32_t> small(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
    // Keeps the top left pixel of each scale by scale block. At scale 2 the window is 480 wide, so
    // screen pixel (3, 1) is read from index 2 * 480 + 6 = 966. The mask drops the unused top
    // byte.
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            small[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
                big[static_cast<std::size_t>(y * scale) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(x * scale)] &
                0xFFFFFF;
    ok = ok && WritePng(path, small.data(), kScreenWidth, kScreenHeight);
    std::lock_guard<std::mutex> guard(g_Sdl.lock);
    g_Sdl.shotDone = true;
    g_Sdl.shotOk = ok;
    g_Sdl.cv.notify_all();
}

// Without a desktop SDL falls back to drivers that draw nowhere; that is no display at all,
// and the caller should run headless instead of showing an invisible window.
bool ShowsOnScreen(const char* driver)
{
    return driver != nullptr && SDL_strcasecmp(driver, "offscreen") != 0 &&
           SDL_strcasecmp(driver, "dummy") != 0;
}

// Mesa draws GL in software on an X display that offers no direct rendering (a virtual
// display, a remote desktop), and then SDL's GL renderer, which by default also backs the
// window surface, costs a core's worth of rendering threads and a hundred megabytes. Asked of
// the X library SDL itself loads, so nothing more is linked; without it, or on other video
// drivers, GL is taken to be the machine's own.
bool SoftwareGl(const char* driver)
{
    if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"))
        if (*forced != '\0' && std::strcmp(forced, "0") != 0) return true;
    if (driver == nullptr || SDL_strcasecmp(driver, "x11") != 0) return false;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr) return false;
    using Open = void* (*)(const char*);
    using Query = int (*)(void*, const char*, int*, int*, int*);
    using Close = int (*)(void*);
    const auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    const auto query = reinterpret_cast<Query>(dlsym(x11, "XQueryExtension"));
    const auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    bool software = false;
    if (open && query && close) {
        if (void* display = open(nullptr)) {
            int op = 0, event = 0, error = 0;
            software = !query(display, "DRI3", &op, &event, &error) &&
                       !query(display, "DRI2", &op, &event, &error);
            (void)close(display);
        }
    }
    (void)dlclose(x11);
    return software;
}

// The cheapest way to show the screen here: with GL in software, SDL's software renderer
// straight on the plain window surface (shared memory with the X server); with GL on a
// graphics processor, SDL's accelerated renderer, which scales on it.
SDL_Renderer* CreateRenderer(SDL_Window* window, const char* driver)
{
    if (SoftwareGl(driver)) {
        if (SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr)
            (void)SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (SDL_Renderer* accelerated = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED))
        return accelerated;
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void Run(int scale)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Report(false);
        return;
    }
    SdlHandles sdl;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!ShowsOnScreen(driver)) {
        Report(false);
        return;
    }
    sdl.window = SDL_CreateWindow("Orvela", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kScreenWidth * scale, kScreenHeight * scale, 0);
    if (sdl.window) sdl.renderer = CreateRenderer(sdl.window, driver);
    if (sdl.renderer)
        sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
    if (!sdl.texture) {
        Report(false);
        return;
    }
    SDL_StartTextInput();
    Report(true);
    std::uint64_t shown = 0;
    std::vector<std::uint32_t> pixels;
    while (!g_Sdl.stop.load()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 15)) {
            do {
                switch (e.type) {
                case SDL_QUIT: CloseDesktopWindow(); break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (e.key.repeat) break;
                    if (const UINT vk = KeyOf(e.key.keysym.sym))
                        Push(e.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown
                                                   : InputEvent::Kind::KeyUp,
                             vk);
                    break;
                case SDL_TEXTINPUT: {
                    // Letters come with their key too; only the text carries their case.
                    PushText(e.text.text);
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        Push(InputEvent::Kind::Tap, 0, e.button.x / scale, e.button.y / scale);
                    break;
                case SDL_WINDOWEVENT:
                    shown = 0;  // exposed or resized: present again
                    break;
                default: break;
                }
            } while (SDL_PollEvent(&e));
        }
        const std::uint64_t generation = ScreenGeneration();
        bool wantShot = false;
        {
            std::lock_guard<std::mutex> guard(g_Sdl.lock);
            wantShot = !g_Sdl.shotPath.empty();
        }
        if (generation != shown || wantShot) {
            shown = generation;
            ComposeScreen(pixels);
            SDL_UpdateTexture(sdl.texture, nullptr, pixels.data(), kScreenWidth * 4);
            SDL_RenderClear(sdl.renderer);
            SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
            if (wantShot) TakeShot(sdl.renderer, scale);
            SDL_RenderPresent(sdl.renderer);
        }
    }
    SDL_StopTextInput();
}

}  // namespace

bool StartSdlBackend(int scale)
{
    if (g_Sdl.thread.IsValid()) return false;
    {
        // Cleared before the thread starts, or the wait below could take the result of an earlier
        // run for this one.
        std::lock_guard<std::mutex> guard(g_Sdl.lock);
        g_Sdl.started = false;
        g_Sdl.ok = false;
        g_Sdl.scale = scale;
    }
    g_Sdl.stop = false;
    if (!g_Sdl.thread.Start([scale] {
            Run(scale);
            return 0u;
        }))
        return false;
    std::unique_lock<std::mutex> guard(g_Sdl.lock);
    // The flag is tested under the lock, so a Report that came before this wait is not lost.
    g_Sdl.cv.wait(guard, [] { return g_Sdl.started; });
    const bool ok = g_Sdl.ok;
    guard.unlock();
    // The thread has given up or is about to. Joining it makes IsValid false again, so a later
    // start is not refused.
    if (!ok) StopSdlBackend();
    return ok;
}

// The loop sees the flag after its current round, and Join returns once Run has destroyed the
// window and shut SDL down.
void StopSdlBackend()
{
    if (!g_Sdl.thread.IsValid()) return;
    g_Sdl.stop = true;
    g_Sdl.thread.Join();
}

// Leaves the request for the window thread and sleeps; the wait releases the lock, which that
// thread needs to pick up the path and to answer.
bool SdlScreenshot(const std::string& path, int timeoutMs)
{
    if (!g_Sdl.thread.IsValid() || path.empty()) return false;
    std::unique_lock<std::mutex> guard(g_Sdl.lock);
    g_Sdl.shotPath = path;
    g_Sdl.shotDone = false;
    if (!g_Sdl.cv.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [] { return g_Sdl.shotDone; })) {
        // Withdraws a request not yet picked up, so that no file is written for it later.
        g_Sdl.shotPath.clear();
        return false;
    }
    return g_Sdl.shotOk;
}

}  // namespace plat::detail

namespace plat {

bool StartBackend(const BackendOptions& options)
{
    if (options.kind == BackendKind::Headless) {
        SetAudioDevice(&headless::HeadlessAudioDevice());
        return true;
    }
    // A scale outside 1 to 8 is brought into range: 0 becomes 1 and 12 becomes 8. When the window
    // fails to open, the sound device in place stays as it was.
    if (!detail::StartSdlBackend(std::clamp(options.scale, 1, 8))) return false;
    SetAudioDevice(&detail::SdlAudioDevice());
    return true;
}

void StopBackend()
{
    // Taken away first, because the window thread ends with SDL_Quit, which shuts down every SDL
    // subsystem.
    SetAudioDevice(nullptr);
    detail::StopSdlBackend();
}

bool SaveBackendScreenshot(const std::string& path, int timeoutMs)
{
    return detail::SdlScreenshot(path, timeoutMs);
}

}  // namespace plat
