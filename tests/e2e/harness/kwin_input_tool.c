/* Keys and pointer moves on KWin through its fake-input protocol (org_kde_kwin_fake_input), as
 * xdotool is for X and tunnix-wl-pointer for sway.
 *   tunnix-kwin-input hold        a fake device that stays while the compositor runs: the seat
 *                                 then has a keyboard and a pointer, as every desktop does;
 *                                 says "held" once KWin has it
 *   tunnix-kwin-input key CODE    an evdev key code pressed and released
 *   tunnix-kwin-input move DX DY  a relative motion
 * KWin grants the protocol only to the clients it trusts (or to all, where its permission
 * checks are off); each event ends with a roundtrip, so it has reached KWin on exit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake_input;
static uint32_t fake_input_version;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    if (!strcmp(interface, org_kde_kwin_fake_input_interface.name)) {
        fake_input_version = version < 4 ? version : 4;
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_input_version);
    }
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static int usage(void) {
    fputs("usage: tunnix-kwin-input hold | key CODE | move DX DY\n", stderr);
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fputs("tunnix-kwin-input: no compositor\n", stderr);
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0 || !fake_input) {
        fputs("tunnix-kwin-input: the compositor offers no org_kde_kwin_fake_input to this client\n", stderr);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "tunnix tests", "input for the end-to-end tests");
    const char* what = argv[1];
    if (!strcmp(what, "hold") && argc == 2) {
        if (wl_display_roundtrip(display) < 0) {
            fputs("tunnix-kwin-input: the compositor closed the connection\n", stderr);
            return 1;
        }
        // The device is there: what the harness waits for.
        puts("held");
        fflush(stdout);
        while (wl_display_dispatch(display) >= 0) {
        }
        return 0;
    } else if (!strcmp(what, "key") && argc == 3) {
        if (fake_input_version < 4) {
            fputs("tunnix-kwin-input: the compositor's fake input has no keys\n", stderr);
            return 1;
        }
        const uint32_t code = (uint32_t)atoi(argv[2]);
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (!strcmp(what, "move") && argc == 4) {
        org_kde_kwin_fake_input_pointer_motion(fake_input, wl_fixed_from_double(atof(argv[2])),
                                               wl_fixed_from_double(atof(argv[3])));
    } else {
        return usage();
    }
    if (wl_display_roundtrip(display) < 0) {
        fputs("tunnix-kwin-input: the compositor closed the connection\n", stderr);
        return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
