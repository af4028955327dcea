#!/usr/bin/env python3
"""A till's day with the korvane package: open the link, ask the status, sign two
receipts into the archive, close the day.

    sign_day.py serial /dev/ttyUSB0 /var/fiscal
    sign_day.py net 192.168.1.50 /var/fiscal
"""

import sys

import korvane


def main(argv: list) -> int:
    if len(argv) != 4 or argv[1] not in ("serial", "net"):
        print(__doc__, file=sys.stderr)
        return 2
    device = korvane.Device.network(argv[2]) if argv[1] == "net" else korvane.Device.serial(1, path=argv[2])
    print("library", korvane.version())
    try:
        with device as d:
            print("status flag", "raised" if d.status() else "clear")
            for receipt in ("RECEIPT 1\r\nΚΑΦΕΣ 2,00\r\nΣΥΝΟΛΟ 2,00\r\n", "RECEIPT 2\r\nΤΣΑΪ 1,50\r\nΣΥΝΟΛΟ 1,50\r\n"):
                signature = d.sign(receipt, archive=argv[3])
                print("signed:", signature.line, "->", signature.path)
            d.close_day(argv[3])
            print("day closed: Z", d.last_z()[0])
    except korvane.KorvaneError as error:
        print(f"{error.call}: {error.code}: {error.text}", file=sys.stderr)
        if error.line:
            print("signed, not filed (never sign again):", error.line, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
