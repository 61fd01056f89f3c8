#!/usr/bin/python3

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Reads the running program through the accessibility bus as a screen reader does: the windows on
screen, each a frame or a dialog named by its caption, and in each the controls by role and name.
usage: accessibility.py APP STAGE   (STAGE: menu, about, orders, editor); exits 1 on a mismatch."""
import sys
import time

import pyatspi

# Per stage: the windows on screen, each (role, name) with the (role, name) of controls in it.
EXPECTED = {
    "menu": [("frame", 'АИС "Вентола"', [("push button", "Меню заказов"),
                                          ("push button", "О программе"),
                                          ("push button", "Выход")])],
    "about": [("frame", "О программе", [("push button", "Назад"),
                                        ("label", "Данная программа")])],
    "orders": [("frame", "Меню заказов", [("frame", "Команды"),
                                          ("push button", "Добавить заказ"),
                                          ("push button", "Сортировать заказы"),
                                          ("push button", "Удалить заказ"),
                                          ("push button", "Назад"),
                                          ("table", "Заказы"),
                                          ("table column header", "Имя клиента")])],
    "editor": [("frame", "Меню заказов", []),
               ("dialog", "Редактор Заказа", [("text", "Укажите своё имя"),
                                              ("text", "Укажите номер столика"),
                                              ("push button", "Больше"),
                                              ("push button", "Меньше"),
                                              ("combo box", "Выберите блюдо"),
                                              ("text", "Выберите блюдо"),
                                              ("push button", "Сохранить заказ"),
                                              ("push button", "Не сохранять")])],
}


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def controls(acc, found):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        found.append((child.getRoleName(), child.name))
        controls(child, found)
    return found


def matches(expected, role, name):
    return expected[0] == role and (expected[1] is None or name.strip().startswith(expected[1]))


def check(app_name, stage):
    app = application(app_name)
    if app is None:
        return f"no application {app_name!r} on the accessibility bus"
    windows = []
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.getState().contains(pyatspi.STATE_SHOWING):
            windows.append(w)
    seen = [(w.getRoleName(), w.name) for w in windows]
    want = [(role, name) for role, name, _ in EXPECTED[stage]]
    if sorted(seen) != sorted(want):
        return f"windows on screen: {seen}, expected {want}"
    for role, name, wanted in EXPECTED[stage]:
        window = next(w for w in windows if (w.getRoleName(), w.name) == (role, name))
        found = controls(window, [])
        for control in wanted:
            if not any(matches(control, r, n) for r, n in found):
                return f"{role} {name!r}: no {control[0]} named {control[1]!r} among {found}"
    return None


def main():
    app_name, stage = sys.argv[1], sys.argv[2]
    problem = "not checked"
    for _ in range(50):  # the bus may lag behind the screen a little
        problem = check(app_name, stage)
        if problem is None:
            print(f"{stage}: as expected")
            return 0
        time.sleep(0.1)
    print(f"FAIL: {stage}: {problem}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
