"""A desktop of the tests' own for the real program: Xvfb with openbox, a session bus with the
accessibility bus (to read what the windows show), keys and clicks through XTest, pixels from the screen,
and a CUPS server with its own queues."""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from datetime import date
from pathlib import Path

SCREEN = (1920, 1200)
TWIPS_PER_PIXEL = 15


def wait_for(what, timeout=10.0, message="nothing came"):
    """Polls `what` until it returns something true, and returns that."""
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"{message} within {timeout} s")
        time.sleep(0.05)


def start_daemon(argv, env, reads_line=True):
    """Starts a daemon in a process group of its own; one that prints its address or display when it is ready
    gives that line."""
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if reads_line else subprocess.DEVNULL, start_new_session=True)
    line = ""
    if reads_line:
        line = process.stdout.readline().decode().strip()
        process.stdout.close()
    return process, line


def stop(process):
    if process and process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


# Each started as a session would start it; BOLSARA_WM chooses one, openbox when it names none.
WINDOW_MANAGERS = {"openbox": ["openbox"], "metacity": ["metacity"], "xfwm4": ["xfwm4", "--compositor=off"],
                   "icewm": ["icewm"], "fluxbox": ["fluxbox"]}


class Desktop:
    """One X display with a window manager, shared by the tests; each program run has its own HOME."""

    def __init__(self, window_manager=None):
        self.window_manager = window_manager or os.environ.get("BOLSARA_WM", "openbox")
        self.folder = Path(tempfile.mkdtemp(prefix="bolsara-desktop-"))
        self.processes = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        env = dict(os.environ, HOME=str(self.folder), XDG_CONFIG_HOME=str(self.folder / "config"),
                   XDG_CACHE_HOME=str(self.folder / "cache"), XDG_RUNTIME_DIR=str(self.folder / "run"))
        (self.folder / "run").mkdir(mode=0o700)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env["LC_ALL"] = "C.UTF-8"  # no regional settings: the program's own Portuguese (Brazil)
        xvfb, number = start_daemon(["Xvfb", "-displayfd", "1", "-screen", "0", "%dx%dx24" % SCREEN,
                                     "-nolisten", "tcp", "-noreset"], env)
        self.processes.append(xvfb)
        env["DISPLAY"] = ":" + number
        bus, address = start_daemon(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env)
        self.processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility bus lets the tests read the windows' texts, roles, states and places.
        self.processes.append(start_daemon(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env,
                                           reads_line=False)[0])
        self.env = env
        os.environ.update(DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=address)

        from Xlib import X, display
        self.X = X
        self.display = display.Display(env["DISPLAY"])
        self.root = self.display.screen().root
        self.processes.append(start_daemon(WINDOW_MANAGERS[self.window_manager], env, reads_line=False)[0])
        wait_for(lambda: self.property(self.root, "_NET_SUPPORTING_WM_CHECK"), message="no window manager")

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        shutil.rmtree(self.folder, ignore_errors=True)

    # X windows

    def atom(self, name):
        return self.display.intern_atom(name)

    def property(self, window, name):
        try:
            reply = window.get_full_property(self.atom(name), self.X.AnyPropertyType)
        except Exception:  # the window went away meanwhile
            return None
        return reply.value if reply else None

    def windows_of(self, pid):
        """The managed top-level windows of a process, newest last, as (window, title)."""
        found = []
        for wid in self.property(self.root, "_NET_CLIENT_LIST") or []:
            window = self.display.create_resource_object("window", wid)
            pids = self.property(window, "_NET_WM_PID")
            if pids is not None and pids[0] == pid:
                title = self.property(window, "_NET_WM_NAME")
                found.append((window, title.decode() if isinstance(title, bytes) else str(title or "")))
        return found

    def viewable(self, window):
        """Mapped, framed and holding the input focus, as a newly opened window is under openbox."""
        try:
            if window.get_attributes().map_state != self.X.IsViewable:
                return False
        except Exception:
            return False
        active = self.property(self.root, "_NET_ACTIVE_WINDOW")
        return self.property(window, "_NET_FRAME_EXTENTS") is not None and bool(active) and active[0] == window.id

    def frame(self, window):
        """The outer rectangle (x, y, width, height) of a managed window, frame included."""
        geometry = window.get_geometry()
        origin = self.root.translate_coords(window, 0, 0)
        left, right, top, bottom = self.property(window, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        return (origin.x - left, origin.y - top, geometry.width + left + right, geometry.height + top + bottom)

    def inside(self, window):
        geometry = window.get_geometry()
        origin = self.root.translate_coords(window, 0, 0)
        return (origin.x, origin.y, geometry.width, geometry.height)

    def close_window(self, window):
        """Asks the window to close, as the title bar's close box does."""
        from Xlib import protocol
        event = protocol.event.ClientMessage(window=window, client_type=self.atom("_NET_CLOSE_WINDOW"),
                                             data=(32, [0, 2, 0, 0, 0]))
        self.root.send_event(event, event_mask=self.X.SubstructureRedirectMask | self.X.SubstructureNotifyMask)
        self.display.sync()

    def delete_request(self, window):
        """Sends the window the close request of the X protocol itself (WM_DELETE_WINDOW), as any program can."""
        from Xlib import protocol
        event = protocol.event.ClientMessage(window=window, client_type=self.atom("WM_PROTOCOLS"),
                                             data=(32, [self.atom("WM_DELETE_WINDOW"), 0, 0, 0, 0]))
        window.send_event(event)
        self.display.sync()

    def resources(self, text):
        """Sets the X resources that programs read at start (as xrdb does); None removes them."""
        if text is None:
            self.root.delete_property(self.atom("RESOURCE_MANAGER"))
        else:
            from Xlib import Xatom
            self.root.change_property(self.atom("RESOURCE_MANAGER"), Xatom.STRING, 8, text.encode())
        self.display.sync()

    # Input through XTest, as the user's keyboard and mouse

    def key(self, name, *modifiers):
        from Xlib import XK
        from Xlib.ext import xtest
        XK.load_keysym_group("xkb")  # the dead keys
        codes = [self.display.keysym_to_keycode(XK.string_to_keysym(n)) for n in (*modifiers, name)]
        if not all(codes):
            raise AssertionError(f"no key for {(*modifiers, name)} in this layout")
        for code in codes:
            xtest.fake_input(self.display, self.X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.display.sync()

    KEY_NAMES = {" ": "space", ",": "comma", ".": "period", "-": "minus", "/": "slash", "\n": "Return"}

    def type(self, text):
        for char in text:
            self.key(self.KEY_NAMES.get(char, char))

    def burst(self, names):
        """Presses and releases each key in turn, all of them sent to the server in one flush, as a scanner,
        an auto-type tool or a lagging remote desktop delivers them."""
        from Xlib import XK
        from Xlib.ext import xtest
        XK.load_keysym_group("xkb")
        for name in names:
            code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
            if not code:
                raise AssertionError(f"no key for {name} in this layout")
            xtest.fake_input(self.display, self.X.KeyPress, code)
            xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.display.sync()

    def layout(self, *args):
        """Switches the keyboard layout (setxkbmap's arguments) and reads the new key map."""
        subprocess.run(["setxkbmap", "-display", self.env["DISPLAY"], *args], check=True)
        from Xlib import display
        self.display.close()
        self.display = display.Display(self.env["DISPLAY"])
        self.root = self.display.screen().root

    def num_lock(self):
        """Num Lock on, so that the keypad types digits."""
        if not self.display.get_keyboard_control().led_mask & 2:
            self.key("Num_Lock")
            wait_for(lambda: self.display.get_keyboard_control().led_mask & 2, message="Num Lock did not come on")

    def click(self, x, y):
        from Xlib.ext import xtest
        xtest.fake_input(self.display, self.X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.display, self.X.ButtonPress, 1)
        xtest.fake_input(self.display, self.X.ButtonRelease, 1)
        self.display.sync()

    def pixels(self, rect):
        """The screen's pixels in rect as rows of (r, g, b)."""
        x, y, w, h = rect
        data = self.root.get_image(x, y, w, h, self.X.ZPixmap, 0xFFFFFFFF).data
        return [[(data[i + 2], data[i + 1], data[i]) for i in range((row * w) * 4, (row * w + w) * 4, 4)]
                for row in range(h)]


# The accessibility tree, as a screen reader sees the windows

def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def extents(node):
    Atspi = atspi()
    r = node.get_extents(Atspi.CoordType.SCREEN)
    return (r.x, r.y, r.width, r.height)


def has_state(node, state):
    return node.get_state_set().contains(getattr(atspi().StateType, state))


def text_of(node):
    Text = atspi().Text
    return Text.get_text(node, 0, Text.get_character_count(node))


# Data files beside the executable, written as the program writes them

def day_number(day):
    return float((day - date(1899, 12, 30)).days)


def ledger(entries, first_day=date(2026, 1, 1), balance=0):
    """Ledger bytes for (description, amount in cents, kind) entries, posted on consecutive days from first_day
    and continuing `balance` (cents)."""
    data = b""
    for n, (description, cents, kind) in enumerate(entries):
        balance += -cents if kind == "D" else cents
        text = description.encode("cp1252").ljust(45, b" ")
        data += struct.pack("<d45sqcq", day_number(first_day) + n, text, cents * 100, kind.encode(),
                            balance * 100)
    return data, balance


def wallet(bank_cents, cash_cents):
    return struct.pack("<qq", bank_cents * 100, cash_cents * 100)


class Bolsara:
    """One run of the real executable, copied into a folder of its own with its data, its HOME and settings."""

    def __init__(self, desktop, entries=(), bank=None, settings="", env=None, history=None):
        self.desktop = desktop
        self.folder = Path(tempfile.mkdtemp(prefix="bolsara-run-"))
        self.app_folder = self.folder / "app"
        self.app_folder.mkdir()
        build = Path(os.environ["BOLSARA_BUILD"])
        for name in ("bolsara", "leiame.txt"):
            shutil.copy2(build / name, self.app_folder / name)
        balance = 0
        if history is not None:  # the entries that rolls dropped, in the ledger's format, before its own
            data, balance = ledger(history, date(2025, 6, 1))
            (self.app_folder / "lendor.historico.Bx").write_bytes(data)
        data, balance = ledger(entries, balance=balance)
        if entries:
            (self.app_folder / "lendor.Bx").write_bytes(data)
            # Bank and cash agree with the running balance unless a test says otherwise.
            (self.app_folder / "quiral.Bx").write_bytes(wallet(0, balance) if bank is None else wallet(*bank))
        self.home = self.folder / "home"
        (self.home / ".config").mkdir(parents=True)
        self.ini = self.home / ".config" / "Quendal.ini"
        if settings:
            self.ini.write_text(settings)
        self.env = dict(desktop.env, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **(env or {}))
        self.process = None

    def start(self):
        with open(self.folder / "stderr.txt", "wb") as errors:
            self.process = subprocess.Popen([str(self.app_folder / "bolsara")], cwd=self.folder, env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=errors)
        return self

    def errors(self):
        return (self.folder / "stderr.txt").read_text()

    def open_main(self):
        """Starts the program and passes the prompt with Enter (no password set); returns the main window."""
        self.start()
        self.window("Bolsara 1.1")
        self.desktop.key("Return")
        return self.window("by: Quendal")

    def open_password_setup(self):
        """Geral > Senha from the keyboard; returns the set-up's window."""
        self.desktop.key("g", "Alt_L")
        self.desktop.key("Down")
        self.desktop.key("Return")
        return self.window("Setup da senha de acesso")

    def wait_only(self, window, message="a window did not close"):
        """Waits until `window` is the only window of this run left."""
        wait_for(lambda: [w.id for w, _ in self.desktop.windows_of(self.process.pid)] == [window.id], message=message)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def window(self, title_part, timeout=10):
        """The X window of this run whose title holds title_part, once it is mapped and has its frame."""
        def found():
            for window, title in self.desktop.windows_of(self.process.pid):
                if title_part in title and self.desktop.viewable(window):
                    return window
        return wait_for(found, timeout, f"no window '{title_part}'")

    def application(self):
        Atspi = atspi()

        def found():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == self.process.pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
        return wait_for(found, message="the program is not on the accessibility bus")

    def find(self, role, name=None, within=None, timeout=10):
        """The first showing accessible of the role (and name) in the program, waited for."""
        def found():
            for node in walk(within or self.application()):
                if node.get_role_name() == role and (name is None or node.get_name() == name) \
                        and has_state(node, "SHOWING"):
                    return node
        return wait_for(found, timeout, f"no {role} '{name}'")

    def top_level(self, what, test, timeout=10):
        """The active top-level window (main window, dialog, message box) for which test(node) holds: the one
        that has the keyboard."""
        def found():
            app = self.application()
            for i in range(app.get_child_count()):
                node = app.get_child_at_index(i)
                if node is not None and has_state(node, "ACTIVE") and test(node):
                    return node
        return wait_for(found, timeout, f"no {what}")

    def place(self, node):
        """Where a control stands on the screen. Qt may report a window's own place late (a dialog at 0, 0 for
        a while), so the control's offset in its window is added to where X has the window."""
        top = node
        while top.get_parent() is not None and top.get_parent().get_role_name() != "application":
            top = top.get_parent()
        x, y, w, h = extents(node)
        tx, ty, tw, th = extents(top)

        def window():
            # The window of that size, or of that size and title when there are several.
            sized = [(title, self.desktop.inside(window)) for window, title in
                     self.desktop.windows_of(self.process.pid) if self.desktop.inside(window)[2:] == (tw, th)]
            titled = [inside for title, inside in sized if title == top.get_name()]
            return titled[0] if titled else sized[0][1] if len(sized) == 1 else None
        wx, wy, _, _ = wait_for(window, message=f"no X window for '{top.get_name()}'")
        return (wx + x - tx, wy + y - ty, w, h)

    def click(self, node):
        x, y, w, h = self.place(node)
        self.desktop.click(x + w // 2, y + h // 2)

    def focused(self):
        """Role, name and place of the control that has the keyboard focus."""
        for node in walk(self.application()):
            if has_state(node, "FOCUSED") and has_state(node, "SHOWING"):
                return node.get_role_name(), node.get_name(), extents(node)

    def names(self, role, within):
        return sorted((node.get_name() for node in self.find_all(role, within)), key=str.lower)

    def find_all(self, role, within):
        return [node for node in walk(within) if node.get_role_name() == role and has_state(node, "SHOWING")]

    def settings(self):
        """The settings file as group -> key -> value."""
        groups, group = {}, None
        for line in self.ini.read_text().splitlines():
            if line.startswith("["):
                group = groups.setdefault(line.strip("[]"), {})
            elif "=" in line and group is not None:
                key, value = line.split("=", 1)
                group[key] = value
        return groups


PPD = """*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "OUTSIDE.PPD"
*Manufacturer: "Bolsara tests"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: {paper}
*PageSize Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: {paper}
*PageRegion Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: {paper}
*ImageableArea Letter/US Letter: "{m} {m} {letter_right} {letter_top}"
*ImageableArea A4/A4: "{m} {m} {a4_right} {a4_top}"
*ImageableArea A5/A5: "{m} {m} {a5_right} {a5_top}"
*DefaultPaperDimension: {paper}
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
"""

PAPERS = {"Letter": (612, 792), "A4": (595, 842)}
A5 = (420, 595)


class PrintServer:
    """A cupsd of the tests' own, on a socket in its own folder. Each queue writes its jobs, as the program
    sent them, to a PDF file of the folder (CUPS's file device behind a pass-through filter)."""

    def __init__(self, margins):
        self.folder = Path(tempfile.mkdtemp(prefix="bolsara-cups-"))
        for name in ("spool", "cache", "state", "log", "ppd", "out"):
            (self.folder / name).mkdir()
        (self.folder / "out").chmod(0o777)
        self.socket = self.folder / "cups.sock"
        (self.folder / "cupsd.conf").write_text(
            f"Listen {self.socket}\nBrowsing No\nDefaultAuthType None\nLogLevel warn\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
        (self.folder / "cups-files.conf").write_text(
            "FileDevice Yes\n" + "".join(f"{key} {self.folder / name}\n" for key, name in (
                ("ServerRoot", ""), ("RequestRoot", "spool"), ("TempDir", "spool"), ("CacheDir", "cache"),
                ("StateDir", "state"), ("ErrorLog", "log/error_log"), ("AccessLog", "log/access_log"),
                ("PageLog", "log/page_log"))))
        self.env = dict(os.environ, CUPS_SERVER=str(self.socket))
        self.process = start_daemon(["/usr/sbin/cupsd", "-f", "-c", str(self.folder / "cupsd.conf"),
                                     "-s", str(self.folder / "cups-files.conf")], self.env, reads_line=False)[0]
        try:
            self.add_queues(margins)
        except BaseException:
            self.close()
            raise

    def add_queues(self, margins):
        # lpstat -r exits with 0 whether or not the scheduler answers: its words tell.
        asked = dict(self.env, LC_ALL="C")
        wait_for(lambda: subprocess.run(["lpstat", "-r"], env=asked, capture_output=True,
                                        text=True).stdout.strip() == "scheduler is running",
                 timeout=30, message="cupsd did not start")
        for paper, margin in margins.items():
            ppd = self.folder / f"{paper}.ppd"
            ppd.write_text(PPD.format(paper=paper, m=margin, letter_right=612 - margin, letter_top=792 - margin,
                                      a4_right=595 - margin, a4_top=842 - margin, a5_right=420 - margin,
                                      a5_top=595 - margin))
            self.lpadmin("-p", paper, "-E", "-v", f"file://{self.output(paper)}", "-P", str(ppd))

    def lpadmin(self, *args):
        done = subprocess.run(["lpadmin", *args], env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"lpadmin {' '.join(args)}: {done.stderr.strip()}")

    def output(self, paper):
        return self.folder / "out" / f"{paper}.pdf"

    def make_default(self, paper):
        self.lpadmin("-d", paper)

    def close(self):
        stop(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)
