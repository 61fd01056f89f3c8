#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The order file's records as the tests and benchmarks build and read them: 143 bytes each, the
client's name, the table number and the dish, each a length byte, the text and padding to the
field's capacity (100, 20 and 20 bytes).

usage: orderrecords.py record NAME NOMER ZAKAZ   one record on standard output
       orderrecords.py names FILE                the clients' names of a file, space-separated
"""
import sys

CAPACITIES = (100, 20, 20)
RECORD_SIZE = sum(1 + c for c in CAPACITIES)  # 143


def field(text, capacity: int, padding: bytes = b"\0") -> bytes:
    """One field: `text` (str, or bytes as they are) and `padding` repeated up to `capacity`."""
    data = text.encode() if isinstance(text, str) else text
    if len(data) > capacity:
        raise ValueError(f"a field of {capacity} bytes cannot hold the {len(data)} bytes of "
                         f"'{data.decode(errors='replace')}'")
    return bytes([len(data)]) + data + (padding * capacity)[: capacity - len(data)]


def record(name, nomer, zakaz) -> bytes:
    return b"".join(field(t, c) for t, c in zip((name, nomer, zakaz), CAPACITIES))


def names(data: bytes) -> list:
    """The clients' names of the whole records in `data`."""
    return [data[i + 1 : i + 1 + data[i]].decode()
            for i in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE)]


def main() -> None:
    if len(sys.argv) == 5 and sys.argv[1] == "record":
        try:
            sys.stdout.buffer.write(record(*sys.argv[2:5]))
        except ValueError as e:
            sys.exit(f"FAIL: {e}")
    elif len(sys.argv) == 3 and sys.argv[1] == "names":
        with open(sys.argv[2], "rb") as f:
            print(" ".join(names(f.read())))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
