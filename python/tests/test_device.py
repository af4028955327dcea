"""The package end to end against the virtual device, on the serial line and the network."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

import korvane

SERIAL = "KRV0005151"
STEM = "KRV00051510401050001"  # serial, YYMMDD, Z of the open day


@pytest.fixture(params=["serial", "network"])
def link(request, device):
    if request.param == "serial":
        return korvane.Device.serial(7, path=device.line)
    return korvane.Device.network(device.address)


def test_identity_clock_and_status_on_both_links(link):
    with link as d:
        assert d.device_id() == SERIAL
        assert d.clock() == ("050104", "090703")
        assert d.status() in (True, False)
        assert d.last_z()[0] == 0
        assert len(d.info()) == 3
        assert d.exchange("a/") == SERIAL


def test_signing_flow_files_what_was_signed_on_both_links(link, tmp_path):
    archive = str(tmp_path / "archive")
    os.makedirs(archive)
    with link as d:
        first = d.sign("ΑΠΟΔΕΙΞΗ 1\r\n" + "X" * 900 + "\r\nΣΥΝΟΛΟ 7,00\r\n", archive)
        assert first.path == os.path.join(archive, "Z0001", STEM + "0001_a.txt")
        assert Path(first.path).read_bytes() == ("ΑΠΟΔΕΙΞΗ 1\r\n" + "X" * 900 + "\r\nΣΥΝΟΛΟ 7,00\r\n").encode("cp1253")
        assert Path(first.path[: -len("_a.txt")] + "_b.txt").read_text() == first.line
        assert first.line.split()[1:4] == ["0001", "00000001", "0401050907"]

        # The same flow step by step.
        d.start(archive)
        d.send("RECEIPT 2\r\n")
        line = d.end()
        assert line.split()[1] == "0002"
        assert d.last_signature()[4] == line.split()[0]

        d.close_day(archive)
        assert d.last_z()[0] == 1
        assert any(name.endswith("0001_c.txt") for name in os.listdir(archive))


def test_failures_raise_with_the_code_and_its_text(link, tmp_path):
    with link as d:
        with pytest.raises(korvane.KorvaneError) as refused:
            d.send("NO DOCUMENT IS OPEN")
        assert refused.value.code == 1009
        assert refused.value.text.startswith("nothing was sent")
        with pytest.raises(korvane.KorvaneError) as no_block:
            d.cancel_signature_block()
        assert no_block.value.code == 17
        assert no_block.value.text == "Block not open"


def test_a_port_that_does_not_open_is_an_error(tmp_path):
    with pytest.raises(korvane.KorvaneError) as error:
        korvane.Device.serial(9, path=str(tmp_path / "missing")).open()
    assert error.value.code == 999
    assert error.value.text == "the serial port could not be opened"


def test_network_link_silent_device_says_so_in_its_own_words_while_the_pump_turns():
    pumped = []
    korvane.set_message_pump(lambda: pumped.append(1))
    try:
        # Nobody serves SDNP here: the network link's own code 2, not the device's "Field too long".
        with korvane.Device.network("127.0.66.66") as d:
            with pytest.raises(korvane.KorvaneError) as error:
                d.device_id()
    finally:
        korvane.set_message_pump(None)
    assert error.value.code == 2
    assert error.value.text == "network link: the device did not answer"
    assert len(pumped) > 10


def test_message_boxes_reach_a_python_callable_in_unicode():
    boxes = []
    korvane.set_message_box_handler(lambda text, caption, flags: boxes.append((text, caption)) or 1)
    try:
        assert korvane.Device.serial(1).display_status(25, greek=True) == 1
    finally:
        korvane.set_message_box_handler(None)
    assert boxes == [("Τέλος χαρτιού\r\n\r\nΛύση:\r\nΑντικαταστήστε το χαρτί και ξαναπροπαθήστε", "Λάθος")]


def test_result_texts_and_version():
    assert korvane.result_text(1, korvane.LINK_SERIAL) == "Wrong number of fields"
    assert korvane.result_text(1, korvane.LINK_NETWORK) == "network link: socket failure"
    assert korvane.result_text(25, greek=True) == "Τέλος χαρτιού"
    assert korvane.result_action(1010) == "Open the link first, or pass a port"
    assert korvane.version().count(".") == 2


def test_whole_file_signing_names_the_filed_copy(link, tmp_path):
    document = tmp_path / "invoice.txt"
    document.write_bytes("ΤΙΜΟΛΟΓΙΟ 9\r\n".encode("cp1253"))
    with link as d:
        signature = d.sign_file(str(document), str(tmp_path / "files"))
    assert signature.path.startswith(str(tmp_path / "files") + os.sep)
    assert Path(signature.path).read_bytes() == document.read_bytes()
    assert len(signature.line.split()) == 5
