/*
 * Drives one MCI device opened on a file: open replaces any device already open, play starts again
 * from the beginning once the end has been reached and then plays without waiting, and close frees
 * the device. A device_ of 0 means nothing is open; play and close then do nothing, and
 * completion_code answers -1.
 */
#include "platform/win32/mci_player.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "runtime/trace.h"

namespace tunnix::win32 {

void MciPlayer::command(MediaCommand command, HWND notify) {
    switch (command) {
        case MediaCommand::Open: open(); break;
        case MediaCommand::Play: play(notify); break;
        case MediaCommand::Close: close(); break;
    }
}

void MciPlayer::open() {
    close();
    // No device type: the system picks the device from the file's type (the sequencer for .mid).
    MCI_OPEN_PARMSA parms{};
    parms.lpstrElementName = file_.c_str();
    // MCI_WAIT makes the open finish before the call returns, so wDeviceID is valid right away.
    const MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
    if (error == 0) {
        device_ = parms.wDeviceID;
        return;
    }
    // On failure device_ stays 0, because close() cleared it first, so a later play does nothing;
    // the system's error text goes to the trace.
    char text[128] = "";
    mciGetErrorStringA(error, text, sizeof text);
    trace("media: could not open \"" + file_ + "\" (MCI error " + std::to_string(error) + ": " + text + ")");
}

void MciPlayer::play(HWND notify) {
    if (device_ == 0) return;
    // A play after the end starts again from the beginning.
    MCI_STATUS_PARMS position{}, length{};
    position.dwItem = MCI_STATUS_POSITION;
    length.dwItem = MCI_STATUS_LENGTH;
    // Both status queries must succeed, and the position must have reached the length, for the
    // rewind to happen; otherwise play resumes from the current position.
    if (mciSendCommandA(device_, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&position)) ==
            0 &&
        mciSendCommandA(device_, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&length)) == 0 &&
        position.dwReturn >= length.dwReturn) {
        MCI_SEEK_PARMS seek{};
        mciSendCommandA(device_, MCI_SEEK, MCI_SEEK_TO_START | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&seek));
    }
    MCI_PLAY_PARMS parms{};
    parms.dwCallback = reinterpret_cast<DWORD_PTR>(notify);
    // MCI_NOTIFY without MCI_WAIT returns at once. The system posts MM_MCINOTIFY to the notify
    // window when playing ends or is interrupted.
    mciSendCommandA(device_, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&parms));
}

void MciPlayer::close() {
    if (device_ == 0) return;
    MCI_GENERIC_PARMS parms{};
    mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
    device_ = 0;
}

int16_t MciPlayer::completion_code(WPARAM flags, LPARAM device) const {
    // A notification from another device, or one arriving while nothing is open, gives -1.
    // Otherwise only the four notify result bits are kept.
    if (device_ == 0 || static_cast<UINT>(device) != device_) return -1;
    return static_cast<int16_t>(flags & (MCI_NOTIFY_SUCCESSFUL | MCI_NOTIFY_SUPERSEDED | MCI_NOTIFY_ABORTED |
                                         MCI_NOTIFY_FAILURE));
}

}  // namespace tunnix::win32
