// Small services all of gapdist relies on: allocation that cannot
// return null, the one way a run ends on failure, and file-name helpers.
#pragma once

#include <cstddef>
#include <string>

// Allocates n bytes (at least one). A failed allocation ends the run with
// "Out of Memory!" and status 1, so callers never check for null.
char *Malloc(size_t n);

// Routes operator new through the same "Out of Memory!" ending, so standard
// containers fail the same way as Malloc instead of throwing.
void InstallOutOfMemoryHandler();

// Prints the formatted line (a newline is added) to standard error and ends
// the run with status 1. Outputs not committed yet are left as they were.
[[noreturn]] void Die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Text from an input file as a message shows it: every byte outside printable ASCII and
// TAB written as \xNN, and the result cut to at most ECHO_MAX_BYTES bytes (then "..."),
// counted as shown, escapes included, an escape whole or not at all; so that a binary
// file or a huge token cannot put raw bytes or a whole megabyte on the terminal, and a
// token of control bytes is no wider than one of letters. The same rule as vexor's
// messages, kept here since gapdist shares no code with it.
constexpr size_t ECHO_MAX_BYTES = 60;
std::string EchoText(const std::string &s);

// Status of a run that ends because the command line itself is wrong.
constexpr int EXIT_USAGE = 2;

// Replaces the extension of the file's base name by ext, or appends "." ext
// when the base name has none. Directories and leading dots of the base name
// (hidden files, "..") are never taken for an extension.
std::string RepExt(const std::string &path, const std::string &ext);

// Inserts suffix before the extension of the file's base name, or appends it
// when the base name has none: "dir/name.fa" + "_x" gives "dir/name_x.fa".
std::string AddSuff(const std::string &path, const std::string &suffix);
