"""The Korvane fiscal signature device library from Python.

A :class:`Device` is one link to the device, over a serial line or over the network
(SDNP), used as a context manager. Its methods are the library's exports with Python
types: texts are ``str`` (sent and read as the device's Windows-1253), and a failing
call raises :class:`KorvaneError` carrying the result code and its text.

The library keeps one connection for the whole process, so one device is open at a time.
"""

from __future__ import annotations

import ctypes
import glob
import os
from dataclasses import dataclass
from typing import Callable, List, Optional, Sequence, Tuple

from . import _library

__all__ = [
    "Device",
    "KorvaneError",
    "Signature",
    "SignatureBlock",
    "LINK_SERIAL",
    "LINK_NETWORK",
    "result_text",
    "result_action",
    "version",
    "set_message_box_handler",
    "set_message_pump",
]

LINK_SERIAL = 0
LINK_NETWORK = 1

# Codes with a meaning of their own (as named in korvane.h).
OK = 0
STATUS_FLAG = 38
PORT_OPEN_FAILED = 999
SIGNED_NOT_FILED = 1005

_ENCODING = "cp1253"
# A block's command must fit a network frame once in base64: "&/" + 4 per 3 bytes + "/".
_SERIAL_BLOCK = 500
_NETWORK_BLOCK = 372

_lib: Optional[ctypes.CDLL] = None


def _c() -> ctypes.CDLL:
    global _lib
    if _lib is None:
        _lib = _library.load()
    return _lib


def _to_device(text: str) -> bytes:
    """Windows-1253 bytes; a character the code page lacks raises UnicodeEncodeError."""
    return text.encode(_ENCODING)


def _from_device(data: bytes) -> str:
    return data.decode(_ENCODING, errors="replace")


def _copy_text(function: Callable[..., int], *arguments: int) -> str:
    size = function(*arguments, None, 0)
    buffer = ctypes.create_string_buffer(size + 1)
    function(*arguments, buffer, size + 1)
    return buffer.value.decode("utf-8")


def version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return _c().KorvaneVersion().decode("ascii")


def result_text(code: int, link: int = LINK_SERIAL, greek: bool = False) -> str:
    """What a result code means on the link, one line."""
    return _copy_text(_c().KorvaneResultText, code, link, 1 if greek else 0)


def result_action(code: int, link: int = LINK_SERIAL, greek: bool = False) -> str:
    """What to do about a result code; empty when there is nothing to do."""
    return _copy_text(_c().KorvaneResultAction, code, link, 1 if greek else 0)


class KorvaneError(Exception):
    """A call that returned a result code other than 0.

    ``line`` holds a signature line the device issued even though the call failed (1005:
    signed, not filed as it should be; never sign that document again).
    """

    def __init__(self, code: int, call: str, link: int = LINK_SERIAL, line: str = ""):
        self.code = code
        self.call = call
        self.text = result_text(code, link)
        self.action = result_action(code, link)
        self.line = line
        super().__init__(f"{call}: {code}: {self.text}")


@dataclass(frozen=True)
class Signature:
    """A signed and filed document: its signature line and the document file."""

    line: str
    path: str


@dataclass(frozen=True)
class SignatureBlock:
    """The close reply of a plain signature block (EndSignatureBlock)."""

    total: str
    daily: str
    date: str
    time: str
    signature: str
    serial: str
    z_number: str


class _OutTexts:
    """Counted strings for the library to fill, freed when done."""

    def __init__(self, count: int):
        lib = _c()
        self._items = [_library.BSTR(lib.SysAllocStringByteLen(b"", 0)) for _ in range(count)]

    def __enter__(self) -> "_OutTexts":
        return self

    def __exit__(self, *_exc: object) -> None:
        for item in self._items:
            _c().SysFreeString(item)
            item.value = None

    def ref(self, index: int) -> "ctypes._Pointer[ctypes.c_void_p]":
        return ctypes.pointer(self._items[index])

    def refs(self) -> list:
        return [ctypes.pointer(item) for item in self._items]

    def text(self, index: int) -> str:
        item = self._items[index]
        if not item.value:
            return ""
        return _from_device(ctypes.string_at(item.value, _c().SysStringByteLen(item)))

    def texts(self) -> List[str]:
        return [self.text(i) for i in range(len(self._items))]


# Hooks are the process's, as in the library; kept here so that ctypes' wrappers live on.
_hooks: dict = {}


def set_message_box_handler(handler: Optional[Callable[[str, str, int], int]]) -> None:
    """Every message box the library shows goes to handler(text, caption, flags), which
    returns the button pressed (1 = OK). None restores the library's default (stderr)."""
    if handler is None:
        _hooks.pop("box", None)
        _c().KorvaneSetMessageBoxHandler(_library.MESSAGE_BOX_HANDLER())
        return

    def call(text: bytes, caption: bytes, flags: int) -> int:
        try:
            return int(handler(_from_device(text or b""), _from_device(caption or b""), flags))
        except Exception:  # nothing may unwind through the library
            return 1

    _hooks["box"] = _library.MESSAGE_BOX_HANDLER(call)
    _c().KorvaneSetMessageBoxHandler(_hooks["box"])


def set_message_pump(pump: Optional[Callable[[], None]]) -> None:
    """pump() is called once per poll while the network link waits, so that a program's
    event loop keeps turning. It must return promptly and must not call the library."""
    if pump is None:
        _hooks.pop("pump", None)
        _c().KorvaneSetMessagePump(_library.MESSAGE_PUMP())
        return

    def call() -> None:
        try:
            pump()
        except Exception:
            pass

    _hooks["pump"] = _library.MESSAGE_PUMP(call)
    _c().KorvaneSetMessagePump(_hooks["pump"])


class Device:
    """One link to the device. Use :meth:`serial` or :meth:`network`, then ``with``."""

    def __init__(self, link: int, port: int = 1, address: str = "", path: Optional[str] = None):
        self.link = link
        self.port = port
        self.address = address
        self.path = path
        self._open = False

    @classmethod
    def serial(cls, port: int = 1, path: Optional[str] = None) -> "Device":
        """Serial port 1..20; path (a device or pseudo-terminal) overrides the port's own."""
        return cls(LINK_SERIAL, port=port, path=path)

    @classmethod
    def network(cls, address: str) -> "Device":
        """The device's IPv4 address (SDNP on UDP port 24222)."""
        return cls(LINK_NETWORK, address=address)

    # ---- the link ----------------------------------------------------------------------

    def open(self, slow: bool = False) -> "Device":
        """Opens the link (serial at 115200 baud, or 9600 with slow=True)."""
        lib = _c()
        if self.link == LINK_NETWORK:
            lib.ConnType(1, self.address.encode("ascii"))
        else:
            lib.ConnType(0, b"")
            if self.path is not None:
                lib.KorvaneSetPortPath(self.port, os.fsencode(self.path))
        opened = (lib.OOpenSerial if slow else lib.VOpenSerial)(self.port)
        if opened != 1:
            raise KorvaneError(PORT_OPEN_FAILED, "VOpenSerial", self.link)
        self._open = True
        return self

    def close(self) -> None:
        if self._open:
            _c().VCloseSerial(self.port)
            self._open = False

    def __enter__(self) -> "Device":
        return self.open()

    def __exit__(self, *_exc: object) -> None:
        self.close()

    def _check(self, code: int, call: str, line: str = "") -> None:
        if code != OK:
            raise KorvaneError(code, call, self.link, line)

    # ---- status and identity -----------------------------------------------------------

    def status(self) -> bool:
        """GetDeviceStatus: True when the device raises its status flag."""
        flag = ctypes.c_int16(0)
        self._check(_c().GetDeviceStatus(0, ctypes.byref(flag)), "GetDeviceStatus")
        return flag.value == STATUS_FLAG

    def device_id(self) -> str:
        """GetDeviceID: the device's identification."""
        with _OutTexts(1) as out:
            self._check(_c().GetDeviceID(0, out.ref(0)), "GetDeviceID")
            return out.text(0)

    def info(self) -> Tuple[str, str, str]:
        """GetDeviceInfo: three information words (maker, model, version)."""
        with _OutTexts(3) as out:
            self._check(_c().GetDeviceInfo(0, *out.refs()), "GetDeviceInfo")
            return out.text(0), out.text(1), out.text(2)

    def clock(self) -> Tuple[str, str]:
        """GetRTC: date DDMMYY and time HHMMSS as the device sends them."""
        with _OutTexts(2) as out:
            self._check(_c().GetRTC(0, *out.refs()), "GetRTC")
            return out.text(0), out.text(1)

    def set_clock(self, date: str, time: str) -> None:
        """SetRTC from "DD/MM/YYYY" and "HH:MM:SS"."""
        self._check(_c().SetRTC(0, _to_device(date), _to_device(time)), "SetRTC")

    def last_z(self) -> Tuple[int, int, int, int]:
        """LastZ: the last closed Z number and the three figures after it."""
        n = [ctypes.c_int32(0) for _ in range(4)]
        self._check(_c().LastZ(0, *[ctypes.byref(x) for x in n]), "LastZ")
        return n[0].value, n[1].value, n[2].value, n[3].value

    def display(self, text: str, line: int = 1) -> None:
        """LCDMessage: up to 16 characters on a display line."""
        self._check(_c().LCDMessage(0, _to_device(text), line), "LCDMessage")

    def send_text(self, command: str) -> None:
        """SendSingleTXT: up to 16 characters sent as the whole command."""
        self._check(_c().SendSingleTXT(0, _to_device(command)), "SendSingleTXT")

    def exchange(self, command: str) -> str:
        """KorvaneExchange: a whole command as given; the device's reply after its status fields."""
        reply = ctypes.create_string_buffer(4096)
        self._check(_c().KorvaneExchange(0, _to_device(command), reply, len(reply)), "KorvaneExchange")
        return _from_device(reply.value)

    def display_status(self, code: int, greek: bool = False) -> int:
        """AutoDisplayStatus: shows the code's box through the message-box hook."""
        return int(_c().AutoDisplayStatus(code, 1 if greek else 0))

    # ---- set-up ------------------------------------------------------------------------

    @staticmethod
    def _header_arguments(lines: Sequence[str], modes: Sequence[int], count: int) -> list:
        if len(lines) > count:
            raise ValueError(f"at most {count} header lines")
        arguments = []
        for i in range(count):
            arguments.append(modes[i] if i < len(modes) else 1)
            arguments.append(_to_device(lines[i] if i < len(lines) else ""))
        return arguments

    def set_header(self, lines: Sequence[str], modes: Sequence[int] = ()) -> None:
        """SetHeader: six printed lines, each with its print mode (default 1)."""
        self._check(_c().SetHeader(0, *self._header_arguments(lines, modes, 6)), "SetHeader")

    def set_header_ncr(self, lines: Sequence[str], modes: Sequence[int] = ()) -> None:
        """SetHeaderNCR: five printed lines."""
        self._check(_c().SetHeaderNCR(0, *self._header_arguments(lines, modes, 5)), "SetHeaderNCR")

    def set_header_taxi(self, leading: int, lines: Sequence[str], modes: Sequence[int] = ()) -> None:
        """SetHeaderTAXI: a leading number and six printed lines."""
        self._check(_c().SetHeaderTAXI(0, leading, *self._header_arguments(lines, modes, 6)), "SetHeaderTAXI")

    def set_vat_rates(self, rates: Sequence[str]) -> None:
        """OrvoSetVatRates: the five VAT rates ("6.00"); always over the serial line."""
        if len(rates) != 5:
            raise ValueError("five VAT rates")
        self._check(_c().OrvoSetVatRates(0, *[_to_device(r) for r in rates]), "OrvoSetVatRates")

    def set_receipt_field(self, selector: int, text: str) -> None:
        """OrvoSetRecStd: receipt standard field 1..7; always over the serial line."""
        self._check(_c().OrvoSetRecStd(0, selector, _to_device(text)), "OrvoSetRecStd")

    # ---- reports and the fiscal memory -------------------------------------------------

    def report_xz(self, first: int, second: int) -> None:
        """GetReportXZ: an X or Z report (0, 0 closes the day)."""
        self._check(_c().GetReportXZ(0, first, second), "GetReportXZ")

    def report_by_date(self, from_date: str, to_date: str) -> None:
        """GetReportDate between two DD/MM/YYYY dates."""
        self._check(_c().GetReportDate(0, _to_device(from_date), _to_device(to_date)), "GetReportDate")

    def report_z_to_z(self, first_z: int, last_z: int) -> None:
        """GetReportZ2Z between two Z numbers."""
        self._check(_c().GetReportZ2Z(0, first_z, last_z), "GetReportZ2Z")

    def fiscal_memory_summary(self) -> str:
        """RFM: the fiscal memory summary, verbatim."""
        with _OutTexts(1) as out:
            self._check(_c().RFM(0, out.ref(0)), "RFM")
            return out.text(0)

    def fiscal_memory_record(self, kind: int, number: int) -> str:
        """RFMREC: one record of kind 0-3 by number, verbatim."""
        with _OutTexts(1) as out:
            self._check(_c().RFMREC(0, kind, number, out.ref(0)), "RFMREC")
            return out.text(0)

    def line_report(self) -> List[str]:
        """RFLM: the device's line report, every non-empty text it sends, in order."""
        texts: List[str] = []

        def receive(_window: int, text: bytes) -> None:
            if text:
                texts.append(_from_device(text))

        handler = _library.WINDOW_TEXT_HANDLER(receive)
        lib = _c()
        lib.KorvaneSetWindowTextHandler(handler)
        try:
            self._check(lib.RFLM(0, None), "RFLM")
        finally:
            lib.KorvaneSetWindowTextHandler(_library.WINDOW_TEXT_HANDLER())
        return texts

    # ---- plain signature blocks --------------------------------------------------------

    def begin_signature_block(self, recovery: bool = False) -> None:
        self._check(_c().BeginSignatureBlock(0, 1 if recovery else 0), "BeginSignatureBlock")

    def send_block(self, text: str) -> None:
        self._check(_c().SendBlock(0, _to_device(text)), "SendBlock")

    def end_signature_block(self) -> SignatureBlock:
        with _OutTexts(7) as out:
            self._check(_c().EndSignatureBlock(0, *out.refs()), "EndSignatureBlock")
            return SignatureBlock(*out.texts())

    def last_signature(self, number: int = 0) -> Tuple[str, str, str, str, str]:
        """LastSignature: signature number (0: the last one), five words as sent."""
        with _OutTexts(5) as out:
            self._check(_c().LastSignature(0, number, *out.refs()), "LastSignature")
            return tuple(out.texts())  # type: ignore[return-value]

    def cancel_signature_block(self) -> Tuple[str, str, str, str, str]:
        with _OutTexts(5) as out:
            self._check(_c().CancelSignatureBlock(0, *out.refs()), "CancelSignatureBlock")
            return tuple(out.texts())  # type: ignore[return-value]

    # ---- signing with the archive ------------------------------------------------------

    def start(self, root: str, recovery: bool = False) -> None:
        """AutoStartSignatureBlock: opens a document filed under root."""
        self._check(_c().AutoStartSignatureBlock(0, _folder(root), 1 if recovery else 0), "AutoStartSignatureBlock")

    def send(self, text: str, convert_greek: bool = False, skip_archive: bool = False) -> None:
        """AutoSendBlock: one block of the open document (at most 500 bytes)."""
        code = _c().AutoSendBlock(0, _to_device(text), 1 if convert_greek else 0, 1 if skip_archive else 0)
        self._check(code, "AutoSendBlock")

    def end(self, recovery: bool = False) -> str:
        """AutoEndSignatureBlock: closes and files the document; its signature line."""
        with _OutTexts(1) as out:
            code = _c().AutoEndSignatureBlock(0, out.ref(0), 1 if recovery else 0)
            self._check(code, "AutoEndSignatureBlock", out.text(0))
            return out.text(0)

    def sign(self, document: str, archive: str, convert_greek: bool = False) -> Signature:
        """Signs and files a document in blocks: start, send each block, end."""
        data = _to_device(document)
        if b"\0" in data:
            raise ValueError("a document holding a zero byte cannot be filed as signed")
        size = _NETWORK_BLOCK if self.link == LINK_NETWORK else _SERIAL_BLOCK
        before = _documents(archive, nested=True)
        self.start(archive)
        for at in range(0, len(data), size):
            code = _c().AutoSendBlock(0, data[at : at + size], 1 if convert_greek else 0, 0)
            self._check(code, "AutoSendBlock")
        line = self.end()
        return Signature(line, _written(archive, before, nested=True))

    def sign_file(self, file_name: str, folder: str, convert_greek: bool = False) -> Signature:
        """AutoSendSignatureFile: signs a whole file and files it in folder."""
        before = _documents(folder)
        with _OutTexts(1) as out:
            code = _c().AutoSendSignatureFile(
                0, os.fsencode(file_name), _folder(folder), 1 if convert_greek else 0, out.ref(0), 0
            )
            self._check(code, "AutoSendSignatureFile", out.text(0))
            line = out.text(0)
        return Signature(line, _written(folder, before))

    def close_day(self, folder: str) -> None:
        """AutoGetZ: issues the Z closure and writes its Z file in folder."""
        self._check(_c().AutoGetZ(0, _folder(folder)), "AutoGetZ")

    def check_z_reports(self, folder: str, every: bool = False) -> None:
        """AutoCheckZReport: writes the missing Z file of the last (or every) closure."""
        self._check(_c().AutoCheckZReport(0, _folder(folder), 1 if every else 0), "AutoCheckZReport")

    def z_report(self, folder: str, orvo: bool = False) -> None:
        """ADHMEZReport (or OrvoZReportJ): the Z report into <name>_a.txt and _b.txt."""
        function = _c().OrvoZReportJ if orvo else _c().ADHMEZReport
        self._check(function(0, _folder(folder)), "OrvoZReportJ" if orvo else "ADHMEZReport")

    def recover(self, root: str) -> None:
        """AutoSignerRecover: signs the open day's documents again after a CMOS reset."""
        self._check(_c().AutoSignerRecover(0, _folder(root)), "AutoSignerRecover")


def _folder(path: str) -> bytes:
    data = os.fsencode(path)
    return data if data.endswith(b"/") else data + b"/"


def _documents(folder: str, nested: bool = False) -> dict:
    """Size and time of change of the document files ("*_a.txt") in folder (and its folders)."""
    found = {}
    pattern = os.path.join(folder, "*", "*_a.txt") if nested else os.path.join(folder, "*_a.txt")
    for path in glob.glob(pattern):
        try:
            status = os.stat(path)
        except OSError:
            continue
        found[path] = (status.st_size, status.st_mtime_ns)
    return found


def _written(folder: str, before: dict, nested: bool = False) -> str:
    """The document file a signing call wrote: the archive's names are the library's to form,
    so they are learnt from the folder, never formed again here."""
    new = [path for path, state in _documents(folder, nested).items() if before.get(path) != state]
    return new[0] if len(new) == 1 else ""
