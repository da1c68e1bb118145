#pragma once
// What the program asks of a media control. An enum, so that a misspelt command cannot
// compile into a silent no-op.

namespace tunnix {

enum class MediaCommand {
    Open,   // opens the file named before, on the device its type selects
    Play,   // returns at once; the completion handler hears of the end
    Close,  // stops and frees the device
};

}  // namespace tunnix
