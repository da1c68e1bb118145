/*
 * Exposes the byte ranges that embedded_assets.S places between its begin and end symbols as
 * read-only spans, without copying them.
 */
#include "platform/posix/embedded_assets.h"

extern "C" {
extern const uint8_t tunnix_frame_sheet_begin[];
extern const uint8_t tunnix_frame_sheet_end[];
extern const uint8_t tunnix_program_icon_begin[];
extern const uint8_t tunnix_program_icon_end[];
}

namespace tunnix::posix {

// The span's length is end minus begin, so an empty asset gives an empty span.
std::span<const uint8_t> embedded_frame_sheet() {
    return {tunnix_frame_sheet_begin, tunnix_frame_sheet_end};
}

std::span<const uint8_t> embedded_program_icon() {
    return {tunnix_program_icon_begin, tunnix_program_icon_end};
}

}  // namespace tunnix::posix
