"""Finding libkorvane and declaring its exports for ctypes."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from pathlib import Path
from typing import Optional

BSTR = ctypes.c_void_p
"""A counted string: a pointer to the data, with a 32-bit byte length just before it."""

MESSAGE_BOX_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint)
WINDOW_TEXT_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
MESSAGE_PUMP = ctypes.CFUNCTYPE(None)

_i16 = ctypes.c_int16
_u16 = ctypes.c_uint16
_u8 = ctypes.c_uint8
_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_text = ctypes.c_char_p
_out = ctypes.POINTER(BSTR)
_i32p = ctypes.POINTER(ctypes.c_int32)

# (name, result, arguments) of every export of korvane.h.
_PROTOTYPES = [
    ("SysAllocStringByteLen", BSTR, [ctypes.c_char_p, _u32]),
    ("SysFreeString", None, [BSTR]),
    ("SysStringByteLen", _u32, [BSTR]),
    ("KorvaneSetPortPath", None, [_i16, _text]),
    ("KorvaneGetPortPath", _u32, [_i16, ctypes.c_char_p, _u32]),
    ("KorvaneSetMessageBoxHandler", None, [MESSAGE_BOX_HANDLER]),
    ("KorvaneSetWindowTextHandler", None, [WINDOW_TEXT_HANDLER]),
    ("KorvaneSetMessagePump", None, [MESSAGE_PUMP]),
    ("KorvaneVersion", ctypes.c_char_p, []),
    ("KorvaneResultText", _u32, [_u16, _i16, _i16, ctypes.c_char_p, _u32]),
    ("KorvaneResultAction", _u32, [_u16, _i16, _i16, ctypes.c_char_p, _u32]),
    ("ConnType", None, [_u8, _text]),
    ("VOpenSerial", _u8, [_i16]),
    ("OOpenSerial", _u8, [_i16]),
    ("VCloseSerial", None, [_i16]),
    ("CCloseSerial", None, [_i16]),
    ("GetDeviceStatus", _u16, [_i16, ctypes.POINTER(_i16)]),
    ("AutoDisplayStatus", _i32, [_u16, _i16]),
    ("GetDeviceID", _u16, [_i16, _out]),
    ("GetDeviceInfo", _u16, [_i16, _out, _out, _out]),
    ("GetRTC", _u16, [_i16, _out, _out]),
    ("SetRTC", _u16, [_i16, _text, _text]),
    ("LastZ", _u16, [_i16, _i32p, _i32p, _i32p, _i32p]),
    ("LCDMessage", _u16, [_i16, _text, _i16]),
    ("SendSingleTXT", _u16, [_i16, _text]),
    ("KorvaneExchange", _u16, [_i16, _text, ctypes.c_char_p, _u32]),
    ("SetHeader", _u16, [_i16] + [_i16, _text] * 6),
    ("SetHeaderNCR", _u16, [_i16] + [_i16, _text] * 5),
    ("SetHeaderTAXI", _u16, [_i16, _i16] + [_i16, _text] * 6),
    ("OrvoSetVatRates", _u16, [_i16] + [_text] * 5),
    ("OrvoSetRecStd", _u16, [_i16, _i16, _text]),
    ("GetReportXZ", _u16, [_i16, _i16, _i16]),
    ("GetReportDate", _u16, [_i16, _text, _text]),
    ("GetReportZ2Z", _u16, [_i16, _i16, _i16]),
    ("RFM", _u16, [_i16, _out]),
    ("RFMREC", _u16, [_i16, _i16, _i16, _out]),
    ("RFLM", _u16, [_i16, ctypes.c_void_p]),
    ("BeginSignatureBlock", _u16, [_i16, _i16]),
    ("SendBlock", _u16, [_i16, _text]),
    ("EndSignatureBlock", _u16, [_i16] + [_out] * 7),
    ("LastSignature", _u16, [_i16, _i16] + [_out] * 5),
    ("CancelSignatureBlock", _u16, [_i16] + [_out] * 5),
    ("AutoStartSignatureBlock", _u16, [_i16, _text, _i16]),
    ("AutoSendBlock", _u16, [_i16, _text, _i16, _i16]),
    ("AutoEndSignatureBlock", _u16, [_i16, _out, _i16]),
    ("AutoSendSignatureFile", _u16, [_i16, _text, _text, _i16, _out, _i16]),
    ("AutoGetZ", _u16, [_i16, _text]),
    ("AutoCheckZReport", _u16, [_i16, _text, _i16]),
    ("ADHMEZReport", _u16, [_i16, _text]),
    ("OrvoZReportJ", _u16, [_i16, _text]),
    ("AutoSignerRecover", _u16, [_i16, _text]),
]


def _candidates() -> list[str]:
    explicit = os.environ.get("KORVANE_LIBRARY")
    if explicit:
        return [explicit]
    found = []
    # Importable from the source tree: the library the build folder beside it holds.
    here = Path(__file__).resolve().parent.parent.parent
    build = here / "build" / "libkorvane.so"
    if build.exists():
        found.append(str(build))
    found.append("libkorvane.so.0")
    named = ctypes.util.find_library("korvane")
    if named:
        found.append(named)
    return found


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """The library with every export declared; KORVANE_LIBRARY names a file to use."""
    errors = []
    for candidate in [path] if path else _candidates():
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(str(error))
            continue
        for name, result, arguments in _PROTOTYPES:
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        return library
    raise OSError("libkorvane not found: " + "; ".join(errors))
