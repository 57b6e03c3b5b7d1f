#include "util.h"

#include <gtest/gtest.h>

namespace {

// Only the base name may supply an extension: dots in directories, leading
// dots of hidden files and ".." never do.
TEST(GapdistUtil, RepExt)
{
    const char *rows[][3] = {
        {"seqs.fa", "dist", "seqs.dist"},
        {"dir/seqs.fa", "dist", "dir/seqs.dist"},
        {"seqs", "dist", "seqs.dist"},
        {"dir.v2/seqs", "dist", "dir.v2/seqs.dist"},
        {"../seqs", "dist", "../seqs.dist"},
        {"./a.b.c", "d", "./a.b.d"},
        {".hidden", "fa", ".hidden.fa"},
        {"dir\\name.txt", "fa", "dir\\name.fa"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(RepExt(r[0], r[1]), r[2]) << r[0];
}

TEST(GapdistUtil, AddSuff)
{
    const char *rows[][3] = {
        {"dir/name.fa", "_x", "dir/name_x.fa"},
        {"name", "_x", "name_x"},
        {"dir.v2/name", "_x", "dir.v2/name_x"},
        {"a.b.fa", "_1", "a.b_1.fa"},
        {".hidden", "_x", ".hidden_x"},
        {"../name", "_x", "../name_x"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(AddSuff(r[0], r[1]), r[2]) << r[0];
}

std::string Rep(size_t n, const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Pair-file text in a message, by vexor's rule: printable ASCII and TAB as they are,
// every other byte as \xNN, at most 60 bytes shown, escapes counted at their width and
// never split, then "...". Text that needs no escaping is shown as it always was.
TEST(GapdistUtil, EchoText)
{
    const std::string a56(56, 'a');
    const struct {
        const char *what;
        std::string text;
        std::string shown;
    } rows[] = {
        {"empty", "", ""},
        {"plain short", "a b\tc~", "a b\tc~"},
        {"plain at the limit", std::string(60, 'x'), std::string(60, 'x')},
        {"plain one past", std::string(61, 'x'), std::string(60, 'x') + "..."},
        {"plain megabyte", std::string(1 << 20, 'y'), std::string(60, 'y') + "..."},
        {"mixed short", std::string("\x00\x01\x1f\x7f\x80\xff\\", 7),
         "\\x00\\x01\\x1f\\x7f\\x80\\xff\\"},
        {"line ends", "\r\n", "\\x0d\\x0a"},
        {"all control at the limit", std::string(15, '\x01'), Rep(15, "\\x01")},
        {"all control one past", std::string(16, '\x01'), Rep(15, "\\x01") + "..."},
        {"seventy zero bytes", std::string(70, '\0'), Rep(15, "\\x00") + "..."},
        {"index then control bytes", "12" + std::string(70, '\x02'), "12" + Rep(14, "\\x02") + "..."},
        {"mixed long", "\x1b[2J" + std::string(60, 'A'), "\\x1b[2J" + std::string(53, 'A') + "..."},
        {"escape ends at the limit", a56 + "\x1b", a56 + "\\x1b"},
        {"escape at the limit, more after", a56 + "\x1b" + "b", a56 + "\\x1b..."},
        {"escape would cross the limit", std::string(57, 'a') + "\x1b", std::string(57, 'a') + "..."},
        {"escape one byte in", std::string(59, 'a') + "\x07", std::string(59, 'a') + "..."},
        {"utf-8 letter fits", std::string(52, 'a') + "\xc3\xa9", std::string(52, 'a') + "\\xc3\\xa9"},
        {"utf-8 letter cut", std::string(53, 'a') + "\xc3\xa9", std::string(53, 'a') + "\\xc3..."},
    };
    for (const auto &r : rows)
        EXPECT_EQ(EchoText(r.text), r.shown) << r.what;
}

} // namespace
