#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Writes an order file: one 143-byte record per order, texts zero-padded.

usage: make_orders.py FILE COUNT   (orders named Клиент 1 ... Клиент COUNT)
"""
import sys

from orderrecords import record

DISHES = ["Чизкейк", "Сендвич", "Кофе с моло"]


def main() -> None:
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, "wb") as f:
        for i in range(1, count + 1):
            f.write(record(f"Клиент {i}", str(i % 10 + 1), DISHES[i % len(DISHES)]))


if __name__ == "__main__":
    main()
