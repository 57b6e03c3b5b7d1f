// FASTA reading for gapdist's sequence file and writing for its aligned rows.
#pragma once

#include "outfile.h"

#include <cstddef>
#include <cstdio>
#include <string>

// Longest sequence a record may hold; one more letter is a reading error.
constexpr size_t MAX_SEQ_LETTERS = 65534;

class FASTA {
public:
    enum class ReadState {
        Record,     // a record was read (its letters may be empty)
        End,        // clean end of file
        FormatError,// message already printed
        ReadError,  // the stream failed; m_Errno tells why
    };

    FILE *m_File = nullptr;
    ReadState m_State = ReadState::End;
    int m_Errno = 0;
    int m_RecordCount = 0;          // records started so far, 1-based number of the last
    size_t m_DroppedLetters = 0;    // alphabetic bytes outside the kept set
    int m_FirstDroppedRecord = 0;   // record holding the first of them, 0 if none
    OutFile m_Output;               // behind m_File when writing

    FASTA() = default;
    ~FASTA();
    FASTA(const FASTA &) = delete;
    FASTA &operator=(const FASTA &) = delete;

    // Both print the fixed message on failure and leave m_File null; m_Errno
    // keeps the reason so the caller can name the file and the cause.
    bool OpenRead(const char *path);
    bool OpenWrite(const char *path);

    // False when the stream saw an error at any time or the close failed, so
    // a lost write is never reported as success. A written file still waits
    // for CommitOutputs.
    bool Close();

    // Reads the next record. Keeps only "ATCGNatcgn-", upper-cased; returns
    // the number of kept letters, 0 at end of file and after an error. With
    // emptyIfN an upper-case 'N' in the record empties the returned letters
    // (the count stays). m_State tells the three zero results apart.
    int GetFastaSeq(std::string *label, std::string *seq, int emptyIfN, int skipBlanks);

    // The label line, then the whole sequence on one line.
    void WriteFastaSeq(const char *label, const char *seq);
};
