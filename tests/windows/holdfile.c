// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

/* Holds a file open as another program would until its input ends: for reading and writing,
 * sharing it with no one; or, with SHARING (letters of "rwd": read, write, delete), for reading
 * only, sharing it so.
 * usage: holdfile.exe FILE [SHARING]   (prints "held" once the file is open) */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD sharing = 0;
    if (argc == 3) {
        access = GENERIC_READ;
        if (wcschr(argv[2], L'r'))
            sharing |= FILE_SHARE_READ;
        if (wcschr(argv[2], L'w'))
            sharing |= FILE_SHARE_WRITE;
        if (wcschr(argv[2], L'd'))
            sharing |= FILE_SHARE_DELETE;
    }
    HANDLE file =
        CreateFileW(argv[1], access, sharing, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    puts("held");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
