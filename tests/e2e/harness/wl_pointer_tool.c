/* A virtual pointer for the Wayland tests (zwlr_virtual_pointer_v1), as xdotool is for X.
 *   tunnix-wl-pointer hold                 a pointer that stays while the compositor runs: the
 *                                          seat then has one, as every desktop does
 *   tunnix-wl-pointer move DX DY           a relative motion
 *   tunnix-wl-pointer warp X Y W H         an absolute motion to X, Y of a W x H layout
 *   tunnix-wl-pointer press|release|click BUTTON   an evdev button code (272 left, 273 right)
 *   tunnix-wl-pointer scroll STEPS         the vertical wheel
 * Each event ends with a frame and a roundtrip, so it has reached the compositor on exit. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data, (void)version;
    if (!strcmp(interface, wl_seat_interface.name) && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (!strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static int usage(void) {
    fputs("usage: tunnix-wl-pointer hold | move DX DY | warp X Y W H | press|release|click BUTTON | scroll STEPS"
          " | hscroll STEPS\n",
          stderr);
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fputs("tunnix-wl-pointer: no compositor\n", stderr);
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fputs("tunnix-wl-pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n", stderr);
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    const char* what = argv[1];
    if (!strcmp(what, "hold") && argc == 2) {
        while (wl_display_dispatch(display) >= 0) {
        }
        return 0;
    } else if (!strcmp(what, "move") && argc == 4) {
        zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_double(atof(argv[2])),
                                       wl_fixed_from_double(atof(argv[3])));
    } else if (!strcmp(what, "warp") && argc == 6) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)atoi(argv[2]), (uint32_t)atoi(argv[3]),
                                                (uint32_t)atoi(argv[4]), (uint32_t)atoi(argv[5]));
    } else if ((!strcmp(what, "press") || !strcmp(what, "release") || !strcmp(what, "click")) && argc == 3) {
        const uint32_t button = (uint32_t)atoi(argv[2]);
        if (strcmp(what, "release")) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        if (strcmp(what, "press"))
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if ((!strcmp(what, "scroll") || !strcmp(what, "hscroll")) && argc == 3) {
        const int steps = atoi(argv[2]);
        const uint32_t axis = what[0] == 'h' ? WL_POINTER_AXIS_HORIZONTAL_SCROLL : WL_POINTER_AXIS_VERTICAL_SCROLL;
        zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer, now_ms(), axis, wl_fixed_from_int(steps * 15), steps);
    } else {
        return usage();
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
