# SPDX-License-Identifier: MIT
"""Put pictures onto the 800 x 480 USB display panel (USB 1981:1112) from Python."""

import os
from types import TracebackType
from typing import Any, Callable, Optional, Union

__version__: str

class Error(Exception):
    """A panel call that failed; `code` is usbpanel-cli's exit code for it."""
    code: int

class FailedError(Error):
    """A transfer failed or a frame was cut off, or a picture could not be read (exit code 1)."""

class UsageError(Error):
    """A call that cannot be carried out as asked: a bad argument or picture (exit code 2)."""

class NoPanelError(Error):
    """No panel found, or none where it was asked for (exit code 3)."""

class CannotOpenError(Error):
    """A panel is attached but cannot be opened; the message says why and what to do (exit code 4)."""

# A path of a JPEG, BMP or PNG file (told by its content); the bytes of such a file; a PIL image of any
# mode; or an H x W x 3 array of uint8 red, green and blue (numpy, or any object with that buffer layout).
PictureLike = Union[str, os.PathLike[str], bytes, bytearray, memoryview, Any]

class Settings:
    """The panel's brightness, contrast and saturation, each 0-255."""
    def __init__(self, brightness: int = ..., contrast: int = ..., saturation: int = ...) -> None: ...
    @property
    def brightness(self) -> int: ...
    @property
    def contrast(self) -> int: ...
    @property
    def saturation(self) -> int: ...

class PanelInfo:
    """One matching device on the bus, as usbpanel-cli list shows it."""
    @property
    def index(self) -> int:
        """Its number in the list, from 1 (open(index=N) takes it)."""
    @property
    def bus(self) -> int: ...
    @property
    def port(self) -> str:
        """Its port path as the kernel names it, e.g. "1-2.3"; "" when not known."""
    @property
    def address(self) -> int: ...
    @property
    def speed(self) -> str:
        """low, full, high, super or unknown."""
    @property
    def speed_name(self) -> str:
        """As people say it: "high speed (480 Mbit/s)"."""
    @property
    def serial(self) -> str:
        """Its serial number string; "" when it has none."""
    @property
    def openable(self) -> bool: ...
    @property
    def failure(self) -> str:
        """Why it cannot be opened: permission, busy, gone or other."""
    @property
    def reason(self) -> str:
        """What went wrong opening it; "" when it can be opened."""
    @property
    def advice(self) -> str:
        """What to do about it; "" when nothing needs doing."""
    @property
    def endpoints(self) -> list[int]:
        """When it can be opened: its endpoints' addresses, the control endpoint first."""

class Panel:
    """A link to one panel, held until close() or the end of a with block."""
    @property
    def info(self) -> PanelInfo:
        """The PanelInfo of the panel linked."""
    def send(
        self,
        picture: PictureLike,
        *,
        fit: str = "stretch",
        rotation: Optional[int] = None,
        background: int = 0,
        exif: bool = True,
        x: int = 0,
        y: int = 0,
        progress: Optional[Callable[[int], Optional[bool]]] = None,
    ) -> bool:
        """Puts the picture onto the panel; returns True once its last transfer has completed.

        fit: "stretch", "contain" or "cover"; rotation: 0, 90, 180 or 270 degrees clockwise (None: a portrait
        picture is turned clockwise); background: 0xRRGGBB of contain's bars; exif: follow the EXIF
        Orientation; x, y: where a picture smaller than the panel lies. progress is called with the share
        sent (0-100) before each transfer; returning False stops the send and send returns False. Ctrl+C
        stops it the same way and raises KeyboardInterrupt; the panel stays usable. A frame cut off by the
        end of the link raises FailedError.
        """
    def set(
        self, *, brightness: Optional[int] = None, contrast: Optional[int] = None, saturation: Optional[int] = None
    ) -> Settings:
        """Sends the settings given (0-255), the others as the panel has them; returns what it reports after."""
    def status(self) -> Settings:
        """The Settings of the panel's next status report."""
    def close(self) -> None:
        """Ends the link and releases the panel; later calls raise UsageError."""
    def __enter__(self) -> "Panel": ...
    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

class VirtualBus:
    """Virtual panels in this process, for tests and demos: ports "1-1", "1-2", ..., serials "VP0001", ..."""
    def __init__(self, *, speed: str = "high", panels: int = 1) -> None:
        """speed: instant, full (about 1.2 MB/s) or high (about 40 MB/s); panels: 1 to 8."""
    def list(self) -> list[PanelInfo]:
        """A PanelInfo for each of its panels."""
    def open(
        self,
        *,
        port: Optional[str] = None,
        serial: Optional[str] = None,
        index: Optional[int] = None,
        device: Optional[str] = None,
    ) -> Panel:
        """As usbpanel.open(), on these panels."""
    def shown(self, index: int = 1) -> bytes:
        """What panel `index` shows: 800 x 480 5-6-5 words, low byte first, rows from the top."""

def list() -> list[PanelInfo]:
    """A PanelInfo for every matching device on USB, each tried whether it can be opened."""

def open(
    *,
    port: Optional[str] = None,
    serial: Optional[str] = None,
    index: Optional[int] = None,
    device: Optional[str] = None,
) -> Panel:
    """Links with a panel on USB: the first that can be opened, or the one chosen.

    port: e.g. "1-2"; serial: its serial number; index: its number in list(), from 1; device: "PORT",
    "serial:S" or "N", as usbpanel-cli --device takes it. Raises NoPanelError or CannotOpenError.
    """

def encode(
    picture: PictureLike,
    *,
    fit: str = "stretch",
    rotation: Optional[int] = None,
    background: int = 0,
    exif: bool = True,
    x: int = 0,
    y: int = 0,
    brightness: int = 0,
    contrast: int = 0,
    saturation: int = 0,
) -> bytes:
    """The bytes a send would put on the wire, as usbpanel-cli encode writes them."""
