// Prints the colour of one pixel of an X window as RRGGBB (hexadecimal); given a width and a height, the
// colours of that rectangle, one pixel a line, row by row.
// Usage: xpixel WINDOW-ID X Y [WIDTH HEIGHT] (window coordinates). Uses $DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: xpixel WINDOW-ID X Y [WIDTH HEIGHT]\n");
        return 2;
    }
    unsigned long id = std::strtoul(argv[1], nullptr, 0);
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    int width = argc == 6 ? std::atoi(argv[4]) : 1, height = argc == 6 ? std::atoi(argv[5]) : 1;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "xpixel: bad size\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xpixel: cannot open the display\n");
        return 1;
    }
    XImage* image = XGetImage(display, id, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "xpixel: cannot read the window\n");
        XCloseDisplay(display);
        return 1;
    }
    // The masks say where red, green and blue lie (8 bits each at 24 bits).
    auto channel = [&](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned>((pixel >> shift) & 0xFF);
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            unsigned long pixel = XGetPixel(image, column, row);
            std::printf("%02X%02X%02X\n", channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                        channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
