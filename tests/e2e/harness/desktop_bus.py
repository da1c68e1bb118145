#!/usr/bin/python3
"""Screenshots and input on GNOME's and KDE's own compositors, through their D-Bus interfaces.

  desktop_bus.py gnome-shot FILE.png      the whole stage, as GNOME Shell's screenshot service
                                          takes it (for a caller that owns org.gnome.Screenshot)
  desktop_bus.py gnome-hold FIFO          a remote-desktop session whose virtual keyboard and
                                          pointer stay until the tool is killed; it says "held"
                                          once they are there, then takes commands from FIFO,
                                          a line each, and says "done N" after the Nth:
                                            key CODE    an evdev key code pressed and released
                                            move DX DY  the pointer moved by so many pixels
                                          (one session for all: events of a session that ends
                                          at once can go with its devices before they are seen)
  desktop_bus.py kde-shot OUTPUT FILE.ppm one output, through KWin's ScreenShot2

Runs on the session bus of DBUS_SESSION_BUS_ADDRESS; exits 0 only when the compositor did it.
"""

import os
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# A shell still starting, on a busy machine, can take minutes to answer.
TIMEOUT_MS = 120000
# One remote-desktop session's start, before it is given up for a new one.
SESSION_TIMEOUT_MS = 15000


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(connection, name, path, interface, method, args=None, reply=None, fds=None, timeout_ms=None):
    timeout_ms = timeout_ms or TIMEOUT_MS
    if fds is None:
        return connection.call_sync(name, path, interface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, timeout_ms, None)
    result, _ = connection.call_with_unix_fd_list_sync(name, path, interface, method, args,
                                                        GLib.VariantType(reply) if reply else None,
                                                        Gio.DBusCallFlags.NONE, timeout_ms, fds, None)
    return result


def gnome_shot(path):
    connection = bus()
    # GNOME Shell answers screenshot calls only from the callers it trusts, known by the
    # names they own; this tool stands in for GNOME's own screenshot program.
    owned = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)").unpack()[0]
    if owned != 1:
        sys.exit("org.gnome.Screenshot is owned by another caller")
    ok, _ = call(connection, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                 "org.gnome.Shell.Screenshot", "Screenshot", GLib.Variant("(bbs)", (False, False, path)),
                 "(bs)").unpack()
    if not ok:
        sys.exit("the shell took no screenshot")


def shell_answers(connection):
    # A property the shell's own main loop answers: tells a shell that is stuck from one whose
    # remote desktop alone is silent.
    try:
        call(connection, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
             GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), "(v)", timeout_ms=5000)
        return True
    except GLib.Error:
        return False


def remote_desktop(connection):
    # A shell that has only just started can leave its first session's calls unanswered: that
    # session is given up (its reply no longer awaited) and a new one asked for.
    for attempt in range(2):
        step = "CreateSession"
        try:
            path = call(connection, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                        "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)",
                        timeout_ms=SESSION_TIMEOUT_MS).unpack()[0]
            step = "Start"
            call(connection, "org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session",
                 "Start", timeout_ms=SESSION_TIMEOUT_MS)
            return path
        except GLib.Error as error:
            if not error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                raise
            answers = "answers" if shell_answers(connection) else "does not answer"
            print(f"no answer to the remote-desktop session's {step} (attempt {attempt + 1}); the shell {answers}"
                  " a property call", flush=True)
            if attempt == 1:
                raise
    raise AssertionError("unreachable")


def session_call(connection, path, method, args):
    call(connection, "org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session", method,
         args)


def gnome_hold(fifo):
    connection = bus()
    path = remote_desktop(connection)
    # Mutter gives the seat its pointer with the first motion: made here, as a desktop's
    # pointer has moved long before a saver starts.
    for dx in (1.0, -1.0):
        session_call(connection, path, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, 0.0)))
    print("held", flush=True)
    done = 0
    while True:
        with open(fifo, encoding="ascii") as commands:
            for line in commands:
                words = line.split()
                if words[:1] == ["key"] and len(words) == 2:
                    for pressed in (True, False):
                        session_call(connection, path, "NotifyKeyboardKeycode",
                                     GLib.Variant("(ub)", (int(words[1]), pressed)))
                elif words[:1] == ["move"] and len(words) == 3:
                    session_call(connection, path, "NotifyPointerMotionRelative",
                                 GLib.Variant("(dd)", (float(words[1]), float(words[2]))))
                else:
                    print(f"not a command: {line.strip()}", flush=True)
                    continue
                done += 1
                print(f"done {done}", flush=True)


# QImage's formats KWin sends: 4 RGB32 and 5 ARGB32 and 6 ARGB32_Premultiplied, each a
# native-endian 32-bit word 0xAARRGGBB a pixel.
KDE_FORMATS = (4, 5, 6)


def kde_shot(output, path):
    connection = bus()
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_end)
    os.close(write_end)
    options = {"native-resolution": GLib.Variant("b", True)}
    result = call(connection, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                  "CaptureScreen", GLib.Variant("(sa{sv}h)", (output, options, index)), "(a{sv})", fds)
    fds = None
    meta = result.unpack()[0]
    data = bytearray()
    with os.fdopen(read_end, "rb") as pipe:
        while chunk := pipe.read(1 << 20):
            data += chunk
    width, height, stride, fmt = (int(meta.get(k, -1)) for k in ("width", "height", "stride", "format"))
    if fmt not in KDE_FORMATS or width <= 0 or height <= 0 or stride < 4 * width or len(data) < stride * height:
        sys.exit(f"an image KWin sent that this tool cannot read: {meta}, {len(data)} bytes")
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride:y * stride + 4 * width]
        # Little-endian words: B, G, R, A in memory.
        rgb[y * width * 3:(y + 1) * width * 3:3] = row[2::4]
        rgb[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
        rgb[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (width, height) + rgb)


def main(argv):
    try:
        if argv[1:2] == ["gnome-shot"] and len(argv) == 3:
            gnome_shot(argv[2])
        elif argv[1:2] == ["gnome-hold"] and len(argv) == 3:
            gnome_hold(argv[2])
        elif argv[1:2] == ["kde-shot"] and len(argv) == 4:
            kde_shot(argv[2], argv[3])
        else:
            sys.exit(__doc__)
    except GLib.Error as error:
        sys.exit(f"{argv[1]}: {error.message}")


if __name__ == "__main__":
    main(sys.argv)
