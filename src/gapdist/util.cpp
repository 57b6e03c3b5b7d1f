#include "util.h"

#include "outfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

static void OutOfMemory()
{
    // No allocation and no stdio buffering here: memory is what ran out.
    static const char msg[] = "Out of Memory!\n";
    RemoveTemporaryOutputs();
    fwrite(msg, 1, sizeof(msg) - 1, stderr);
    fflush(stdout);
    _Exit(1);
}

char *Malloc(size_t n)
{
    void *p = malloc(n == 0 ? 1 : n);
    if (p == nullptr)
        OutOfMemory();
    return static_cast<char *>(p);
}

void InstallOutOfMemoryHandler()
{
    std::set_new_handler(OutOfMemory);
}

void Die(const char *fmt, ...)
{
    RemoveTemporaryOutputs();
    fflush(stdout);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    exit(1);
}

std::string EchoText(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(ECHO_MAX_BYTES + 3);
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool plain = (c >= 0x20 && c < 0x7f) || c == '\t';
        // A byte is shown whole or not at all: an escape is never split by the cut.
        if (out.size() + (plain ? 1 : 4) > ECHO_MAX_BYTES)
            break;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (i < s.size())
        out += "...";
    return out;
}

// Start of the base name's own text: after the last directory separator and
// after any dots it begins with, so "../x", ".hidden" and "dir.v2/file" do not
// lend their dots to an extension.
static size_t BaseStem(const std::string &path)
{
    size_t pos = path.find_last_of("/\\");
    pos = (pos == std::string::npos) ? 0 : pos + 1;
    while (pos < path.size() && path[pos] == '.')
        ++pos;
    return pos;
}

static size_t ExtensionDot(const std::string &path)
{
    size_t stem = BaseStem(path);
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < stem)
        return std::string::npos;
    return dot;
}

std::string RepExt(const std::string &path, const std::string &ext)
{
    size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return path + "." + ext;
    return path.substr(0, dot + 1) + ext;
}

std::string AddSuff(const std::string &path, const std::string &suffix)
{
    size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}
