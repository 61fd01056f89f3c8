// The file layer for POSIX systems.
