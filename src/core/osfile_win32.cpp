// The file layer for Windows.
