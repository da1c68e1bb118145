// The floor for the saver's Wayland paint path: the least a layer-shell client can do to show
// the same frames. One overlay surface on the first output, anchored to every edge, opaque;
// on every frame callback the next 240x180 cell of the same sheet is enlarged
// nearest-neighbour (the same target and place as the saver's display box at the given Size,
// by the same plain scaler as bench/floor_probe.cpp) straight into a free wl_shm buffer, only
// the box damaged, and committed with the next frame callback asked for. No timer: the
// compositor sets the pace, so the probe's rate is the most the compositor lets through.
//
//   wl_floor_probe SIZE     (runs until killed)

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wayland-client.h>

#include "bench/plain_stretch.h"
#include "saver/display_box.h"
#include "saver/frame_sheet.h"
// The layer shell names a request's argument "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool busy = false;
};

struct Probe {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    uint32_t width = 0, height = 0;
    bool configured = false, closed = false;
    wl_callback* frame = nullptr;
    Buffer buffers[3];
};

void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* p = static_cast<Probe*>(data);
    const std::string which(interface);
    if (which == wl_compositor_interface.name && !p->compositor)
        p->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (which == wl_shm_interface.name && !p->shm)
        p->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (which == zwlr_layer_shell_v1_interface.name && !p->layer_shell)
        p->layer_shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<uint32_t>(version, 4)));
    else if (which == wl_output_interface.name && !p->output)
        p->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
}
void registry_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {registry_global, registry_remove};

void layer_configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    auto* p = static_cast<Probe*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    p->width = width;
    p->height = height;
    p->configured = true;
}
void layer_closed(void* data, zwlr_layer_surface_v1*) { static_cast<Probe*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayer = {layer_configure, layer_closed};

void released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBuffer = {released};

void frame_done(void* data, wl_callback* callback, uint32_t) {
    auto* p = static_cast<Probe*>(data);
    wl_callback_destroy(callback);
    p->frame = nullptr;
}
const wl_callback_listener kFrame = {frame_done};

}  // namespace

int main(int argc, char** argv) {
    using namespace tunnix;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SIZE\n", argv[0]);
        return 2;
    }
    const auto size = int16_t(std::atoi(argv[1]));

    const auto sheet = bench::load_sheet(TUNNIX_SHEET);
    if (!sheet) return 2;

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 2;
    }
    Probe p;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &p);
    wl_display_roundtrip(display);
    if (!p.compositor || !p.shm || !p.layer_shell || !p.output) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm, the layer shell or an output\n");
        return 2;
    }
    p.surface = wl_compositor_create_surface(p.compositor);
    p.layer = zwlr_layer_shell_v1_get_layer_surface(p.layer_shell, p.surface, p.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                    "floor-probe");
    zwlr_layer_surface_v1_set_anchor(p.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(p.layer, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(p.layer, -1);
    zwlr_layer_surface_v1_add_listener(p.layer, &kLayer, &p);
    wl_surface_commit(p.surface);
    while (!p.configured && !p.closed)
        if (wl_display_dispatch(display) < 0) return 2;
    if (p.closed) return 2;
    const int sw = int(p.width), sh = int(p.height);

    // Three buffers of the output's size in one shared-memory file, black outside the box.
    const size_t frame_bytes = size_t(sw) * size_t(sh) * 4;
    const int fd = ::memfd_create("floor-probe", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, off_t(frame_bytes * 3)) != 0) return 2;
    void* memory = ::mmap(nullptr, frame_bytes * 3, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return 2;
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, int32_t(frame_bytes * 3));
    for (int i = 0; i < 3; ++i) {
        Buffer& b = p.buffers[i];
        b.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + frame_bytes * size_t(i));
        b.buffer = wl_shm_pool_create_buffer(pool, int32_t(frame_bytes * size_t(i)), sw, sh, sw * 4,
                                             WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &kBuffer, &b);
    }
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_region* opaque = wl_compositor_create_region(p.compositor);
    wl_region_add(opaque, 0, 0, sw, sh);
    wl_surface_set_opaque_region(p.surface, opaque);
    wl_region_destroy(opaque);

    // The display box: the cell times the factor, centred; only its part on the output is drawn.
    const TargetSize target = stretch_target(scale_factor(size, sw));
    const int box_left = (sw - target.width) / 2, box_top = (sh - target.height) / 2;
    const int vx0 = std::max(box_left, 0), vy0 = std::max(box_top, 0);
    const int vw = std::min(box_left + target.width, sw) - vx0, vh = std::min(box_top + target.height, sh) - vy0;
    if (vw <= 0 || vh <= 0) return 2;
    const int origin_x = vx0 - box_left, origin_y = vy0 - box_top;
    const bench::PlainStretch stretch(target, origin_x, origin_y, vw, vh);
    const auto& palette = sheet->palette();
    const size_t stride = size_t(sw);

    bool first = true;
    for (int k = 0; !p.closed; k = (k + 1) % kCellCount) {
        // The next frame once the compositor asks for one and a buffer is free.
        Buffer* b = nullptr;
        for (;;) {
            if (!p.frame)
                for (Buffer& c : p.buffers)
                    if (!c.busy) {
                        b = &c;
                        break;
                    }
            if (b || p.closed) break;
            if (wl_display_dispatch(display) < 0) return 0;
        }
        if (!b) break;
        const CellView cell = sheet->cell(k);
        uint32_t* out = b->pixels + size_t(vy0) * stride + size_t(vx0);
        stretch.draw(cell, palette, out, stride);
        wl_surface_attach(p.surface, b->buffer, 0, 0);
        // The first picture covers the output (the buffers start black); then only the box.
        if (first)
            wl_surface_damage_buffer(p.surface, 0, 0, sw, sh);
        else
            wl_surface_damage_buffer(p.surface, vx0, vy0, vw, vh);
        first = false;
        p.frame = wl_surface_frame(p.surface);
        wl_callback_add_listener(p.frame, &kFrame, &p);
        wl_surface_commit(p.surface);
        b->busy = true;
        if (wl_display_flush(display) < 0) return 0;
    }
    wl_display_disconnect(display);
    return 0;
}
