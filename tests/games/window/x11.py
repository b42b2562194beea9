"""X11 helpers of the window checks: a private Xvfb display for one check
(so that real input and window-manager messages reach only this check's
player even when other checks run beside it), and the two messages a window
manager would send: close (WM_DELETE_WINDOW) and minimise/restore (WM_STATE)."""
import ctypes
import os
import subprocess


class PrivateDisplay:
    # -noreset: the server keeps its state (the keyboard map above all) when its last client
    # disconnects, as it does between a check's set-up and its player.
    def __init__(self, screen="1920x1080x24", dpi=96):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-dpi", str(dpi), "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        os.environ["DISPLAY"] = self.display

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class _Connection:
    def __enter__(self):
        self.x11 = _xlib()
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        return self

    def atom(self, name):
        return self.x11.XInternAtom(self.display, name, 0)

    def __exit__(self, *exc):
        self.x11.XFlush(self.display)
        self.x11.XCloseDisplay(self.display)


def send_delete_window(window):
    """What a window manager sends when the user clicks the close button."""
    with _Connection() as x:
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x.atom(b"WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = x.atom(b"WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        x.x11.XSendEvent(x.display, window, 0, 0, ctypes.byref(event))


NORMAL_STATE = 1
ICONIC_STATE = 3


def set_wm_state(window, state):
    """What a window manager writes when it minimises (ICONIC_STATE) or
    restores (NORMAL_STATE) a window."""
    with _Connection() as x:
        wm_state = x.atom(b"WM_STATE")
        data = (ctypes.c_long * 2)(state, 0)
        x.x11.XChangeProperty(x.display, window, wm_state, wm_state, 32, 0, data, 2)  # PropModeReplace


def map_characters(text):
    """Gives each character of text that the keyboard map lacks a key of its own (on key codes
    without symbols), before a player starts. xdotool otherwise remaps one spare key for every such
    character while it types, and a window may read an earlier key press under a later mapping."""
    with _Connection() as x:
        low, high = ctypes.c_int(), ctypes.c_int()
        x.x11.XDisplayKeycodes(x.display, ctypes.byref(low), ctypes.byref(high))
        per_key = ctypes.c_int()
        count = high.value - low.value + 1
        symbols = x.x11.XGetKeyboardMapping(x.display, low.value, count, ctypes.byref(per_key))
        present = {symbols[i] for i in range(count * per_key.value)}
        free = [low.value + k for k in range(count)
                if all(symbols[k * per_key.value + i] == 0 for i in range(per_key.value))]
        x.x11.XFree(symbols)
        # Latin-1 characters have their code as keysym, all others 0x01000000 + their code.
        wanted = [ord(c) if 0x20 <= ord(c) <= 0xFF else 0x01000000 + ord(c) for c in dict.fromkeys(text)]
        missing = [keysym for keysym in wanted if keysym not in present]
        if len(missing) > len(free):
            raise RuntimeError("no free key codes for %d characters" % len(missing))
        for keysym, keycode in zip(missing, reversed(free)):
            one = (ctypes.c_ulong * 1)(keysym)
            x.x11.XChangeKeyboardMapping(x.display, keycode, 1, one, 1)
        x.x11.XSync(x.display, 0)
