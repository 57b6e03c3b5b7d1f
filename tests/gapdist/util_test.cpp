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

} // namespace
