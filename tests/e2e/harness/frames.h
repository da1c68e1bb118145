#pragma once
// What the saver should show: the 21 cells of the committed frame sheet (the file the programs
// carry inside them), enlarged by the portable code's own scaler to the stretch target and seen
// through the visible part of the display box.

#include <string>
#include <vector>

#include "image.h"

namespace tunnix::e2e {

struct FrameView {
    Rect box;                                   // the visible part of the box, on the screen
    int target_width = 0, target_height = 0;    // the stretch target; 0: the box's size
    int origin_x = 0, origin_y = 0;             // the target's pixel at the box's top-left
    Rect area;  // what is black around the box (one monitor, a window); empty: the whole screen
    ChannelMasks screen;  // the screen's pixels, when they are not 0xRRGGBB
};

class ExpectedFrames {
public:
    explicit ExpectedFrames(const FrameView& view, const std::string& sheet_file = TUNNIX_FRAME_SHEET_FILE);
    bool loaded() const { return !cells_.empty(); }
    const Rect& box() const { return view_.box; }
    // The cell the box shows in the screenshot, with black elsewhere in the area; -1 otherwise
    // (a screenshot taken mid-repaint matches no cell).
    int match(const Image& image) const;

private:
    FrameView view_;
    std::vector<std::vector<uint32_t>> cells_;
};

}  // namespace tunnix::e2e
