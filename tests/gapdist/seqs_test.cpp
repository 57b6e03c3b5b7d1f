#include "seqs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every sequence and the array's own block are released, and nothing counts as
// loaded; a second call, or one with nothing loaded, is harmless.
TEST(GapdistSeqs, FreeSeqsReleasesEverything)
{
    SeqStrs.assign({std::string(500, 'A'), "ACGT", std::string(70, 'N')});
    SeqNum = 3;
    ASSERT_GE(SeqStrs.capacity(), 3u);
    FreeSeqs();
    EXPECT_TRUE(SeqStrs.empty());
    EXPECT_EQ(SeqStrs.capacity(), 0u);
    EXPECT_EQ(SeqNum, 0);
    FreeSeqs();
    EXPECT_EQ(SeqStrs.capacity(), 0u);
    EXPECT_EQ(SeqNum, 0);
}

} // namespace
