// File, text and display-mode utilities shared by several subsystems. Text functions work
// on CP932 strings and step over double-byte characters whole. Every output buffer is
// given with its capacity; nothing is written past it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace quox {

// A file time in the classic form: 100-ns intervals since 1601-01-01, here in local time.
using LocalFileTime = uint64_t;

// Creation, last-access and last-write times of a file as local file times. The outputs
// (each optional) are zeroed first. True when the times were read.
bool GetLocalFileTimes(const char* name, LocalFileTime* creation, LocalFileTime* lastAccess,
                       LocalFileTime* lastWrite);

// True when the name or pattern ('*', '?' in the last component) finds an entry that is
// not a directory.
bool FileExists(const char* nameOrPattern);
// Drops one trailing '\', then true when the path finds a directory.
bool DirectoryExists(const char* path);
// Whether the path's last character is a single-byte '\' (a trail byte 0x5C is not one).
bool EndsWithBackslash(std::string_view path);

// The first occurrence of a single-byte character outside double-byte characters, or
// null when the text ends first.
const char* FindCharDBCS(const char* text, char c);

// True when the directory exists or is created at once; otherwise creates every prefix of
// the path that ends with '\' (or '/') and does not exist yet, and is true when the whole
// path then is a directory. A final component without a trailing '\' is tried only
// before its parents are made, so callers pass paths that end with '\'. A leading '\' or
// '/' is the root.
bool CreateDirectoryRecursive(const char* path);

// The local time: year (4 digits), month 1-12, day, hour, minute, second, millisecond,
// weekday (0 = Sunday). Each output is optional. False when the local time cannot be
// formed.
bool GetLocalTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second,
                       int* millisecond, int* weekday);

// Field n (from 0) of a text split at the separator. Returns the field's length + 1, or 0
// when the text ends among the fields before it (so an empty text has one empty field,
// and a trailing separator starts one more). With a buffer, copies the field (cut at a
// character boundary to fit capacity - 1 bytes) and a terminating zero.
int GetSeparatedField(const char* text, char* buffer, size_t capacity, char separator, int n);

// Word n (from 1) of a command line: words are separated by spaces outside double quotes;
// quotes are never copied. Copies the word (cut at a character boundary to fit
// capacity - 1 bytes) and a zero into the buffer and returns the bytes copied + 1 (0
// without a buffer). The count (optional) receives the number of words of the line.
int GetCommandLineWord(const char* line, int n, char* buffer, size_t capacity, int* count);

// A uniform integer in [low, high] from the process generator; high when high <= low.
int RandomRange(int low, int high);

// Copies one line (up to CR or LF, the end of the text, or limit characters, a
// double-byte character counting as one and copied whole, and never more than
// capacity - 1 bytes) and a terminating zero into the buffer. Returns the position after
// the line end (CR LF and LF CR count as one line end), or the stop position when the
// line was cut. Nothing is written when capacity is 0.
const char* ReadTextLine(const char* text, char* buffer, size_t capacity, int limit);

// The display mode (16, 24 or 32 bits per pixel) of at least width x height with the
// least width + height (the first found among equals). False when none qualifies.
bool FindDisplayMode(int* outWidth, int* outHeight, int width, int height);

}  // namespace quox
