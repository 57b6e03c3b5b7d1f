/*
 * Tests the FASTA reader on in-memory text. ReadAll opens the text as a stream on a FASTA object
 * and calls GetFastaSeq until the reader's state is no longer Record. After each call it records
 * the returned count, the state, the label and the sequence, and at the end it collects the
 * captured standard error and the dropped-letter counters. The table in Reader compares each
 * case's results with hand-worked expectations. The other tests cover the letter limit, labels of
 * any length and failed opens.
 */
#include "fasta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One GetFastaSeq call: its return value, the state it left, and the label and sequence, which are
// emptied unless the state is Record.
struct Result {
    int m_Count;
    FASTA::ReadState m_State;
    std::string m_Label, m_Seq;
};

// Everything one ReadAll produced. The dropped-letter count and the first record with a dropped
// letter are read once, after the last call.
struct Read {
    std::vector<Result> m_Results;
    std::string m_Stderr;
    size_t m_Dropped;
    int m_FirstDropped;
};

// Reads records until the first result that is not a record.
Read ReadAll(const std::string &text, int emptyIfN = 0, int skipBlanks = 0)
{
    Read read;
    FASTA fasta;
    // fmemopen reads straight from text's buffer, so text must outlive every read. The const_cast
    // only fits the char pointer parameter; the mode is read-only.
    fasta.m_File = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (text.empty())
        fasta.m_File = fopen("/dev/null", "r"); // fmemopen refuses a size of 0
    EXPECT_NE(fasta.m_File, nullptr);
    // Capture starts before the first read, so messages from any record end up in m_Stderr.
    testing::internal::CaptureStderr();
    for (;;) {
        Result r;
        r.m_Count = fasta.GetFastaSeq(&r.m_Label, &r.m_Seq, emptyIfN, skipBlanks);
        // The count alone cannot tell an empty record from the end: "digits only" gives 0 with
        // Record, then 0 with End.
        r.m_State = fasta.m_State;
        if (r.m_State != FASTA::ReadState::Record)
            r.m_Label.clear(), r.m_Seq.clear();
        read.m_Results.push_back(r);
        // Stopping after eleven results keeps a reader that never leaves Record from looping
        // forever.
        if (r.m_State != FASTA::ReadState::Record || read.m_Results.size() > 10)
            break;
    }
    read.m_Stderr = testing::internal::GetCapturedStderr();
    // Read before Close, while the reader still holds them.
    read.m_Dropped = fasta.m_DroppedLetters;
    read.m_FirstDropped = fasta.m_FirstDroppedRecord;
    fasta.Close();
    return read;
}

// Short aliases keep each case row of the table on one line.
const FASTA::ReadState REC = FASTA::ReadState::Record;
const FASTA::ReadState END = FASTA::ReadState::End;
const FASTA::ReadState BAD = FASTA::ReadState::FormatError;

struct Case {
    const char *m_Name;
    std::string m_Text;
    int m_EmptyIfN, m_SkipBlanks;
    std::vector<Result> m_Expected;
    std::string m_Stderr;
    size_t m_Dropped;
    int m_FirstDropped;
};

TEST(GapdistFasta, Reader)
{
    const std::string invalid = "Invalid file format, expected '>' to start FASTA label\n";
    const Case cases[] = {
        {"empty file", "", 0, 0, {{0, END, "", ""}}, "", 0, 0},
        {"no '>' first", "ACGT\n>a\nAC\n", 0, 0, {{0, BAD, "", ""}}, invalid, 0, 0},
        {"U dropped", ">s1\nACGU\nacgt\n", 0, 0, {{7, REC, "s1", "ACGACGT"}, {0, END, "", ""}},
         "", 1, 1},
        {"digits only", ">s2\n1234\n", 0, 0, {{0, REC, "s2", ""}, {0, END, "", ""}}, "", 0, 0},
        {"blank kept", ">a b\nAC\n", 0, 0, {{2, REC, "a b", "AC"}, {0, END, "", ""}}, "", 0, 0},
        {"blank skipped", ">a b\nAC\n", 0, 1, {{2, REC, "ab", "AC"}, {0, END, "", ""}}, "", 0, 0},
        {"'>' ends a record", ">x\nAC>y\nGT", 0, 0,
         {{2, REC, "x", "AC"}, {2, REC, "y", "GT"}, {0, END, "", ""}}, "", 0, 0},
        {"CR LF", ">c\r\nAC\r\ngt\r\n", 0, 0, {{4, REC, "c", "ACGT"}, {0, END, "", ""}}, "", 0, 0},
        {"gaps kept", ">g\nA-C\n--\n", 0, 0, {{5, REC, "g", "A-C--"}, {0, END, "", ""}}, "", 0, 0},
        {"label at end of file", ">z", 0, 0, {{0, REC, "z", ""}, {0, END, "", ""}}, "", 0, 0},
        {"upper N empties", ">n\nACNT\n", 1, 0, {{4, REC, "n", ""}, {0, END, "", ""}}, "", 0, 0},
        {"lower n does not", ">n\nACnT\n", 1, 0, {{4, REC, "n", "ACNT"}, {0, END, "", ""}}, "", 0,
         0},
        {"dropped letters counted", ">1\nAC\n>2\nAUR*\n>3\nxyz 12\n", 0, 0,
         {{2, REC, "1", "AC"}, {1, REC, "2", "A"}, {0, REC, "3", ""}, {0, END, "", ""}}, "", 5,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.m_Name);
        const Read read = ReadAll(c.m_Text, c.m_EmptyIfN, c.m_SkipBlanks);
        // ASSERT returns from the whole test, so a wrong result count skips the later cases and
        // never indexes past the results.
        ASSERT_EQ(read.m_Results.size(), c.m_Expected.size());
        for (size_t k = 0; k < c.m_Expected.size(); ++k) {
            EXPECT_EQ(read.m_Results[k].m_Count, c.m_Expected[k].m_Count) << k;
            EXPECT_EQ(read.m_Results[k].m_State, c.m_Expected[k].m_State) << k;
            EXPECT_EQ(read.m_Results[k].m_Label, c.m_Expected[k].m_Label) << k;
            EXPECT_EQ(read.m_Results[k].m_Seq, c.m_Expected[k].m_Seq) << k;
        }
        EXPECT_EQ(read.m_Stderr, c.m_Stderr);
        EXPECT_EQ(read.m_Dropped, c.m_Dropped);
        EXPECT_EQ(read.m_FirstDropped, c.m_FirstDropped);
    }
}

TEST(GapdistFasta, SequenceLengthLimit)
{
    // Exactly MAX_SEQ_LETTERS letters are accepted whole, with no message.
    const std::string most(MAX_SEQ_LETTERS, 'A');
    Read read = ReadAll(">max\n" + most + "\n");
    ASSERT_EQ(read.m_Results.size(), 2u);
    EXPECT_EQ(read.m_Results[0].m_Count, 65534);
    EXPECT_EQ(read.m_Results[0].m_Seq, most);
    EXPECT_EQ(read.m_Stderr, "");

    // One letter more turns the record into a FormatError. The read stops there, so the record
    // ">next" is never returned.
    read = ReadAll(">over\n" + most + "C\n>next\nAC\n");
    ASSERT_EQ(read.m_Results.size(), 1u);
    EXPECT_EQ(read.m_Results[0].m_Count, 0);
    EXPECT_EQ(read.m_Results[0].m_State, BAD);
    EXPECT_EQ(read.m_Stderr, "Error Seq Length Exceed 65535!\n");
}

// Labels are read whole and have no length limit.
TEST(GapdistFasta, LongLabel)
{
    const std::string label(200000, 'L');
    const Read read = ReadAll(">" + label + "\nACGT\n");
    ASSERT_EQ(read.m_Results.size(), 2u);
    EXPECT_EQ(read.m_Results[0].m_Label, label);
    EXPECT_EQ(read.m_Results[0].m_Seq, "ACGT");
    EXPECT_EQ(read.m_Stderr, "");
}

TEST(GapdistFasta, OpenFailures)
{
    FASTA in, out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(in.OpenRead("/nonexistent/dir/seqs.fa"));
    EXPECT_FALSE(in.OpenRead("/")); // a directory is not a readable file
    EXPECT_FALSE(out.OpenWrite("/nonexistent/dir/rows.fa"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FASTA Open File Failed\nFASTA Open File Failed\nFASTA Create File Failed\n");
    // Each failed open leaves m_File null.
    EXPECT_EQ(in.m_File, nullptr);
    EXPECT_EQ(out.m_File, nullptr);
}

} // namespace
