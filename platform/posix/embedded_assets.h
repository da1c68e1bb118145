#pragma once
// The files the program carries inside itself (embedded_assets.S): the frame sheet, whole,
// and the program icon.

#include <cstdint>
#include <span>

namespace tunnix::posix {

std::span<const uint8_t> embedded_frame_sheet();
std::span<const uint8_t> embedded_program_icon();

}  // namespace tunnix::posix
