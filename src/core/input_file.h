#pragma once

// Opening a caller's file for reading.
//
// Every reader takes a path from its caller and reads until the end of the file. A path may name
// what has no end (a character device such as /dev/zero, a FIFO) or what is no file at all (a
// directory), and opening a FIFO for reading waits until some process opens it for writing. Readers
// therefore open through QUV_openInputFile, which takes regular files only (a symbolic link counts as
// what it points to) and decides that without blocking and without reading.

#include <cstdio>
#include <string>

// What follows a reader's own "cannot open" text and the path when the path names something other
// than a regular file.
inline constexpr const char* QUV_NOT_REGULAR_FILE = ": not a regular file";

// What follows a reader's or writer's own "cannot open" text and the path: QUV_NOT_REGULAR_FILE for a
// path that names something other than a regular file, else ": " and the system's reason for the
// error an open left in errno ("No such file or directory"), or "" when it left none.
std::string QUV_openFailureReason(int error, bool notRegular = false);

// The stream of the regular file at path, opened with the fopen mode (a reading mode); null when the
// path is null, cannot be opened, or names anything but a regular file. In the last case *notRegular
// (when given) becomes true, otherwise false; errno then holds the reason of the failure. Nothing is
// read.
std::FILE* QUV_openInputFile(const char* path, const char* mode, bool* notRegular = nullptr);
