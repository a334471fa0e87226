# SPDX-License-Identifier: MIT
"""The Python module on virtual panels: every kind of picture gives usbpanel-cli encode's bytes, errors come
as the classes of the exit codes, and Ctrl+C stops a send between two transfers with the panel still usable."""

import ast
import os
import signal
import subprocess
import threading
import time
from pathlib import Path

import numpy
import pytest
from PIL import Image

import usbpanel

CLI = os.environ["USBPANEL_CLI"]
FRAME = 800 * 480 * 2


def cli_encode(path, tmp_path, *options):
    out = tmp_path / "cli.bin"
    subprocess.run([CLI, "encode", str(path), str(out), *options], check=True, stdin=subprocess.DEVNULL)
    return out.read_bytes()


def pattern(width, height, seed=0):
    """Every pixel differs from its neighbours, so a misplaced one shows."""
    y, x = numpy.mgrid[0:height, 0:width]
    return numpy.stack([(x * 7 + seed) % 256, (y * 5 + x) % 256, (x * y + 3 * seed) % 256], axis=2).astype(numpy.uint8)


OPTIONS = [
    pytest.param({}, [], (800, 480), id="full-frame"),
    pytest.param({}, [], (300, 500), id="portrait-turned"),
    pytest.param({"x": 31, "y": 7}, ["--x", "31", "--y", "7"], (90, 60), id="small-placed"),
    pytest.param({"fit": "contain", "background": 0x336699}, ["--fit", "contain", "--background", "336699"],
                 (640, 200), id="contain"),
    pytest.param({"fit": "cover", "rotation": 90}, ["--fit", "cover", "--rotate", "90"], (900, 300), id="cover-turned"),
]


@pytest.mark.parametrize("options,cli_options,size", OPTIONS)
def test_every_input_gives_the_bytes_of_usbpanel_cli_encode(tmp_path, options, cli_options, size):
    pixels = pattern(*size)
    bmp = tmp_path / "p.bmp"
    Image.fromarray(pixels).save(bmp)
    png = tmp_path / "p.png"
    Image.fromarray(pixels).save(png)
    jpg = tmp_path / "p.jpg"
    Image.fromarray(pixels).save(jpg, quality=90)
    from_bmp = cli_encode(bmp, tmp_path, *cli_options)
    from_jpg = cli_encode(jpg, tmp_path, *cli_options)
    assert len(from_bmp) > 64

    wide = numpy.zeros((size[1], size[0] + 4, 3), numpy.uint8)
    wide[:, 2:size[0] + 2] = pixels
    inputs = {
        "path": str(bmp),
        "pathlib": Path(bmp),
        "bytes": bmp.read_bytes(),
        "PNG path": str(png),
        "PNG bytes": png.read_bytes(),
        "bytearray": bytearray(bmp.read_bytes()),
        "memoryview": memoryview(bmp.read_bytes()),
        "PIL RGB": Image.open(bmp),
        "numpy": pixels,
        "numpy crop": wide[:, 2:size[0] + 2],
        "numpy transposed": numpy.ascontiguousarray(pixels.transpose(1, 0, 2)).transpose(1, 0, 2),
    }
    for name, picture in inputs.items():
        assert usbpanel.encode(picture, **options) == from_bmp, name
    assert usbpanel.encode(str(jpg), **options) == from_jpg
    assert usbpanel.encode(jpg.read_bytes(), **options) == from_jpg


@pytest.mark.parametrize("mode", ["L", "P", "RGBA", "CMYK", "1"])
def test_a_pil_image_of_any_mode_is_sent_as_its_rgb(tmp_path, mode):
    image = Image.fromarray(pattern(120, 80)).convert(mode)
    bmp = tmp_path / "rgb.bmp"
    image.convert("RGB").save(bmp)
    assert usbpanel.encode(image, x=3) == cli_encode(bmp, tmp_path, "--x", "3")


def test_the_settings_go_into_the_picture_command(tmp_path):
    bmp = tmp_path / "p.bmp"
    Image.fromarray(pattern(64, 48)).save(bmp)
    expected = cli_encode(bmp, tmp_path, "--brightness", "9", "--contrast", "250", "--saturation", "1")
    assert usbpanel.encode(bmp, brightness=9, contrast=250, saturation=1) == expected


ERRORS = [
    pytest.param(lambda tmp: usbpanel.encode(b"not a picture"), usbpanel.UsageError, 2, "neither a JPEG", id="content"),
    pytest.param(lambda tmp: usbpanel.encode(str(tmp / "none.jpg")), usbpanel.FailedError, 1, "none.jpg", id="missing"),
    pytest.param(lambda tmp: usbpanel.encode(pattern(4, 4), fit="fill"), usbpanel.UsageError, 2, "fill", id="fit"),
    pytest.param(lambda tmp: usbpanel.encode(pattern(4, 4), rotation=45), usbpanel.UsageError, 2, "45", id="rotation"),
    pytest.param(lambda tmp: usbpanel.encode(numpy.zeros((4, 4), numpy.uint8)), usbpanel.UsageError, 2, "H x W x 3",
                 id="array-shape"),
    pytest.param(lambda tmp: usbpanel.encode(pattern(800, 480), x=1), usbpanel.UsageError, 2, "cannot be moved",
                 id="stretched-moved"),
    pytest.param(lambda tmp: usbpanel.encode(42), usbpanel.UsageError, 2, "not <class 'int'>", id="type"),
    pytest.param(lambda tmp: usbpanel.VirtualBus(panels=2).open(port="9-9"), usbpanel.NoPanelError, 3, "port 9-9",
                 id="no-panel-there"),
    pytest.param(lambda tmp: usbpanel.VirtualBus().open(port="1-1", serial="VP0001"), usbpanel.UsageError, 2,
                 "one of", id="two-choices"),
    pytest.param(lambda tmp: closed_panel().send(pattern(8, 8)), usbpanel.UsageError, 2, "closed", id="closed"),
    pytest.param(lambda tmp: usbpanel.VirtualBus().open().set(brightness=256), usbpanel.UsageError, 2, "0-255",
                 id="setting-range"),
]


def closed_panel():
    panel = usbpanel.VirtualBus(speed="instant").open()
    panel.close()
    return panel


@pytest.mark.parametrize("call,kind,code,words", ERRORS)
def test_errors_are_the_classes_of_the_exit_codes(tmp_path, call, kind, code, words):
    with pytest.raises(kind) as raised:
        call(tmp_path)
    assert isinstance(raised.value, usbpanel.Error)
    assert raised.value.code == code
    assert words in str(raised.value)


def words_of(stream):
    return stream[64:]


@pytest.mark.parametrize("choice,shows", [({}, 1), ({"port": "1-2"}, 2), ({"serial": "VP0001"}, 1),
                                          ({"index": 2}, 2), ({"device": "serial:VP0002"}, 2)])
def test_the_panel_chosen_shows_the_picture(choice, shows):
    bus = usbpanel.VirtualBus(speed="instant", panels=2)
    assert [(p.port, p.serial) for p in bus.list()] == [("1-1", "VP0001"), ("1-2", "VP0002")]
    # The instant link is no USB speed.
    assert [(p.endpoints, p.speed_name) for p in bus.list()] == [([0x00, 0x81, 0x02], "unknown speed")] * 2
    pixels = pattern(800, 480, seed=shows)
    with bus.open(**choice) as panel:
        assert panel.info.serial == f"VP000{shows}"
        assert panel.send(pixels) is True
        assert panel.set(brightness=128).brightness == 128
        assert panel.status() == usbpanel.Settings(128, 0, 0)
    assert bus.shown(shows) == words_of(usbpanel.encode(pixels))
    assert bus.shown(3 - shows) == bytes(FRAME)


def test_ctrl_c_stops_a_send_between_transfers_and_the_panel_stays_usable():
    bus = usbpanel.VirtualBus(speed="full")
    first, second = pattern(800, 480, seed=1), pattern(800, 480, seed=2)
    black = bytes(FRAME)

    def press_ctrl_c_once_the_frame_shows():
        # No Python runs in the send meanwhile: the module itself must look for the signal.
        while bus.shown() == black:
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    with bus.open() as panel:
        interrupter = threading.Thread(target=press_ctrl_c_once_the_frame_shows)
        interrupter.start()
        with pytest.raises(KeyboardInterrupt):
            panel.send(first)
        interrupter.join()
        # Stopped at the next transfer: the frame is far from whole.
        shown = bus.shown()
        assert shown != black and shown[-2 * 800 * 100:] == black[-2 * 800 * 100:]
        assert panel.status() == usbpanel.Settings()
        assert panel.send(second) is True
    assert bus.shown() == words_of(usbpanel.encode(second))


def test_other_threads_run_while_a_frame_is_sent():
    bus = usbpanel.VirtualBus(speed="full")
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    with bus.open() as panel:
        counter = threading.Thread(target=count)
        counter.start()
        started = time.monotonic()
        panel.send(pattern(800, 480))
        ended = time.monotonic()
        stop.set()
        counter.join()
    during = [t for t in ticks if started < t < ended]
    # A frame takes about 0.64 s on the full-speed link.
    assert len(during) > 50, f"{len(during)} ticks in {ended - started:.2f} s"


def test_the_stubs_name_what_the_module_has():
    stubs = ast.parse(Path(usbpanel.__file__).with_name("usbpanel.pyi").read_text())
    named = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    named |= {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    public = {name for name in dir(usbpanel) if not name.startswith("_")} | {"__version__"}
    assert named - {"PictureLike"} == public
    for name in public - {"__version__"}:
        assert getattr(usbpanel, name).__doc__, name
