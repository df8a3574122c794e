#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/text.h"

namespace plat {

struct WindowTag {
    int unused = 0;
};

// A point of the SDL window in client coordinates: below the menu bar in a window; at full screen mapped
// from the display back onto the virtual screen of the mode set.
void WindowPointToClient(int x, int y, int* clientX, int* clientY);

namespace {

WindowTag g_windowTag;
bool g_windowCreated = false;
bool g_windowFailed = false;
// Why the video subsystem cannot be used; empty while it can (or has not been tried).
std::string g_videoRefusal;
SDL_Window* g_sdlWindow = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int g_textureWidth = 0;
int g_textureHeight = 0;
int g_clientWidth = 800;
int g_clientHeight = 600;
int g_windowX = 0;
int g_windowY = 0;
bool g_active = false;
bool g_capture = false;
bool g_cursorHidden = false;
int g_pointerX = 0;
int g_pointerY = 0;
std::array<std::atomic<bool>, 256> g_keys{};
HIMC g_nextContext = 1;
HIMC g_associatedContext = 0;
std::string g_compositionString;
std::string g_resultString;
std::string g_readingString;
bool g_imeOpen = false;
std::vector<uint32_t> g_frame;
int g_frameWidth = 0;
int g_frameHeight = 0;
constexpr uint32_t FRAMED_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
uint32_t g_style = FRAMED_STYLE;
// The display mode set (full screen), 0 by 0 while the desktop's is.
int g_modeWidth = 0;
int g_modeHeight = 0;
WindowPlacement g_placement;
bool g_shown = false;
bool g_minimized = false;
// The rectangle a move hands the window procedure with WM_MOVING.
WindowRect g_movedRect;

bool Popup() {
    return (g_style & WS_POPUP) != 0;
}
bool ModeSet() {
    return g_modeWidth > 0 && g_modeHeight > 0;
}
// Rows above the client area inside the window: the menu bar of a framed window.
int ClientTop() {
    return Popup() ? 0 : MENU_BAR_HEIGHT;
}

// Where a frame of width x height goes in an area of areaWidth x areaHeight: scaled to fit, keeping its
// aspect, and centred.
struct FitRect {
    int x, y, w, h;
};
FitRect FitInto(int areaWidth, int areaHeight, int width, int height) {
    FitRect r{0, 0, areaWidth, areaHeight};
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return r;
    if (static_cast<long long>(width) * areaHeight > static_cast<long long>(height) * areaWidth) {
        r.h = static_cast<int>(static_cast<long long>(height) * areaWidth / width);
        r.y = (areaHeight - r.h) / 2;
    } else {
        r.w = static_cast<int>(static_cast<long long>(width) * areaHeight / height);
        r.x = (areaWidth - r.w) / 2;
    }
    return r;
}

bool Real() {
    return !IsHeadless();
}

// SDL events turned into window messages.
class SdlEventSource : public EventSource {
  public:
    void Pump() override {
        SDL_Event event;
        while (SDL_PollEvent(&event)) Translate(event);
    }
    void Wait(int timeoutMs) override {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeoutMs < 0 ? 100 : timeoutMs)) Translate(event);
    }
    void Wake() override {
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    }

  private:
    static WPARAM MouseKeys() {
        WPARAM keys = 0;
        if (g_keys[VK_LBUTTON]) keys |= MK_LBUTTON;
        if (g_keys[VK_RBUTTON]) keys |= MK_RBUTTON;
        if (g_keys[VK_MBUTTON]) keys |= MK_MBUTTON;
        if (g_keys[VK_SHIFT]) keys |= MK_SHIFT;
        if (g_keys[VK_CONTROL]) keys |= MK_CONTROL;
        return keys;
    }
    static void Translate(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                PostMessage(&g_windowTag, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case SDL_WINDOWEVENT:
                TranslateWindowEvent(event.window);
                break;
            case SDL_MOUSEMOTION: {
                if (g_cursorHidden) {
                    SDL_ShowCursor(SDL_ENABLE);
                    g_cursorHidden = false;
                }
                WindowPointToClient(event.motion.x, event.motion.y, &g_pointerX, &g_pointerY);
                PostInputMessage(WM_MOUSEMOVE, MouseKeys(), MakePointParam(g_pointerX, g_pointerY));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                bool down = event.type == SDL_MOUSEBUTTONDOWN;
                int vk = event.button.button == SDL_BUTTON_LEFT     ? VK_LBUTTON
                         : event.button.button == SDL_BUTTON_RIGHT  ? VK_RBUTTON
                         : event.button.button == SDL_BUTTON_MIDDLE ? VK_MBUTTON
                                                                    : 0;
                if (!vk) break;
                SetKeyDown(vk, down);
                WindowPointToClient(event.button.x, event.button.y, &g_pointerX, &g_pointerY);
                // Outside the menu loop a click on the bar is the bar's, not the game's.
                if (g_pointerY < 0 && !IsMenuLoopRunning() && GetMenu(&g_windowTag)) {
                    if (down && vk == VK_LBUTTON)
                        PostInputMessage(WM_NCLBUTTONDOWN, HTMENU, MakePointParam(g_pointerX, g_pointerY));
                    break;
                }
                uint32_t base = vk == VK_LBUTTON   ? WM_LBUTTONDOWN
                                : vk == VK_RBUTTON ? WM_RBUTTONDOWN
                                                   : WM_MBUTTONDOWN;
                uint32_t message = down ? (event.button.clicks == 2 ? base + 2 : base) : base + 1;
                PostInputMessage(message, MouseKeys(), MakePointParam(g_pointerX, g_pointerY));
                break;
            }
            case SDL_MOUSEWHEEL: {
                int x = g_pointerX, y = g_pointerY;
                ClientToScreen(&x, &y);
                int delta = event.wheel.y * WHEEL_DELTA;
                if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
                PostInputMessage(WM_MOUSEWHEEL,
                                 MakeWParam(static_cast<uint16_t>(MouseKeys()), static_cast<uint16_t>(delta)),
                                 MakePointParam(x, y));
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                TranslateKey(event.key);
                break;
            case SDL_TEXTINPUT:
                DeliverText(event.text.text);
                break;
            case SDL_TEXTEDITING:
                DeliverComposition(event.edit.text);
                break;
            default:
                break;
        }
    }
    static void TranslateWindowEvent(const SDL_WindowEvent& event) {
        switch (event.event) {
            case SDL_WINDOWEVENT_CLOSE:
                PostMessage(&g_windowTag, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                g_active = true;
                PostMessage(&g_windowTag, WM_ACTIVATE, WA_ACTIVE, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                g_active = false;
                for (auto& key : g_keys) key = false;
                PostMessage(&g_windowTag, WM_ACTIVATE, WA_INACTIVE, 0);
                break;
            case SDL_WINDOWEVENT_MOVED:
                // At full screen the window stays where the switch placed it.
                if (ModeSet()) break;
                g_windowX = event.data1;
                g_windowY = event.data2;
                // The window manager moves the window in one go: the drag, the move and its end.
                g_movedRect = WindowRect{g_windowX, g_windowY, g_windowX + g_clientWidth,
                                         g_windowY + g_clientHeight + ClientTop()};
                PostMessage(&g_windowTag, WM_MOVING, 0, reinterpret_cast<LPARAM>(&g_movedRect));
                PostMessage(&g_windowTag, WM_MOVE, 0, MakePointParam(g_windowX, g_windowY + ClientTop()));
                PostMessage(&g_windowTag, WM_EXITSIZEMOVE, 0, 0);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                RefreshWindow();
                InvalidateWindow();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                g_minimized = true;
                PostMessage(&g_windowTag, WM_SIZE, SIZE_MINIMIZED, 0);
                break;
            case SDL_WINDOWEVENT_MAXIMIZED:
                PostMessage(&g_windowTag, WM_SIZE, SIZE_MAXIMIZED,
                            MakePointParam(g_clientWidth, g_clientHeight));
                break;
            case SDL_WINDOWEVENT_RESTORED:
                g_minimized = false;
                PostMessage(&g_windowTag, WM_SIZE, SIZE_RESTORED,
                            MakePointParam(g_clientWidth, g_clientHeight));
                break;
            default:
                break;
        }
    }
    static void TranslateKey(const SDL_KeyboardEvent& event) {
        int vk = VirtualKeyFromScancode(event.keysym.scancode);
        if (!vk) return;
        bool down = event.type == SDL_KEYDOWN;
        bool wasDown = g_keys[vk];
        SetKeyDown(vk, down);
        bool alt = g_keys[VK_MENU];
        if (down && alt && vk == VK_F4) {
            PostMessage(&g_windowTag, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
        bool system = alt || vk == VK_F10 || vk == VK_MENU;
        LPARAM lParam = 1 | (static_cast<LPARAM>(event.keysym.scancode & 0xFF) << 16);
        if (alt) lParam |= 1 << 29;
        if (wasDown) lParam |= 1 << 30;
        if (!down) lParam |= static_cast<LPARAM>(3) << 30;
        uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        PostInputMessage(message, static_cast<WPARAM>(vk), lParam);
    }
};

SdlEventSource g_sdlSource;

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// SDL's video drivers that show nothing on any screen.
bool IsInvisibleDriver(const char* name) {
    return name && (SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0);
}

// Starts SDL's video once; a failure, or a driver that shows nothing, is remembered and not tried again.
bool InitVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (!g_videoRefusal.empty()) return false;
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The termination signals are the layer's (CatchEndSignals), not SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface is the driver's own (shared memory on X11), not a texture of a renderer SDL makes
    // behind it: that is what makes presenting a frame a plain copy.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (IsInvisibleDriver(asked)) {
        g_videoRefusal = std::string("the \"") + asked + "\" video driver shows no window";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        g_videoRefusal = SDL_GetError();
        if (g_videoRefusal.empty()) g_videoRefusal = "no video driver could start";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsInvisibleDriver(driver)) {
        g_videoRefusal = std::string("only the \"") + driver + "\" driver started; it shows no window";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    return true;
}

void ReportWindowFailure(const std::string& reason) {
    std::string text = "yomite: cannot open the game's window: " + reason;
    if (!HasDisplay()) text += " (no display: neither DISPLAY nor WAYLAND_DISPLAY is set)";
    text += "; YOMITE_BACKEND=headless runs the game without a window";
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

namespace {

// Colour of the menu strip above the client area.
constexpr uint32_t MENU_STRIP_COLOUR = 0xFFF0F0F0u;

// Which of the two ways of putting frames in the window shows the current one. A frame of the client
// area's size goes into SDL's window surface (a shared-memory image on X11) by changed rectangles: the
// surface is a plain copy, with none of a software OpenGL driver's cost per present. A frame of another
// size (a full-screen back buffer, letterboxed) needs scaling and goes through the renderer.
enum class PresentPath { NONE, SURFACE, RENDERER };
PresentPath g_path = PresentPath::NONE;
// The driver offers no window surface (or it failed once): every frame goes through the renderer.
bool g_surfaceRefused = false;
// The window surface that holds the frame last presented (with the menu strip drawn), of that size.
SDL_Surface* g_shownSurface = nullptr;
int g_shownWidth = 0;
int g_shownHeight = 0;
// The texture holds the frame last presented.
bool g_textureHoldsFrame = false;
// The client area kept across a change of the window's size, which takes the window surface with it; the
// next surface starts from it.
std::vector<uint32_t> g_keptClient;
int g_keptWidth = 0;
int g_keptHeight = 0;

// The rectangle clipped to a width x height area; false when nothing of it is left.
bool ClipRect(const FrameRect& rect, int width, int height, SDL_Rect* clipped) {
    long long x0 = std::max<long long>(rect.x, 0), y0 = std::max<long long>(rect.y, 0);
    long long x1 = std::min<long long>(static_cast<long long>(rect.x) + rect.width, width);
    long long y1 = std::min<long long>(static_cast<long long>(rect.y) + rect.height, height);
    if (rect.width <= 0 || rect.height <= 0 || x0 >= x1 || y0 >= y1) return false;
    *clipped = SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                        static_cast<int>(y1 - y0)};
    return true;
}

// Copies a rectangle of an ARGB frame to (toX, toY) of a 32-bit pixel area whose layout matches.
void CopyRows(const uint32_t* argb, int frameWidth, const SDL_Rect& rect, uint8_t* to, int pitch, int toX,
              int toY) {
    const size_t bytes = static_cast<size_t>(rect.w) * 4;
    for (int row = 0; row < rect.h; ++row) {
        std::memcpy(to + static_cast<size_t>(toY + row) * pitch + static_cast<size_t>(toX) * 4,
                    argb + static_cast<size_t>(rect.y + row) * frameWidth + rect.x, bytes);
    }
}

// Drops the renderer and its texture (the window surface cannot be used beside them).
void DropRenderer() {
    if (g_texture) SDL_DestroyTexture(g_texture);
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    g_texture = nullptr;
    g_renderer = nullptr;
    g_textureWidth = g_textureHeight = 0;
    g_textureHoldsFrame = false;
}

// The window surface, or null where the driver has none. A renderer made for a scaled frame goes first.
SDL_Surface* WindowSurface() {
    if (g_surfaceRefused || !g_sdlWindow) return nullptr;
    if (g_renderer) DropRenderer();
    SDL_Surface* surface = SDL_GetWindowSurface(g_sdlWindow);
    if (!surface || !surface->pixels || surface->format->BytesPerPixel != 4) {
        g_surfaceRefused = true;
        return nullptr;
    }
    return surface;
}

// The surface stores pixels as the frames do (red, green and blue where ARGB keeps them).
bool SurfaceMatchesFrames(const SDL_Surface* surface) {
    const SDL_PixelFormat* format = surface->format;
    return format->Rmask == 0x00FF0000u && format->Gmask == 0x0000FF00u && format->Bmask == 0x000000FFu;
}

// Writes a rectangle of the frame into the client area of the surface (below the menu strip), clipped to
// the surface.
void WriteToSurface(SDL_Surface* surface, const uint32_t* argb, int frameWidth, SDL_Rect rect) {
    SDL_Rect room{0, 0, surface->w, surface->h - MENU_BAR_HEIGHT};
    SDL_Rect part;
    if (!SDL_IntersectRect(&rect, &room, &part)) return;
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    if (SurfaceMatchesFrames(surface)) {
        CopyRows(argb, frameWidth, part, pixels, surface->pitch, part.x, part.y + MENU_BAR_HEIGHT);
        return;
    }
    SDL_ConvertPixels(part.w, part.h, SDL_PIXELFORMAT_ARGB8888,
                      argb + static_cast<size_t>(part.y) * frameWidth + part.x, frameWidth * 4,
                      surface->format->format,
                      pixels + static_cast<size_t>(part.y + MENU_BAR_HEIGHT) * surface->pitch +
                          static_cast<size_t>(part.x) * surface->format->BytesPerPixel,
                      surface->pitch);
}

void FillSurface(SDL_Surface* surface, const SDL_Rect& rect, uint32_t argb) {
    SDL_FillRect(surface, &rect,
                 SDL_MapRGB(surface->format, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
}

// The client area as last presented, for what a drop-down menu covers.
std::vector<uint32_t> g_shadow;
int g_shadowWidth = 0;
int g_shadowHeight = 0;
// Where the drop-down was drawn over the client area.
MenuRect g_popupDrawn;
bool g_popupIsDrawn = false;

// Keeps a copy of the frame: the whole of it when it is new or changed size, else only the changed rectangles.
void KeepFrameCopy(std::vector<uint32_t>& kept, int& keptWidth, int& keptHeight, const uint32_t* argb, int width,
                   int height, const FrameRect* rects, int count) {
    const size_t size = static_cast<size_t>(width) * height;
    if (count <= 0 || !rects || width != keptWidth || height != keptHeight || kept.size() != size) {
        kept.assign(argb, argb + size);
        keptWidth = width;
        keptHeight = height;
        return;
    }
    for (int i = 0; i < count; ++i) {
        SDL_Rect rect;
        if (!ClipRect(rects[i], width, height, &rect)) continue;
        for (int row = rect.y; row < rect.y + rect.h; ++row) {
            const size_t at = static_cast<size_t>(row) * width + rect.x;
            std::memcpy(&kept[at], argb + at, static_cast<size_t>(rect.w) * 4);
        }
    }
}

void KeepShadow(const uint32_t* argb, int width, int height, const FrameRect* rects, int count) {
    KeepFrameCopy(g_shadow, g_shadowWidth, g_shadowHeight, argb, width, height, rects, count);
}

// Puts the picture back into a client rectangle of a surface that stores pixels as the frames do.
void RestoreClient(SDL_Surface* surface, const MenuRect& r) {
    auto* pixels = static_cast<uint32_t*>(surface->pixels);
    const int stride = surface->pitch / 4;
    for (int y = std::max(r.y, 0); y < r.y + r.height && y + MENU_BAR_HEIGHT < surface->h; ++y) {
        for (int x = std::max(r.x, 0); x < r.x + r.width && x < surface->w; ++x) {
            bool kept = x < g_shadowWidth && y < g_shadowHeight;
            pixels[static_cast<size_t>(y + MENU_BAR_HEIGHT) * stride + x] =
                kept ? g_shadow[static_cast<size_t>(y) * g_shadowWidth + x] : 0xFF000000u;
        }
    }
}

// Draws the bar and the open drop-down (after putting back the picture under the one drawn before) into a
// locked surface.
void DrawMenuOnSurface(SDL_Surface* surface) {
    if (!SurfaceMatchesFrames(surface) || surface->h < MENU_BAR_HEIGHT) return;
    auto* pixels = static_cast<uint32_t*>(surface->pixels);
    const int stride = surface->pitch / 4;
    PaintMenuBar(&g_windowTag, pixels, surface->w, stride);
    if (g_popupIsDrawn) RestoreClient(surface, g_popupDrawn);
    g_popupIsDrawn = false;
    MenuRect popup;
    if (GetOpenPopupRect(&popup)) {
        PaintMenuPopup(pixels + static_cast<size_t>(MENU_BAR_HEIGHT) * stride, surface->w,
                       surface->h - MENU_BAR_HEIGHT, stride);
        g_popupDrawn = popup;
        g_popupIsDrawn = true;
    }
}

// What the menu shows changed: the bar and the drop-down are drawn again.
void MenuChanged() {
    if (!g_sdlWindow || g_path != PresentPath::SURFACE) return;
    SDL_Surface* surface = WindowSurface();
    if (!surface || surface != g_shownSurface) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    DrawMenuOnSurface(surface);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(g_sdlWindow);
}

// Draws the whole window into the surface: the menu strip, the frame (width x height, or black of the
// client size when there is none) and the strip's colour around it, as the renderer composes them.
void DrawWholeSurface(SDL_Surface* surface, const uint32_t* argb, int width, int height) {
    if (!argb) {
        width = g_clientWidth;
        height = g_clientHeight;
    }
    FillSurface(surface, SDL_Rect{0, 0, surface->w, MENU_BAR_HEIGHT}, MENU_STRIP_COLOUR);
    FillSurface(surface, SDL_Rect{width, MENU_BAR_HEIGHT, surface->w - width, height}, MENU_STRIP_COLOUR);
    FillSurface(surface,
                SDL_Rect{0, MENU_BAR_HEIGHT + height, surface->w, surface->h - MENU_BAR_HEIGHT - height},
                MENU_STRIP_COLOUR);
    if (argb) {
        WriteToSurface(surface, argb, width, SDL_Rect{0, 0, width, height});
    } else {
        FillSurface(surface, SDL_Rect{0, MENU_BAR_HEIGHT, width, height}, 0xFF000000u);
    }
    g_popupIsDrawn = false;
    DrawMenuOnSurface(surface);
}

// Presents through the window surface; false when there is none (the renderer takes over).
bool PresentToSurface(const uint32_t* argb, int width, int height, const FrameRect* rects, int count) {
    SDL_Surface* surface = WindowSurface();
    if (!surface) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    bool whole = count <= 0 || !rects || g_path != PresentPath::SURFACE || surface != g_shownSurface ||
                 width != g_shownWidth || height != g_shownHeight;
    KeepShadow(argb, width, height, whole ? nullptr : rects, whole ? 0 : count);
    // A drop-down stays over the picture while frames go on coming.
    if (!whole && (g_popupIsDrawn || IsMenuLoopRunning())) whole = true;
    std::vector<SDL_Rect> updated;
    if (whole) {
        DrawWholeSurface(surface, argb, width, height);
    } else {
        updated.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            SDL_Rect rect;
            if (!ClipRect(rects[i], width, height, &rect)) continue;
            WriteToSurface(surface, argb, width, rect);
            rect.y += MENU_BAR_HEIGHT;
            updated.push_back(rect);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    g_path = PresentPath::SURFACE;
    g_shownSurface = surface;
    g_shownWidth = width;
    g_shownHeight = height;
    g_keptClient.clear();
    if (whole) {
        SDL_UpdateWindowSurface(g_sdlWindow);
    } else if (!updated.empty()) {
        SDL_UpdateWindowSurfaceRects(g_sdlWindow, updated.data(), static_cast<int>(updated.size()));
    }
    return true;
}

// Makes the streaming texture the frames go into the size of the frame; false when there is none.
bool PrepareFrameTexture(int width, int height) {
    if (!g_renderer) {
        // The renderer takes the window over: the surface goes with it.
        g_shownSurface = nullptr;
        g_renderer = SDL_CreateRenderer(g_sdlWindow, -1, 0);
        if (!g_renderer) return false;
    }
    if (g_texture && g_textureWidth == width && g_textureHeight == height) return true;
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_textureHoldsFrame = false;
    g_texture =
        SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    g_textureWidth = g_texture ? width : 0;
    g_textureHeight = g_texture ? height : 0;
    return g_texture != nullptr;
}

// Draws the window from the texture: the menu strip's background, then the frame in the client area, and
// shows it. A frame of another size than the client area (a full-screen back buffer) is scaled to fit,
// keeping its aspect, and centred. Before the first frame the client area is black.
void ShowFrameTexture() {
    if (ModeSet()) {
        // Full screen: the virtual screen scaled onto the display, black around it.
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 0xFF);
        SDL_RenderClear(g_renderer);
        int outWidth = 0, outHeight = 0;
        if (g_texture && g_textureHoldsFrame &&
            SDL_GetRendererOutputSize(g_renderer, &outWidth, &outHeight) == 0) {
            FitRect fit = FitInto(outWidth, outHeight, g_textureWidth, g_textureHeight);
            SDL_Rect target{fit.x, fit.y, fit.w, fit.h};
            SDL_RenderCopy(g_renderer, g_texture, nullptr, &target);
        }
        SDL_RenderPresent(g_renderer);
        return;
    }
    SDL_SetRenderDrawColor(g_renderer, 0xF0, 0xF0, 0xF0, 0xFF);
    SDL_RenderClear(g_renderer);
    SDL_Rect target{0, MENU_BAR_HEIGHT, g_clientWidth, g_clientHeight};
    if (!g_texture || !g_textureHoldsFrame) {
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 0xFF);
        SDL_RenderFillRect(g_renderer, &target);
        SDL_RenderPresent(g_renderer);
        return;
    }
    int width = g_textureWidth, height = g_textureHeight;
    if (width != g_clientWidth || height != g_clientHeight) {
        if (static_cast<long long>(width) * g_clientHeight > static_cast<long long>(height) * g_clientWidth) {
            target.h = static_cast<int>(static_cast<long long>(height) * g_clientWidth / width);
            target.y += (g_clientHeight - target.h) / 2;
        } else {
            target.w = static_cast<int>(static_cast<long long>(width) * g_clientHeight / height);
            target.x += (g_clientWidth - target.w) / 2;
        }
    }
    SDL_RenderCopy(g_renderer, g_texture, nullptr, &target);
    SDL_RenderPresent(g_renderer);
}

// Presents through the renderer: the changed rectangles go into the texture, and the window is drawn from
// it.
void PresentToRenderer(const uint32_t* argb, int width, int height, const FrameRect* rects, int count) {
    if (!PrepareFrameTexture(width, height)) return;
    bool whole = count <= 0 || !rects || !g_textureHoldsFrame || g_path != PresentPath::RENDERER;
    auto upload = [&](const SDL_Rect& rect) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(g_texture, &rect, &pixels, &pitch) != 0 || !pixels || pitch < rect.w * 4)
            return false;
        CopyRows(argb, width, rect, static_cast<uint8_t*>(pixels), pitch, 0, 0);
        SDL_UnlockTexture(g_texture);
        return true;
    };
    if (whole) {
        if (!upload(SDL_Rect{0, 0, width, height})) return;
    } else {
        for (int i = 0; i < count; ++i) {
            SDL_Rect rect;
            if (ClipRect(rects[i], width, height, &rect) && !upload(rect)) return;
        }
    }
    g_textureHoldsFrame = true;
    g_path = PresentPath::RENDERER;
    ShowFrameTexture();
}

// Keeps what the surface shows in the client area before the window's size changes.
void KeepClientArea() {
    if (g_path != PresentPath::SURFACE || !g_shownSurface || !g_sdlWindow) return;
    SDL_Surface* surface = g_shownSurface;
    if (!SurfaceMatchesFrames(surface)) return;
    int width = std::min(g_shownWidth, surface->w);
    int height = std::min(g_shownHeight, surface->h - MENU_BAR_HEIGHT);
    if (width <= 0 || height <= 0) return;
    g_keptClient.resize(static_cast<size_t>(width) * height);
    const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
    for (int row = 0; row < height; ++row) {
        std::memcpy(&g_keptClient[static_cast<size_t>(row) * width],
                    pixels + static_cast<size_t>(row + MENU_BAR_HEIGHT) * surface->pitch,
                    static_cast<size_t>(width) * 4);
    }
    g_keptWidth = width;
    g_keptHeight = height;
}

}  // namespace

void WindowPointToClient(int x, int y, int* clientX, int* clientY) {
    if (!ModeSet() || !g_sdlWindow) {
        *clientX = x;
        *clientY = y - ClientTop();
        return;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(g_sdlWindow, &width, &height);
    FitRect fit = FitInto(width, height, g_modeWidth, g_modeHeight);
    if (fit.w <= 0 || fit.h <= 0) {
        *clientX = x - g_windowX;
        *clientY = y - g_windowY;
        return;
    }
    auto map = [](int v, int origin, int shown, int side) {
        long long d = static_cast<long long>(v - origin) * side;
        return static_cast<int>(d >= 0 ? d / shown : -((-d + shown - 1) / shown));
    };
    *clientX = map(x, fit.x, fit.w, g_modeWidth) - g_windowX;
    *clientY = map(y, fit.y, fit.h, g_modeHeight) - g_windowY;
}

void GetDesktopSize(int* width, int* height) {
    *width = 1920;
    *height = 1080;
    if (Real() && InitVideo()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            *width = mode.w;
            *height = mode.h;
        }
    }
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            int width = g_modeWidth, height = g_modeHeight;
            if (!ModeSet()) GetDesktopSize(&width, &height);
            return index == SM_CXSCREEN ? width : height;
        }
        case SM_CYCAPTION:
            return 0;
        case SM_CXFRAME:
            return 1;
        case SM_CYFRAME:
            return 1;
        case SM_CYMENU:
            return MENU_BAR_HEIGHT;
        default:
            return 0;
    }
}

int GetDisplayBitsPerPixel() {
    return 24;
}

int GetDisplayRefreshRate() {
    if (Real() && InitVideo()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    }
    return 60;
}

bool EnumDisplayModes(int index, DisplayMode* mode) {
    std::vector<DisplayMode> modes;
    int rate = GetDisplayRefreshRate();
    auto add = [&](int w, int h) {
        for (auto& m : modes)
            if (m.width == w && m.height == h) return;
        modes.push_back(DisplayMode{w, h, 24, rate});
    };
    if (Real() && InitVideo()) {
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0) add(m.w, m.h);
        }
        add(800, 600);
        add(1024, 768);
        int dw = 0, dh = 0;
        GetDesktopSize(&dw, &dh);
        // The smallest mode of the desktop's aspect that holds the picture.
        if (dw > 0 && dh > 0) {
            int h = 600;
            int w = (h * dw + dh - 1) / dh;
            if (w < 800) {
                w = 800;
                h = (w * dh + dw - 1) / dw;
            }
            add(w, h);
        }
    } else {
        add(800, 600);
        add(1024, 768);
        add(1280, 720);
        add(1920, 1080);
    }
    if (index < 0 || index >= static_cast<int>(modes.size())) return false;
    *mode = modes[index];
    return true;
}

int ChangeDisplaySettings(const DisplayMode* mode) {
    int width = 0, height = 0;
    if (mode) {
        if (mode->width <= 0 || mode->height <= 0 || mode->width > kMaxScreenSide ||
            mode->height > kMaxScreenSide)
            return DISP_CHANGE_BADMODE;
        width = mode->width;
        height = mode->height;
    }
    if (g_sdlWindow) {
        if (width > 0 && !ModeSet()) {
            // The window surface goes with the window's size; at full screen the renderer scales.
            g_shownSurface = nullptr;
            // Covering the display by hand as well: without a window manager the full-screen state alone
            // leaves the window as it was.
            int desktopWidth = 0, desktopHeight = 0;
            GetDesktopSize(&desktopWidth, &desktopHeight);
            SDL_SetWindowSize(g_sdlWindow, desktopWidth, desktopHeight);
            SDL_SetWindowPosition(g_sdlWindow, 0, 0);
            if (SDL_SetWindowFullscreen(g_sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                return DISP_CHANGE_FAILED;
            SDL_SetWindowPosition(g_sdlWindow, 0, 0);
        } else if (width == 0 && ModeSet()) {
            SDL_SetWindowFullscreen(g_sdlWindow, 0);
            // Back in a window, frames go through the window surface again.
            DropRenderer();
            g_path = PresentPath::NONE;
            g_shownSurface = nullptr;
        }
    }
    g_modeWidth = width;
    g_modeHeight = height;
    // As a full-screen device does with its window: the window covers the virtual screen.
    if (width > 0) {
        g_windowX = g_windowY = 0;
        g_clientWidth = width;
        g_clientHeight = height;
    }
    if (g_windowCreated) {
        int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
        PostMessage(&g_windowTag, WM_DISPLAYCHANGE, static_cast<WPARAM>(GetDisplayBitsPerPixel()),
                    static_cast<LPARAM>(static_cast<uint32_t>(screenWidth & 0xFFFF) |
                                        static_cast<uint32_t>(screenHeight & 0xFFFF) << 16));
    }
    InvalidateWindow();
    return DISP_CHANGE_SUCCESSFUL;
}

bool GetDisplayModeSet(int* width, int* height) {
    if (width) *width = g_modeWidth;
    if (height) *height = g_modeHeight;
    return ModeSet();
}

void SetWindowStyle(HWND, uint32_t style) {
    g_style = style;
}

uint32_t GetWindowStyle(HWND) {
    return g_style;
}

bool GetWindowPlacement(HWND, WindowPlacement* placement) {
    if (!g_windowCreated) return false;
    *placement = g_placement;
    placement->showCommand = g_minimized ? SW_SHOWMINIMIZED : g_placement.showCommand;
    return true;
}

bool SetWindowPlacement(HWND window, const WindowPlacement& placement) {
    if (!g_windowCreated) return false;
    g_placement = placement;
    if (placement.showCommand == SW_SHOWNORMAL && g_minimized) RestoreWindow(window);
    return true;
}

void GetWindowPosition(int* x, int* y) {
    *x = g_windowX;
    *y = g_windowY;
}

bool IsClientAreaShown(HWND) {
    return g_windowCreated && g_shown && !g_minimized;
}

void MinimizeWindow(HWND window) {
    if (!g_windowCreated || g_minimized) return;
    if (g_sdlWindow) {
        SDL_MinimizeWindow(g_sdlWindow);
        return;
    }
    g_minimized = true;
    PostMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
}

void RestoreWindow(HWND window) {
    if (!g_windowCreated || !g_minimized) return;
    if (g_sdlWindow) {
        SDL_RestoreWindow(g_sdlWindow);
        return;
    }
    g_minimized = false;
    PostMessage(window, WM_SIZE, SIZE_RESTORED, MakePointParam(g_clientWidth, g_clientHeight));
    InvalidateWindow();
}

bool MoveWindowTo(HWND, int x, int y) {
    if (!g_windowCreated) return false;
    // While a display mode is set the window stays over the virtual screen.
    if (ModeSet()) return true;
    g_windowX = x;
    g_windowY = y;
    if (g_sdlWindow) SDL_SetWindowPosition(g_sdlWindow, x < 0 ? 0 : x, y < 0 ? 0 : y);
    return true;
}

HWND CreateMainWindow(const char* captionCp932, int x, int y, int clientWidth, int clientHeight) {
    SetMenuRedrawHook(MenuChanged);
    g_style = FRAMED_STYLE;
    g_modeWidth = g_modeHeight = 0;
    g_placement = WindowPlacement{};
    g_shown = false;
    g_minimized = false;
    g_clientWidth = clientWidth;
    g_clientHeight = clientHeight;
    g_windowX = x;
    g_windowY = y;
    g_windowFailed = false;
    if (Real()) {
        if (!InitVideo()) {
            g_windowFailed = true;
            ReportWindowFailure(g_videoRefusal);
            return nullptr;
        }
        std::string caption = Cp932ToUtf8(captionCp932 ? captionCp932 : "");
        g_sdlWindow = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       clientWidth, clientHeight + MENU_BAR_HEIGHT, SDL_WINDOW_HIDDEN);
        if (!g_sdlWindow) {
            g_windowFailed = true;
            ReportWindowFailure(SDL_GetError());
            return nullptr;
        }
        // Nothing is made for drawing yet: the window surface comes with the first frame (or expose), and a
        // renderer only if a frame needs scaling.
        SetEventSource(&g_sdlSource);
    } else {
        StartHeadlessInput();
    }
    g_windowCreated = true;
    SendMessage(&g_windowTag, WM_CREATE, 0, 0);
    return &g_windowTag;
}

HWND GetMainWindow() {
    return g_windowCreated ? &g_windowTag : nullptr;
}

bool MainWindowFailed() {
    return g_windowFailed;
}

void SetWindowIcon(const uint32_t* argb, int width, int height) {
    if (!g_sdlWindow) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(g_sdlWindow, surface);
    SDL_FreeSurface(surface);
}

void ShowWindow(HWND window) {
    if (!g_windowCreated) return;
    SendMessage(window, WM_SHOWWINDOW, 1, 0);
    g_shown = true;
    if (g_sdlWindow) {
        SDL_ShowWindow(g_sdlWindow);
        SDL_RaiseWindow(g_sdlWindow);
    } else {
        g_active = true;
        PostMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
    }
    InvalidateWindow();
}

void UpdateWindow(HWND window) {
    Msg msg;
    if (PeekMessage(&msg, WM_PAINT, WM_PAINT, true)) SendMessage(window, WM_PAINT, 0, 0);
}

void SetWindowPos(HWND, int x, int y, int outerWidth, int outerHeight) {
    // While a display mode is set the window stays over the virtual screen.
    if (ModeSet()) return;
    int clientWidth = outerWidth, clientHeight = outerHeight;
    if (!Popup()) {
        clientWidth = outerWidth - 2 * GetSystemMetrics(SM_CXFRAME);
        clientHeight = outerHeight - GetSystemMetrics(SM_CYMENU) - 2 * GetSystemMetrics(SM_CYFRAME) -
                       GetSystemMetrics(SM_CYCAPTION) - 8;
    }
    if (clientWidth > 0 && clientHeight > 0) {
        g_clientWidth = clientWidth;
        g_clientHeight = clientHeight;
    }
    g_windowX = x;
    g_windowY = y;
    if (g_sdlWindow) {
        int width = 0, height = 0;
        SDL_GetWindowSize(g_sdlWindow, &width, &height);
        if ((width != g_clientWidth || height != g_clientHeight + MENU_BAR_HEIGHT) && g_keptClient.empty()) {
            // The window surface goes with the old size: the next one starts from what it showed.
            KeepClientArea();
            g_shownSurface = nullptr;
        }
        SDL_SetWindowSize(g_sdlWindow, g_clientWidth, g_clientHeight + MENU_BAR_HEIGHT);
        SDL_SetWindowPosition(g_sdlWindow, x < 0 ? 0 : x, y < 0 ? 0 : y);
    }
}

void GetClientSize(int* width, int* height) {
    *width = g_clientWidth;
    *height = g_clientHeight;
}

bool IsWindowActive() {
    return g_active;
}

void DestroyMainWindow() {
    DropRenderer();
    if (g_sdlWindow) SDL_DestroyWindow(g_sdlWindow);
    g_sdlWindow = nullptr;
    g_path = PresentPath::NONE;
    g_shownSurface = nullptr;
    g_shownWidth = g_shownHeight = 0;
    g_keptClient.clear();
    g_windowCreated = false;
    g_modeWidth = g_modeHeight = 0;
    g_style = FRAMED_STYLE;
    g_shown = false;
    g_minimized = false;
    // The last frame went with the window: a new one shows black until its first frame.
    g_frame.clear();
    g_frameWidth = g_frameHeight = 0;
    SetEventSource(nullptr);
}

void ClientToScreen(int* x, int* y) {
    *x += g_windowX;
    *y += g_windowY + ClientTop();
}

void ScreenToClient(int* x, int* y) {
    *x -= g_windowX;
    *y -= g_windowY + ClientTop();
}

void GetCursorPos(int* x, int* y) {
    *x = g_pointerX;
    *y = g_pointerY;
    ClientToScreen(x, y);
}

void SetCursorPos(int x, int y) {
    ScreenToClient(&x, &y);
    g_pointerX = x;
    g_pointerY = y;
    if (!g_sdlWindow) return;
    if (ModeSet()) {
        int width = 0, height = 0;
        SDL_GetWindowSize(g_sdlWindow, &width, &height);
        FitRect fit = FitInto(width, height, g_modeWidth, g_modeHeight);
        int sx = x + g_windowX, sy = y + g_windowY;
        SDL_WarpMouseInWindow(g_sdlWindow,
                              fit.x + static_cast<int>(static_cast<long long>(sx) * fit.w / g_modeWidth),
                              fit.y + static_cast<int>(static_cast<long long>(sy) * fit.h / g_modeHeight));
        return;
    }
    SDL_WarpMouseInWindow(g_sdlWindow, x, y + MENU_BAR_HEIGHT);
}

void HideCursorUntilMove() {
    g_cursorHidden = true;
    if (g_sdlWindow) SDL_ShowCursor(SDL_DISABLE);
}

void ShowCursorAgain() {
    if (g_cursorHidden && g_sdlWindow) SDL_ShowCursor(SDL_ENABLE);
    g_cursorHidden = false;
}

void SetCapture(HWND) {
    g_capture = true;
    if (g_sdlWindow) SDL_CaptureMouse(SDL_TRUE);
}

void ReleaseCapture() {
    g_capture = false;
    if (g_sdlWindow) SDL_CaptureMouse(SDL_FALSE);
}

bool HasCapture() {
    return g_capture;
}

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    return g_keys[virtualKey] ? static_cast<int16_t>(0x8000) : 0;
}

void SetKeyDown(int virtualKey, bool down) {
    if (virtualKey > 0 && virtualKey < 256) g_keys[virtualKey] = down;
}

void SetPointer(int clientX, int clientY) {
    g_pointerX = clientX;
    g_pointerY = clientY;
}

void GetPointer(int* clientX, int* clientY) {
    *clientX = g_pointerX;
    *clientY = g_pointerY;
}

int VirtualKeyFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return 0x61 + (scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return VK_RETURN;
        case SDL_SCANCODE_ESCAPE:
            return VK_ESCAPE;
        case SDL_SCANCODE_BACKSPACE:
            return VK_BACK;
        case SDL_SCANCODE_TAB:
            return VK_TAB;
        case SDL_SCANCODE_SPACE:
            return VK_SPACE;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
            return VK_SHIFT;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            return VK_CONTROL;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            return VK_MENU;
        case SDL_SCANCODE_PAGEUP:
            return VK_PRIOR;
        case SDL_SCANCODE_PAGEDOWN:
            return VK_NEXT;
        case SDL_SCANCODE_END:
            return VK_END;
        case SDL_SCANCODE_HOME:
            return VK_HOME;
        case SDL_SCANCODE_LEFT:
            return VK_LEFT;
        case SDL_SCANCODE_UP:
            return VK_UP;
        case SDL_SCANCODE_RIGHT:
            return VK_RIGHT;
        case SDL_SCANCODE_DOWN:
            return VK_DOWN;
        case SDL_SCANCODE_INSERT:
            return VK_INSERT;
        case SDL_SCANCODE_DELETE:
            return VK_DELETE;
        case SDL_SCANCODE_KP_0:
            return 0x60;
        case SDL_SCANCODE_MINUS:
            return 0xBD;
        case SDL_SCANCODE_EQUALS:
            return 0xBB;
        case SDL_SCANCODE_COMMA:
            return 0xBC;
        case SDL_SCANCODE_PERIOD:
            return 0xBE;
        case SDL_SCANCODE_SLASH:
            return 0xBF;
        case SDL_SCANCODE_SEMICOLON:
            return 0xBA;
        case SDL_SCANCODE_GRAVE:
            return 0xC0;
        case SDL_SCANCODE_LEFTBRACKET:
            return 0xDB;
        case SDL_SCANCODE_BACKSLASH:
            return 0xDC;
        case SDL_SCANCODE_RIGHTBRACKET:
            return 0xDD;
        case SDL_SCANCODE_APOSTROPHE:
            return 0xDE;
        default:
            return 0;
    }
}

HIMC ImmCreateContext() {
    return g_nextContext++;
}

void ImmDestroyContext(HIMC context) {
    if (context == g_associatedContext) ImmAssociateContext(GetMainWindow(), 0);
}

HIMC ImmAssociateContext(HWND, HIMC context) {
    HIMC previous = g_associatedContext;
    g_associatedContext = context;
    if (Real() && SDL_WasInit(SDL_INIT_VIDEO)) {
        if (context) {
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }
    return previous;
}

std::string ImmGetCompositionString(LPARAM which) {
    if (which == GCS_RESULTSTR) return g_resultString;
    if (which == GCS_COMPREADSTR) return g_readingString;
    return g_compositionString;
}

void SetImeStrings(const std::string& composition, const std::string& result) {
    g_compositionString = composition;
    g_readingString = composition;
    g_resultString = result;
}

std::string ImmGetCompositionAttributes() {
    return std::string(g_compositionString.size(), static_cast<char>(ATTR_INPUT));
}

int ImmGetCompositionCursor() {
    return static_cast<int>(g_compositionString.size());
}

bool ImmSetOpenStatus(HIMC context, bool open) {
    if (!context) return false;
    g_imeOpen = open;
    return true;
}

bool ImmGetOpenStatus(HIMC context) {
    return context && g_imeOpen;
}

void ImmSetCompositionWindow(HIMC context, int style, int x, int y) {
    if (!context || style != CFS_POINT || !Real() || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Rect rect{x, y, 1, 1};
    SDL_SetTextInputRect(&rect);
}

bool ImmNotifyIME(HIMC context, int action, int index) {
    if (!context || action != NI_COMPOSITIONSTR || index != CPS_CANCEL) return false;
    g_compositionString.clear();
    g_readingString.clear();
    return true;
}

bool ImmSetCompositionString(HIMC context, int index, const std::string& composition,
                             const std::string& reading) {
    if (!context || index != SCS_SETSTR) return false;
    g_compositionString = composition;
    g_readingString = reading;
    return true;
}

void DeliverText(const std::string& utf8) {
    std::string text = Utf8ToCp932(utf8);
    if (g_associatedContext) {
        SetImeStrings("", text);
        PostInputMessage(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        return;
    }
    for (char c : text) PostInputMessage(WM_CHAR, static_cast<unsigned char>(c), 1);
}

void DeliverComposition(const std::string& utf8) {
    if (!g_associatedContext) return;
    SetImeStrings(Utf8ToCp932(utf8), "");
    PostInputMessage(WM_IME_COMPOSITION, 0, utf8.empty() ? 0 : GCS_COMPSTR);
}

void PresentFrameRects(const uint32_t* argb, int width, int height, const FrameRect* rects, int count) {
    if (!argb || width <= 0 || height <= 0) return;
    if (!Real()) {
        // Headless: the frame is kept for the run script's shots, only the changed rectangles copied.
        KeepFrameCopy(g_frame, g_frameWidth, g_frameHeight, argb, width, height, rects, count);
        return;
    }
    if (!g_sdlWindow) return;
    if (!ModeSet() && width == g_clientWidth && height == g_clientHeight &&
        PresentToSurface(argb, width, height, rects, count))
        return;
    PresentToRenderer(argb, width, height, rects, count);
}

void PresentFrame(const uint32_t* argb, int width, int height) {
    PresentFrameRects(argb, width, height, nullptr, 0);
}

void GetPresentedFrame(std::vector<uint32_t>& argb, int* width, int* height) {
    if (g_frame.empty()) {
        argb.assign(static_cast<size_t>(g_clientWidth) * g_clientHeight, 0xFF000000u);
        *width = g_clientWidth;
        *height = g_clientHeight;
        return;
    }
    argb = g_frame;
    *width = g_frameWidth;
    *height = g_frameHeight;
}

void RefreshWindow() {
    if (!g_sdlWindow) return;
    if (g_path != PresentPath::RENDERER && !ModeSet()) {
        if (SDL_Surface* surface = WindowSurface()) {
            if (g_path != PresentPath::SURFACE || surface != g_shownSurface) {
                // A surface that holds nothing yet: the client area kept across a change of size, else black.
                if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
                bool kept = !g_keptClient.empty();
                DrawWholeSurface(surface, kept ? g_keptClient.data() : nullptr, g_keptWidth, g_keptHeight);
                if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
                g_keptClient.clear();
                if (g_path == PresentPath::SURFACE) {
                    g_shownSurface = surface;
                    // Unless the whole frame came back, the next present is whole.
                    if (!kept || g_keptWidth != g_shownWidth || g_keptHeight != g_shownHeight)
                        g_shownWidth = g_shownHeight = 0;
                }
            }
            SDL_UpdateWindowSurface(g_sdlWindow);
            return;
        }
    }
    if (!g_renderer) {
        g_renderer = SDL_CreateRenderer(g_sdlWindow, -1, 0);
        if (!g_renderer) return;
    }
    ShowFrameTexture();
}

}  // namespace plat

namespace plat {

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (MenuDefaultProc(window, message, wParam, lParam)) return 0;
    switch (message) {
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessage(window, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_MINIMIZE) MinimizeWindow(window);
            return 0;
        case WM_CLOSE:
            return SendMessage(window, WM_DESTROY, 0, 0);
        default:
            return 0;
    }
}

}  // namespace plat
