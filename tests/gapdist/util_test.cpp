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

// Pair-file text in a message, by vexor's rule: printable ASCII and TAB as they are,
// every other byte as \xNN, at most 60 bytes of the text and then "...".
TEST(GapdistUtil, EchoText)
{
    EXPECT_EQ(EchoText(""), "");
    EXPECT_EQ(EchoText("a b\tc~"), "a b\tc~");
    EXPECT_EQ(EchoText(std::string("\x00\x01\x1f\x7f\x80\xff\\", 7)),
              "\\x00\\x01\\x1f\\x7f\\x80\\xff\\");
    EXPECT_EQ(EchoText("\r\n"), "\\x0d\\x0a");
    const std::string sixty(60, 'x');
    EXPECT_EQ(EchoText(sixty), sixty);
    EXPECT_EQ(EchoText(sixty + "y"), sixty + "...");
    // The limit counts input bytes, so escapes do not shorten what is shown.
    EXPECT_EQ(EchoText(std::string(61, '\x01')).size(), 60u * 4 + 3);
}

} // namespace
