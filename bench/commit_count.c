/* Counts a Wayland client's surface commits, for bench/wayland_cost.sh and bench/start.sh:
 * loaded with LD_PRELOAD into the program measured, unchanged, it adds one to an 8-byte counter
 * at the start of the file TUNNIX_COMMIT_COUNTER for every wl_surface.commit and passes every
 * request on as it came. Where the file is 16 bytes long, the second 8 take the CLOCK_MONOTONIC
 * time in nanoseconds of the first commit that hands the compositor a buffer: the client's first
 * drawing, as the compositor gets it.
 * WAYLAND_DEBUG would count the same but print every message, which costs the client more than
 * what is measured.
 *
 * Every request of a generated protocol header goes through wl_proxy_marshal_flags, whose
 * arguments are read here by the message's signature, as libwayland itself reads them, and given
 * to wl_proxy_marshal_array_flags. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#define MAX_ARGS 20 /* libwayland's WL_CLOSURE_MAX_ARGS */

static uint64_t* counter;
static uint64_t* first_drawing; /* only where the file has room for it */
static int tried;
static int buffer_attached;    /* a buffer is attached and not yet committed */

static void count_commit(void) {
    if (!tried) {
        tried = 1;
        const char* path = getenv("TUNNIX_COMMIT_COUNTER");
        int fd = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 8) {
            const size_t size = st.st_size >= 16 ? 16 : 8; /* never past the file's end */
            void* m = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                counter = m;
                if (size == 16) first_drawing = counter + 1;
            }
        }
        if (fd >= 0) close(fd);
    }
    if (!counter) return;
    if (buffer_attached && first_drawing && __atomic_load_n(first_drawing, __ATOMIC_RELAXED) == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        __atomic_store_n(first_drawing, (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec, __ATOMIC_RELAXED);
    }
    buffer_attached = 0;
    __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

/* A proxy starts with its wl_object, whose first member is the interface. */
static const struct wl_interface* interface_of(struct wl_proxy* proxy) {
    return *(const struct wl_interface* const*)proxy;
}

struct wl_proxy* wl_proxy_marshal_flags(struct wl_proxy* proxy, uint32_t opcode, const struct wl_interface* interface,
                                        uint32_t version, uint32_t flags, ...) {
    const struct wl_interface* own = interface_of(proxy);
    union wl_argument args[MAX_ARGS];
    memset(args, 0, sizeof args);
    const char* s = own->methods[opcode].signature;
    va_list ap;
    va_start(ap, flags);
    for (int i = 0; *s && i < MAX_ARGS; ++s) {
        switch (*s) {
            case 'i': args[i++].i = va_arg(ap, int32_t); break;
            case 'u': args[i++].u = va_arg(ap, uint32_t); break;
            case 'f': args[i++].f = va_arg(ap, wl_fixed_t); break;
            case 's': args[i++].s = va_arg(ap, const char*); break;
            case 'o': args[i++].o = va_arg(ap, struct wl_object*); break;
            case 'n': args[i++].o = va_arg(ap, struct wl_object*); break;
            case 'a': args[i++].a = va_arg(ap, struct wl_array*); break;
            case 'h': args[i++].h = va_arg(ap, int32_t); break;
            default: break; /* a since-version digit or '?' */
        }
    }
    va_end(ap);
    if (strcmp(own->name, "wl_surface") == 0) {
        if (opcode == WL_SURFACE_ATTACH && args[0].o) buffer_attached = 1;
        if (opcode == WL_SURFACE_COMMIT) count_commit();
    }
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}
