"""The virtual device (korvane-emu) for the package's tests: a pseudo-terminal and a
127.x address of its own, in a temporary folder."""

from __future__ import annotations

import os
import random
import subprocess
from pathlib import Path
from typing import Iterator

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent
EMULATOR = os.environ.get("KORVANE_EMU", str(ROOT / "build" / "emulator" / "korvane-emu"))


class VirtualDevice:
    def __init__(self, folder: Path, serial_number: str):
        # One address per device, so that parallel runs never share one.
        self.address = f"127.0.{random.randint(40, 59)}.{random.randint(2, 250)}"
        self.line = str(folder / "tty")
        self.process = subprocess.Popen(
            [EMULATOR, "--serial-number", serial_number, "--fixed-clock", "2004-01-05 09:07:03",
             "--link", self.line, "--udp", self.address, "--state", str(folder / "device.state")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        )
        # The first line comes once it serves; the pipe read blocks until then.
        first = self.process.stdout.readline() if self.process.stdout else ""
        if not first:
            raise RuntimeError("korvane-emu did not start: " + (self.process.stderr.read() if self.process.stderr else ""))

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def device(tmp_path: Path) -> Iterator[VirtualDevice]:
    virtual = VirtualDevice(tmp_path, "KRV0005151")
    yield virtual
    virtual.stop()
