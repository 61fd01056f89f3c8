#!/usr/bin/env python3
"""Writes an order file: one 143-byte record per order, texts zero-padded.

usage: make_orders.py FILE COUNT   (orders named Клиент 1 ... Клиент COUNT)
"""
import sys

DISHES = ["Чизкейк", "Сендвич", "Кофе с моло"]


def record(name: bytes, nomer: bytes, zakaz: bytes) -> bytes:
    out = b""
    for text, cap in ((name, 100), (nomer, 20), (zakaz, 20)):
        out += bytes([len(text)]) + text + b"\0" * (cap - len(text))
    return out


def main() -> None:
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, "wb") as f:
        for i in range(1, count + 1):
            f.write(record(f"Клиент {i}".encode(), str(i % 10 + 1).encode(),
                           DISHES[i % len(DISHES)].encode()))


if __name__ == "__main__":
    main()
