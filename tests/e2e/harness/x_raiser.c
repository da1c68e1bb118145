/* A window that raises itself every 100 ms, as some programs do: the tests' intruder.
   x_raiser TITLE X Y WIDTH HEIGHT RRGGBB: a plain top-level window of one colour, mapped at once,
   raised every 100 ms until the process is ended. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: x_raiser TITLE X Y WIDTH HEIGHT RRGGBB\n");
        return 2;
    }
    Display* x = XOpenDisplay(NULL);
    if (!x) {
        fprintf(stderr, "x_raiser: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(x);
    XColor colour;
    const unsigned long rgb = strtoul(argv[6], NULL, 16);
    colour.red = (unsigned short)(((rgb >> 16) & 0xFF) * 257);
    colour.green = (unsigned short)(((rgb >> 8) & 0xFF) * 257);
    colour.blue = (unsigned short)((rgb & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(x, DefaultColormap(x, screen), &colour);
    const Window w = XCreateSimpleWindow(x, RootWindow(x, screen), atoi(argv[2]), atoi(argv[3]),
                                         (unsigned)atoi(argv[4]), (unsigned)atoi(argv[5]), 0, 0, colour.pixel);
    XStoreName(x, w, argv[1]);
    /* Where it asked to be, under a window manager too. */
    XSizeHints hints;
    hints.flags = USPosition | USSize;
    hints.x = atoi(argv[2]);
    hints.y = atoi(argv[3]);
    hints.width = atoi(argv[4]);
    hints.height = atoi(argv[5]);
    XSetWMNormalHints(x, w, &hints);
    XMapWindow(x, w);
    const struct timespec pause = {0, 100 * 1000 * 1000};
    for (;;) {
        XRaiseWindow(x, w);
        XFlush(x);
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
        }
        nanosleep(&pause, NULL);
    }
}
