"""The real bolsara executable on an X display with a window manager, driven as a user does and read as a
user sees it. BOLSARA_BUILD names the folder that holds the built bolsara and leiame.txt."""

import csv
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop import (A5, PAPERS, SCREEN, TWIPS_PER_PIXEL, Bolsara, Desktop, PrintServer,  # noqa: E402
                     atspi, has_state, text_of, wait_for, walk)

desktop = None


def setUpModule():
    global desktop
    desktop = Desktop()


def tearDownModule():
    desktop.close()


def red(pixel):
    r, g, b = pixel
    return r > 150 and g < 90 and b < 90


def dark(pixel):
    return max(pixel) < 100


def brightness(pixels):
    flat = [sum(p) / 3 for row in pixels for p in row]
    return sum(flat) / len(flat)


class Run(unittest.TestCase):
    """Each test runs the program in folders of its own and stops it at the end."""

    def run_program(self, **kwargs):
        program = Bolsara(desktop, **kwargs)
        self.addCleanup(program.stop)
        return program

    def wait_exit(self, program, timeout=10):
        return wait_for(lambda: program.process.poll() is not None, timeout, "the program did not end") and \
            program.process.returncode

    def settled(self, area):
        """The pixels of an area once drawn: not one flat colour, and the same twice in a row."""
        def still():
            first = desktop.pixels(area)
            return first if len({p for row in first for p in row}) > 1 and desktop.pixels(area) == first else None
        return wait_for(still, timeout=3, message="the area was not drawn")

    def assert_centred(self, window):
        """The window's frame centred on the screen once it comes to rest: some window managers (metacity) show a
        window before it has learnt its frame, and the program moves it by the frame a moment later."""
        def centred():
            x, y, w, h = desktop.frame(window)
            return abs(x - (SCREEN[0] - w) / 2) <= 1 and abs(y - (SCREEN[1] - h) / 2) <= 1
        try:
            wait_for(centred, timeout=3)
        except AssertionError:
            self.fail(f"frame at {desktop.frame(window)}, not centred on {SCREEN}")

    def saying(self, program, what, words):
        """The top-level window one of whose labels holds `words`."""
        return program.top_level(what, lambda node: any(words in label for label in program.names("label", node)))


class NoDisplay(Run):
    def test_without_graphical_session_says_so_in_portuguese(self):
        free = next(n for n in range(90, 200) if not Path(f"/tmp/.X11-unix/X{n}").exists()
                    and not Path(f"/tmp/.X{n}-lock").exists())
        for name, display in (("no display at all", None), ("a display that cannot be opened", f":{free}")):
            with self.subTest(name):
                program = self.run_program()
                for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                    program.env.pop(variable, None)
                if display:
                    program.env["DISPLAY"] = display
                program.start()
                self.assertEqual(self.wait_exit(program, 30), 1)
                self.assertIn("precisa de uma sessão gráfica", program.errors())


class MainWindow(Run):
    def test_frame_stands_where_the_settings_say_over_repeated_starts(self):
        top, left = 1500, 3000  # 100 and 200 pixels
        settings = f"[Bolsarim]\nTop={top}\nLeft={left}\n"
        program = self.run_program(settings=settings)
        expected = (left // TWIPS_PER_PIXEL, top // TWIPS_PER_PIXEL)
        for start in range(20):
            with self.subTest(start=start):
                window = program.open_main()
                try:  # where the window comes to rest
                    wait_for(lambda: desktop.frame(window)[:2] == expected, timeout=2)
                except AssertionError:
                    pass
                x, y, _, _ = desktop.frame(window)
                desktop.close_window(window)
                ended = self.wait_exit(program)
                saved = program.settings()["Bolsarim"]
                program.ini.write_text(settings)  # every start from the same place, whatever the last one saved
                self.assertEqual((x, y), expected)
                self.assertEqual(ended, 0)
                self.assertEqual((saved["Top"], saved["Left"]), (str(top), str(left)))

    def test_frame_stands_exactly_where_the_settings_say_on_scaled_screens(self):
        top, left = 1500, 3000  # 100 and 200 logical pixels
        settings = f"[Bolsarim]\nTop={top}\nLeft={left}\n"
        for name, env, resources, scale in (("QT_SCALE_FACTOR 2", {"QT_SCALE_FACTOR": "2"}, None, 2),
                                            ("QT_SCALE_FACTOR 1.25", {"QT_SCALE_FACTOR": "1.25"}, None, 1.25),
                                            ("Xft.dpi 144", {}, "Xft.dpi:\t144\n", 1.5)):
            with self.subTest(name):
                desktop.resources(resources)
                self.addCleanup(desktop.resources, None)
                program = self.run_program(settings=settings, env=env)
                window = program.open_main()
                # The frame in the screen's own pixels: the logical place times the scale.
                expected = (round(left / TWIPS_PER_PIXEL * scale), round(top / TWIPS_PER_PIXEL * scale))
                try:
                    wait_for(lambda: desktop.frame(window)[:2] == expected, timeout=3)
                except AssertionError:
                    self.fail(f"frame at {desktop.frame(window)[:2]}, not {expected}")
                self.assert_centred(program.open_password_setup())
                desktop.key("Escape")
                program.wait_only(window, "the set-up stayed")
                desktop.close_window(window)
                self.assertEqual(self.wait_exit(program), 0)
                saved = program.settings()["Bolsarim"]
                self.assertEqual((saved["Top"], saved["Left"]), (str(top), str(left)))

    def test_help_shows_in_a_window_of_its_own_where_the_handler_of_text_fails(self):
        program = self.run_program()
        applications = program.home / ".local" / "share" / "applications"
        applications.mkdir(parents=True)
        (applications / "falha.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Falha\nExec=false %f\nMimeType=text/plain;\n")
        (program.home / ".config" / "mimeapps.list").write_text("[Default Applications]\ntext/plain=falha.desktop\n")
        program.open_main()
        desktop.key("F1")
        program.window("leiame.txt", timeout=20)
        help_text = program.top_level("help window", lambda node: node.get_name() == "leiame.txt")
        text = program.find("text", within=help_text)
        self.assertIn("LIVRO CAIXA", text_of(text))
        self.assertFalse(has_state(text, "EDITABLE"))

    def test_date_of_a_row_turns_back_from_red_when_its_balance_turns_positive(self):
        # Entry 1 leaves the balance negative, entry 2 and later bring it above zero.
        program = self.run_program(entries=[("a primeiro", 500, "D"), ("de volta", 1000, "C")] +
                                   [("de mais", 100, "C")] * 18)
        program.open_main()
        scroll = program.place(program.find("scroll bar"))
        arrow_x = scroll[0] + scroll[2] // 2

        def row1_date(text):
            return wait_for(lambda: next((n for n in program.find_all("label", program.application())
                                          if n.get_name() == text and program.place(n)[1] < scroll[1] + 40), None))

        desktop.click(arrow_x, scroll[1] + 5)  # one entry up: entry 1 in the first row
        cell = program.place(row1_date("01/01/2026"))
        wait_for(lambda: any(red(p) for row in desktop.pixels(cell) for p in row),
                 message="the negative row's date is not red")
        desktop.click(arrow_x, scroll[1] + scroll[3] - 5)  # back down: entry 2 in the first row
        row1_date("02/01/2026")
        # The date of a positive balance is drawn in the button-text colour: dark, no red.
        wait_for(lambda: (lambda pixels: any(map(dark, pixels)) and not any(map(red, pixels)))(
            [p for row in desktop.pixels(cell) for p in row]), timeout=3,
            message="the date of a positive balance is not drawn dark, or stays red")

    def test_combo_shows_its_focus_mark(self):
        program = self.run_program()
        program.open_main()
        combo = program.find("combo box")
        self.assertTrue(has_state(combo, "FOCUSED"))
        area = program.place(combo)
        focused = self.settled(area)
        desktop.key("Tab")
        wait_for(lambda: not has_state(combo, "FOCUSED"), message="Tab left the focus on the combo")
        unfocused = wait_for(lambda: (lambda p: p if p != focused else None)(desktop.pixels(area)), timeout=3,
                             message="the combo looks the same with and without the focus at start")
        # After a posting by Enter the focus comes back to the combo, and shows.
        desktop.type("teste")
        desktop.key("Return")
        desktop.type("5")
        desktop.key("Return")
        wait_for(lambda: has_state(combo, "FOCUSED"), message="the focus did not come back to the combo")
        wait_for(lambda: desktop.pixels(area) != unfocused, timeout=3,
                 message="the combo looks the same with and without the focus after a posting")

    def test_enter_presses_the_focused_button(self):
        for button, effect in (("Transferir $ banco/caixa", "transfer"), ("X", "end")):
            with self.subTest(button):
                program = self.run_program()
                program.open_main()
                target = program.find("push button", button)
                for _ in range(30):
                    if has_state(target, "FOCUSED"):
                        break
                    before = program.focused()
                    desktop.key("Tab")
                    wait_for(lambda: program.focused() not in (before, None), message="Tab moved no focus")
                self.assertTrue(has_state(target, "FOCUSED"), "Tab never reached the button")
                desktop.key("Return")
                if effect == "end":
                    self.assertEqual(self.wait_exit(program, 5), 0)
                else:
                    program.window("Transferência de dinheiro", timeout=5)
                program.stop()

    def test_every_control_a_screen_reader_meets_has_a_role_and_a_name(self):
        program = self.run_program(entries=[("de venda", 1000, "C")], bank=(4, 996))

        def active():
            return program.top_level("active window", lambda node: True)

        def nameless(window):
            return [(node.get_role_name(), node.get_name()) for node in walk(window)
                    if has_state(node, "FOCUSABLE") and has_state(node, "SHOWING")
                    and (not node.get_name() or node.get_role_name() in ("unknown", "filler"))]

        def back_to_main():
            program.top_level("main window", lambda node: "by: Quendal" in node.get_name())

        def check(what):
            with self.subTest(what):
                window = active()
                self.assertEqual(nameless(window), [])
                return window

        program.start()
        program.window("Bolsara 1.1")
        check("prompt")
        desktop.key("Return")
        program.window("by: Quendal")
        main = check("main window")
        # The balances are read with their captions, which point at them.
        for caption, value in (("Em banco (C/C):", "Em banco: 0,04"), ("No caixa:", "No caixa: 9,96")):
            label = program.find("label", value, within=main)
            relations = {relation.get_relation_type().value_nick: relation.get_target(0).get_name()
                         for relation in label.get_relation_set()}
            self.assertEqual(relations.get("labelled-by"), caption, relations)

        program.click(program.find("push button", "Transferir $ banco/caixa"))
        program.window("Transferência de dinheiro")
        transfer = check("transfer")
        program.find("label", "Disponível: R$ 0,04", within=transfer)
        program.click(program.find("push button", "Cancela", within=transfer))
        back_to_main()
        desktop.key("r", "Alt_L")
        report = program.top_level("report window", lambda node: node.get_name() == Report.TITLE)
        check("report")
        program.click(program.find("push button", "Sair", within=report))
        back_to_main()
        program.click(program.find("image", within=main))
        about = self.saying(program, "about box", "Um produto")
        check("about box")
        program.click(program.find("push button", "Ok", within=about))
        back_to_main()
        program.open_password_setup()
        setup = check("password set-up")
        # The set-up has the keyboard itself: its prompt and message are what it describes.
        wait_for(lambda: setup.get_description() == "Digite uma senha")
        desktop.type("ab\nac\n")
        wait_for(lambda: setup.get_description() == "Digite sua nova senha Incorreto, tente novamente.!",
                 message=f"the set-up describes {setup.get_description()!r}")

    def test_message_boxes_speak_portuguese(self):
        # Bank and cash that do not add up to the balance: the error box, then the repair question.
        program = self.run_program(entries=[("de venda", 10000, "C")], bank=(3000, 5000))
        program.start()
        program.window("Bolsara 1.1")
        desktop.key("Return")
        error = self.saying(program, "accounting error box", "ERRO CONTÁBIL")
        self.assertEqual(program.names("push button", error), ["OK"])
        desktop.key("Return")
        question = self.saying(program, "repair question", "ajuste de carteira")
        self.assertEqual(program.names("push button", question), ["Cancelar", "Não", "Sim"])

    def test_company_name_box_speaks_portuguese(self):
        program = self.run_program()
        program.open_main()
        program.click(program.find("image"))
        about = self.saying(program, "about box", "Um produto")
        program.click(program.find("image", within=about))
        name_box = self.saying(program, "company-name box", "nome da empresa")
        self.assertEqual(program.names("push button", name_box), ["Cancelar", "OK"])


class Dialogs(Run):
    def test_prompt_and_password_setup_are_centred_by_their_frame(self):
        program = self.run_program()
        program.start()
        prompt = program.window("Bolsara 1.1")

        def open_setup():  # Enter in the prompt, then Geral > Senha
            desktop.key("Return")
            program.window("by: Quendal")
            program.open_password_setup()

        for title, reach in (("Bolsara 1.1", lambda: prompt), ("Setup da senha de acesso", open_setup)):
            with self.subTest(title):
                reach()
                self.assert_centred(program.window(title))

    # _MOTIF_WM_HINTS as (functions, decorations): move, minimise 8, close 32; border 2, title 8, menu 16,
    # minimise 32. No maximise and no sizing anywhere.
    HINTS = {"main": (4 | 8 | 32, 2 | 8 | 16 | 32), "set-up": (4, 2 | 8), "about": (4, 0), "report": (4 | 32, 2 | 8 | 16)}

    def hints(self, window):
        return wait_for(lambda: (lambda v: v and tuple(v[1:3]))(desktop.property(window, "_MOTIF_WM_HINTS")))

    def test_set_up_and_about_box_end_only_through_their_own_keys(self):
        program = self.run_program()
        main = program.open_main()
        self.assertEqual(self.hints(main), self.HINTS["main"])

        def open_about():
            program.click(program.find("image"))
            self.saying(program, "about box", "Um produto")
            return next(w for w, _ in desktop.windows_of(program.process.pid) if w != main)

        def setup_answers():  # a key still types into the set-up
            desktop.key("a")
            program.find("label", "*")
            desktop.key("Escape")

        def about_answers():  # its picture still asks for the company name
            about = self.saying(program, "about box", "Um produto")
            program.click(program.find("image", within=about))
            self.saying(program, "company-name box", "nome da empresa")
            desktop.key("Escape")
            self.saying(program, "about box", "Um produto")
            desktop.key("Return")

        for name, reach, answers in (("set-up", program.open_password_setup, setup_answers), ("about", open_about, about_answers)):
            with self.subTest(name):
                dialog = reach()
                self.assertEqual(self.hints(dialog), self.HINTS[name])
                desktop.close_window(dialog)  # the close button of a window manager that shows one anyway
                desktop.delete_request(dialog)
                desktop.key("F4", "Alt_L")
                answers()
                program.wait_only(main, f"the {name} did not end through its own key")
        # The keyboard comes back to the main window a moment after the dialog goes.
        program.top_level("main window", lambda node: "by: Quendal" in node.get_name())
        desktop.key("r", "Alt_L")
        self.assertEqual(self.hints(program.window(Report.TITLE)), self.HINTS["report"])

    def test_a_typed_password_leaves_no_copy_in_memory(self):
        secret = "segredo7"
        program = self.run_program()
        main = program.open_main()
        program.open_password_setup()
        desktop.type(f"{secret}\n{secret}\n")
        self.saying(program, "saved box", "Nova senha salva!")
        desktop.key("Return")
        program.wait_only(main, "the set-up did not close")
        self.assert_not_in_memory(program, secret)
        desktop.close_window(main)
        self.assertEqual(self.wait_exit(program), 0)

        program.start()
        program.window("Bolsara 1.1")
        desktop.type(f"{secret}\n")
        program.window("by: Quendal")
        self.assert_not_in_memory(program, secret)

    def assert_not_in_memory(self, program, secret):
        """The process's whole memory, as a core dump holds it, has no copy of the text."""
        core = program.folder / "core"
        # The process's own memory, private and shared, without the files it maps (libraries, fonts).
        Path(f"/proc/{program.process.pid}/coredump_filter").write_text("0x3")
        subprocess.run(["gcore", "-o", str(core), str(program.process.pid)], check=True, capture_output=True)
        dump = Path(f"{core}.{program.process.pid}")
        data = dump.read_bytes()
        dump.unlink()
        self.assertGreater(len(data), 1 << 20)
        for encoding in ("utf-16-le", "utf-8"):
            self.assertFalse(secret.encode(encoding) in data, f"the password in {encoding} in memory")

    def test_about_box_has_a_raised_border(self):
        program = self.run_program()
        main = program.open_main()
        program.click(program.find("image"))
        self.saying(program, "about box", "Um produto")
        about = next(w for w, _ in desktop.windows_of(program.process.pid) if w != main)
        x, y, w, h = desktop.frame(about)  # a border of the window manager's would lie outside the window

        def edges():
            face = brightness(desktop.pixels((x + w - 60, y + 8, 40, 1)))
            bottom = brightness(desktop.pixels((x + 10, y + h - 1, w - 20, 1)))
            right = brightness(desktop.pixels((x + w - 1, y + 10, 1, 30)))
            return face, bottom, right

        # Raised: the lower and right edges in the dark shadow of the face, so the box stands out.
        try:
            wait_for(lambda: (lambda f, b, r: b < f - 40 and r < f - 40)(*edges()), timeout=3)
        except AssertionError:
            self.fail("no dark lower and right edges (face, bottom, right): %s" % (edges(),))


class Report(Run):
    TITLE = "Bolsara   By: Quendal"

    def open_report(self, program):
        program.open_main()
        desktop.key("r", "Alt_L")
        return program.top_level("report window", lambda node: node.get_name() == self.TITLE)

    def test_negative_amounts_carry_the_sign_before_the_symbol(self):
        program = self.run_program(entries=[("a despesa", 550, "D")])
        text = text_of(program.find("text", within=self.open_report(program)))
        self.assertIn("-R$ 5,50", text)
        self.assertNotIn("R$ -", text)

    def test_enter_in_the_report_text_does_not_save(self):
        program = self.run_program(entries=[("a despesa", 550, "D")])
        report = self.open_report(program)
        program.click(program.find("text", within=report))
        desktop.key("Return")
        # Nothing is to come: wait a while for a save dialog that must not appear.
        with self.assertRaises(AssertionError):
            program.top_level("save dialog", lambda node: node.get_name() != self.TITLE, timeout=1.5)
        self.assertTrue(has_state(report, "ACTIVE"))

    def test_save_dialog_speaks_portuguese(self):
        program = self.run_program(entries=[("a despesa", 550, "D")])
        report = self.open_report(program)
        program.click(program.find("push button", "Salvar", within=report))
        dialog = program.top_level("save dialog", lambda node: node.get_name() != self.TITLE)
        labels = set(program.names("label", dialog))
        buttons = set(program.names("push button", dialog))
        self.assertTrue({"Salvar", "Cancelar"} <= buttons, buttons)
        english = {"Look in:", "File name:", "Files of type:", "&Save", "Save", "Cancel"}
        self.assertFalse(english & (labels | buttons), labels | buttons)
        self.assertTrue({"Procurar em:", "Nome do arquivo:"} <= labels, labels)


def records(program):
    """The ledger's records as (description bytes, amount in ten-thousandths, kind)."""
    data = (program.app_folder / "lendor.Bx").read_bytes() if (program.app_folder / "lendor.Bx").exists() else b""
    return [(d.rstrip(b" "), amount, kind) for _, d, amount, kind, _ in
            struct.iter_unpack("<d45sqcq", data[:len(data) // 70 * 70])]


class Typing(Run):
    """Keys as users' keyboards and tools send them: layouts of their own, dead keys, the keypad, bursts, pastes
    of exact bytes, and regional settings mixed as desktops mix them."""

    @classmethod
    def setUpClass(cls):
        # glibc's locales of the tests' own, so that the program's C library knows them too.
        cls.locales = tempfile.TemporaryDirectory(prefix="bolsara-locales-")
        for name in ("pt_BR", "pt_PT", "en_US"):
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", f"{cls.locales.name}/{name}.UTF-8"],
                           check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.locales.cleanup()

    def setUp(self):
        self.addCleanup(desktop.layout, "-model", "pc105", "us")

    def run_in(self, regional=None, **kwargs):
        """A run with these regional settings (variable -> locale) in place of the suite's C.UTF-8."""
        program = self.run_program(**kwargs)
        if regional:
            program.env.pop("LC_ALL")
            program.env.update(regional, LOCPATH=self.locales.name)
        return program

    def posted(self, program, count):
        return wait_for(lambda: (lambda r: r if len(r) >= count else None)(records(program)), 10,
                        f"{count} entries not stored")

    def test_a_burst_of_postings_stores_every_amount_as_typed(self):
        program = self.run_program()
        program.open_main()
        keys, expected = [], []
        for n in range(1, 21):
            amount = f"{n + 1},{n:02d}"
            for text in ("\n", f"burst{n:02d}", "\n", amount, "\n"):
                keys += [desktop.KEY_NAMES.get(c, c) for c in text]
            expected.append((f"a burst{n:02d}".encode(), ((n + 1) * 100 + n) * 100, b"C"))
        desktop.burst(keys)
        self.assertEqual(self.posted(program, 20), expected)

    def test_typed_keys_store_exact_bytes(self):
        keypad = ["KP_1", "KP_2", "KP_Decimal", "KP_5", "KP_0"]
        # layout, regional settings, clipboard bytes (pasted into the description), description keys,
        # amount keys -> stored description, stored amount
        table = [
            ("keypad on a US layout", ("us",), None, None, ["a", "n", "a"], keypad, b"a ana", 125000),
            ("keypad, Portuguese (Portugal)", ("pt",), {"LANG": "pt_PT.UTF-8"}, None, ["a", "n", "a"], keypad,
             b"a ana", 125000),
            ("dead key, Brazilian ABNT2", ("br", "abnt2"), None, None,
             [("J", "J"), ("o", "Jo"), ("s", "Jos"), ("dead_acute", "Jos"), ("e", "José")], ["1"], b"a Jos\xe9", 10000),
            ("paste with a character that does not fit", ("us",), None, "São ő Paulo".encode(), [], ["1"],
             b"a S\xe3o  Paulo", 10000),
            ("paste with a combining accent", ("us",), None, "Jose\u0301".encode(), [], ["1"], b"a Jos\xe9", 10000),
            ("paste with tab, line break and NUL", ("us",), None, b"a\tb\r\nc\x00d", [], ["1"], b"a a\tb cd",
             10000),
        ]
        for name, layout, regional, clipboard, description, amount, stored, ticks in table:
            with self.subTest(name):
                desktop.layout("-model", "pc105", *layout)
                desktop.num_lock()
                program = self.run_in(regional)
                program.open_main()
                desktop.key("Return")
                program.find("text")  # the description box has the focus
                if clipboard is not None:
                    self.own_clipboard(clipboard)
                    desktop.key("v", "Control_L")
                for key in description:
                    # A letter composed with a dead key, typed at a person's pace: Qt hands a composed letter
                    # over at once, ahead of keys it has read in the same batch but not yet handled.
                    key, text = key if isinstance(key, tuple) else (key, None)
                    desktop.key(key, *(("Shift_L",) if key.isupper() else ()))
                    if text is not None:
                        wait_for(lambda: self.focused_text(program) == text, message=f"{text} not typed")
                desktop.key("Return")
                for key in amount + ["Return"]:
                    desktop.key(key)
                self.assertEqual(self.posted(program, 1), [(stored, ticks, b"C")])
                program.stop()

    def focused_text(self, program):
        """The text of the focused box; a password box keeps its text to itself and tells only how long it is."""
        for node in walk(program.application()):
            if has_state(node, "FOCUSED") and node.get_role_name() == "text":
                return text_of(node)
            if has_state(node, "FOCUSED") and node.get_role_name() == "password text":
                return "*" * atspi().Text.get_character_count(node)

    def typed_at_a_persons_pace(self, keys, shown):
        """Each key once the one before it shows: `shown(n)` tells whether n characters stand typed."""
        count = 0
        for key in keys:
            desktop.key(key)
            if key == "Return":
                count = 0
            elif not key.startswith("dead_"):
                count += 1
                wait_for(lambda: shown(count), message=f"key {key} not taken")

    def own_clipboard(self, data):
        """Serves `data` as the clipboard's UTF-8 text, byte for byte, until the test ends."""
        source = Path(tempfile.mkdtemp(prefix="bolsara-clip-")) / "bytes"
        source.write_bytes(data)
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i",
                                  str(source)], env=desktop.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (owner.kill(), owner.wait()))
        wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                                        env=desktop.env, capture_output=True).stdout == data,
                 message="the clipboard does not serve the bytes")

    def test_password_typed_with_a_dead_key_opens(self):
        desktop.layout("-model", "abnt2", "br", "abnt2")
        program = self.run_program()
        main = program.open_main()
        program.open_password_setup()
        accented = ["s", "e", "n", "h", "dead_acute", "a"]

        def mask(count):
            return any(name == "*" * count for name in program.names("label", program.application()))
        self.typed_at_a_persons_pace(accented + ["Return"] + accented + ["Return"], mask)
        self.saying(program, "saved box", "Nova senha salva!")
        desktop.key("Return")
        program.wait_only(main, "the set-up did not close")
        desktop.close_window(main)
        self.assertEqual(self.wait_exit(program), 0)

        program.start()
        prompt = program.window("Bolsara 1.1")

        def typed(count):
            return len(self.focused_text(program) or "") == count
        self.typed_at_a_persons_pace(["s", "e", "n", "h", "a", "Return"], typed)  # without the accent: refused
        wait_for(lambda: typed(0) and program.process.poll() is None, message="the prompt did not refuse")
        self.typed_at_a_persons_pace(accented + ["Return"], typed)
        program.window("by: Quendal")
        wait_for(lambda: prompt.id not in [w.id for w, _ in desktop.windows_of(program.process.pid)],
                 message="the prompt did not close")

    def test_currency_follows_the_money_setting_with_other_regional_settings(self):
        program = self.run_in({"LANG": "en_US.UTF-8", "LC_NUMERIC": "pt_BR.UTF-8", "LC_MONETARY": "pt_BR.UTF-8"},
                              entries=[("de venda", 1234568, "C"), ("a compra", 2469136, "D")])
        program.open_main()
        desktop.key("r", "Alt_L")
        report = program.top_level("report window", lambda node: node.get_name() == Report.TITLE)
        text = text_of(program.find("text", within=report))
        self.assertIn("R$ 12.345,68", text)
        self.assertIn("-R$ 12.345,68", text)


class Printing(Run):
    """The print on the default printer: its paper, and its origin 600 twips inside the printable area."""

    MARGINS = {"Letter": 0, "A4": 2}  # points; both well below Qt's 10-point default page margins

    @classmethod
    def setUpClass(cls):
        cls.cups = PrintServer(cls.MARGINS)

    @classmethod
    def tearDownClass(cls):
        cls.cups.close()

    def words(self, pdf):
        bbox = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", str(pdf), "-"], capture_output=True,
                              text=True, check=True).stdout
        return [(m.group(5), *map(float, m.group(1, 2, 3, 4))) for m in re.finditer(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', bbox)]

    def test_the_whole_page_stands_inside_the_printable_area(self):
        # 15 mm is 42.52 points; each queue on a print server of its own, as the queues are named after the paper.
        # A queue that prints landscape unless a job says otherwise gets the page laid out across the paper.
        full_page = [("a despesa do mês", 12345678, "D")] * 68
        a4_across = tuple(reversed(PAPERS["A4"]))
        for name, paper, size, margin, options in (
                ("A4 with 15 mm margins", "A4", PAPERS["A4"], 42.52, ()),
                ("A5", "A5", A5, 2, ()),
                ("A4 landscape by default", "A4", a4_across, 2, ("-o", "orientation-requested-default=4"))):
            with self.subTest(name):
                cups = PrintServer({paper: margin})
                self.addCleanup(cups.close)
                if options:
                    cups.lpadmin("-p", paper, *options)
                cups.make_default(paper)
                program = self.run_program(entries=full_page, env={"CUPS_SERVER": str(cups.socket)})
                program.open_main()
                desktop.key("F4")
                pdf = cups.output(paper)
                wait_for(lambda: pdf.exists() and pdf.read_bytes().rstrip().endswith(b"%%EOF"), 20,
                         f"nothing printed on {name}")
                program.stop()
                info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
                self.assertRegex(info, r"Page size:\s+%d(\.0+)? x %d(\.0+)? pts" % size)
                self.assertRegex(info, r"Page rot:\s+0\b")
                words = self.words(pdf)
                width, height = size
                outside = [w for w in words if w[1] < margin - 0.5 or w[2] < margin - 0.5 or
                           w[3] > width - margin + 0.5 or w[4] > height - margin + 0.5]
                self.assertEqual(outside, [], f"{name}: words past the printable area")
                # Every row of the first page and every column of the last one is there: "D/C", "Saldo", the 68th
                # row's balance.
                self.assertEqual(sum(w[0] == "-R$" for w in words), 68)
                self.assertIn("D/C", [w[0] for w in words])
                self.assertIn("Saldo", [w[0] for w in words])

    def test_print_follows_the_default_printer(self):
        for paper, (width, height) in PAPERS.items():
            with self.subTest(paper):
                self.cups.make_default(paper)
                program = self.run_program(entries=[("a despesa", 550, "D")],
                                           env={"CUPS_SERVER": str(self.cups.socket)})
                program.open_main()
                desktop.key("F4")
                pdf = self.cups.output(paper)
                wait_for(lambda: pdf.exists() and pdf.read_bytes().rstrip().endswith(b"%%EOF"), 20,
                         f"nothing printed on {paper}")
                program.stop()
                info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
                size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
                self.assertEqual((round(float(size[1])), round(float(size[2]))), (width, height), info)
                margin = self.MARGINS[paper]
                words = self.words(pdf)
                title = next(w for w in words if w[0] == "Cx")
                row = next(w for w in words if w[0] == "01/01/26")
                # x = 0 lies 600 twips (30 pt) right of the printable area's left edge; the row starts there.
                self.assertAlmostEqual(row[1], margin + 30, delta=0.5)
                # The title line starts 600 twips below the printable area's top edge (the top of its text box
                # may differ by a little, as the font's ascent is measured).
                self.assertTrue(-5 < title[2] - (margin + 30) < 3, title)


class Export(Run):
    """The book handed over from "&Geral": a PDF and a spreadsheet, through the save dialog, from the keyboard;
    and F4 with no default printer on a print server that has queues but no default."""

    HISTORY = [("de saldo anterior", 100000, "C"), ("a luz; água", 12345, "D")]
    ENTRIES = [("de venda à vista", 50000, "C"), ('a "Casa" do pão', 200000, "D")]
    ROWS = [["Data", "Descrição", "Débito", "Crédito", "Tipo", "Saldo"],
            ["01/06/2025", "de saldo anterior", "", "1000,00", "C", "1000,00"],
            ["02/06/2025", "a luz; água", "123,45", "", "D", "876,55"],
            ["01/01/2026", "de venda à vista", "", "500,00", "C", "1376,55"],
            ["02/01/2026", 'a "Casa" do pão', "2000,00", "", "D", "-623,45"]]

    @classmethod
    def setUpClass(cls):
        cls.cups = PrintServer({"A4": 2})

    @classmethod
    def tearDownClass(cls):
        cls.cups.close()

    def start(self):
        program = self.run_program(entries=self.ENTRIES, history=self.HISTORY,
                                   env={"CUPS_SERVER": str(self.cups.socket)})
        program.open_main()
        return program

    def geral(self, program, downs):
        """Alt+G opens "&Geral" on its first item; arrows move past the separators; Enter runs the item. Once the
        main window has the keyboard: it comes back a moment after a dialog goes."""
        program.top_level("main window", lambda node: "by: Quendal" in node.get_name())
        desktop.key("g", "Alt_L")
        for _ in range(downs):
            desktop.key("Down")
        desktop.key("Return")

    def save_as(self, program, title, name):
        dialog = program.top_level("save dialog", lambda node: node.get_name() == title)
        buttons = set(program.names("push button", dialog))
        self.assertTrue({"Salvar", "Cancelar"} <= buttons, buttons)
        desktop.key("a", "Control_L")
        desktop.type(name)
        desktop.key("Return")
        return dialog

    def saved(self, path):
        return wait_for(lambda: path.exists() and path.read_bytes(), message=f"{path.name} was not saved")

    def test_pdf_from_the_menu_asks_before_replacing(self):
        program = self.start()
        self.geral(program, 2)  # Imprimir (F4), Senha, then past the separator
        self.save_as(program, "Salvar livro em PDF como...", "livro")
        pdf = program.home / "livro.pdf"
        first = self.saved(pdf)
        text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                              check=True).stdout
        self.assertIn("LIVRO CAIXA", text)
        for row in ("de venda à vista", 'a "Casa" do pão', "-R$ 623,45"):
            self.assertIn(row, text)
        self.assertNotIn("saldo anterior", text)  # the print's entries are the ledger's
        info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
        self.assertRegex(info, r"Page size:\s+595(\.\d+)? x 842", "no default printer: A4")

        # The same name again: the question, in Portuguese; No (the default) brings the dialog back.
        self.geral(program, 2)
        self.save_as(program, "Salvar livro em PDF como...", "livro")
        question = self.saying(program, "overwrite question", "já existe")
        self.assertEqual(program.names("push button", question), ["Não", "Sim"])
        desktop.key("Return")
        program.top_level("save dialog again", lambda node: node.get_name() == "Salvar livro em PDF como...")
        desktop.key("Escape")
        program.window("by: Quendal")
        self.assertEqual(pdf.read_bytes(), first)
        self.assertEqual(sorted(p.name for p in program.home.iterdir()), [".config", "livro.pdf"])

    def test_spreadsheet_from_the_menu_opens_as_numbers_and_dates(self):
        program = self.start()
        self.geral(program, 3)
        self.save_as(program, "Exportar planilha como...", "livro")
        data = self.saved(program.home / "livro.csv")
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(data.count(b"\r\n"), len(self.ROWS))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline=""), delimiter=";"))
        self.assertEqual(rows, self.ROWS)

        # A headless Calc in Portuguese (Brazil): each amount a number, each date a date.
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                            "--infilter=CSV:59,34,76,1,,1046", "--convert-to", "fods", "--outdir", work,
                            str(program.home / "livro.csv")], capture_output=True, check=True, timeout=180)
            cells = self.cells(Path(work) / "livro.fods")
        self.assertEqual([[value for _, value in row] for row in cells[:1]], [self.ROWS[0]])
        expected_dates = ["2025-06-01", "2025-06-02", "2026-01-01", "2026-01-02"]
        for row, source, day in zip(cells[1:], self.ROWS[1:], expected_dates):
            with self.subTest(row=source):
                self.assertEqual(row[0], ("date", day))  # day first, as Brazil writes dates
                self.assertEqual(row[1], ("string", source[1]))
                self.assertEqual(row[4], ("string", source[4]))
                for cell, text in zip(row[2:4] + row[5:], source[2:4] + source[5:]):
                    if text:
                        self.assertEqual((cell[0], float(cell[1])), ("float", float(text.replace(",", "."))))
                    else:
                        self.assertEqual(cell, (None, ""))
        self.assertEqual(len(cells), len(self.ROWS))

    @staticmethod
    def cells(fods):
        """The first sheet's rows as (value type, value) per cell: the typed value, or the text of a string."""
        ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
              "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
              "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
        office = "{%s}" % ns["office"]
        rows = []
        for row in ElementTree.parse(fods).getroot().iterfind(".//table:table-row", ns):
            cells = []
            for cell in row.iterfind("table:table-cell", ns):
                repeat = int(cell.get("{%s}number-columns-repeated" % ns["table"], "1"))
                kind = cell.get(office + "value-type")
                value = {"float": cell.get(office + "value"), "date": cell.get(office + "date-value"),
                         "string": "\n".join("".join(p.itertext()) for p in cell.iterfind("text:p", ns)),
                         None: ""}.get(kind, "")
                cells += [(kind, value)] * min(repeat, 6 - len(cells))
            if any(kind for kind, _ in cells):
                rows.append((cells + [(None, "")] * 6)[:6])
        return rows

    def test_f4_without_a_default_printer_offers_the_pdf(self):
        default = subprocess.run(["lpstat", "-d"], env=dict(self.cups.env, LC_ALL="C"), capture_output=True,
                                 text=True).stdout
        self.assertIn("no system default destination", default)
        program = self.start()
        desktop.key("F4")
        box = self.saying(program, "no-printer box", "Não há uma impressora padrão")
        self.assertEqual(box.get_name(), "Bolsara")
        self.assertEqual(program.names("push button", box), ["Não", "Sim"])
        desktop.key("Return")  # Sim, the default
        self.save_as(program, "Salvar livro em PDF como...", "semimpressora")
        self.saved(program.home / "semimpressora.pdf")
        self.assertFalse(self.cups.output("A4").exists())

    def test_sair_stays_last(self):
        program = self.start()
        desktop.key("g", "Alt_L")
        desktop.key("Up")  # from the first item up to the last
        desktop.key("Return")
        self.assertEqual(self.wait_exit(program), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
