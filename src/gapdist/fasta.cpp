/*
 * Reads FASTA records from a stdio stream and writes records out. OpenRead opens the file, refuses
 * directories and resets the counters. Each GetFastaSeq call reads one record, keeps only the
 * bytes marked in a 256-entry table, and sets m_State to tell its zero results apart. For writing,
 * m_File borrows the stream of m_Output, and the destructor and Close tell the two cases apart by
 * comparing pointers.
 */
#include "fasta.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace {

struct KeptBytes {
    bool m_Keep[256] = {};
    KeptBytes()
    {
        // The table is filled once, during static initialisation. getc_unlocked returns each byte
        // as 0 to 255, so any byte read can index it.
        for (const char *p = "ATCGNatcgn-"; *p != 0; ++p)
            m_Keep[static_cast<unsigned char>(*p)] = true;
    }
};

const KeptBytes g_Kept;

// A directory opens fine for reading on Linux and only fails at the first
// read; treat it as unopenable so the run stops before it writes anything.
bool IsDirectory(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

FASTA::~FASTA()
{
    // A written stream is left to m_Output.
    if (m_File != nullptr && m_File != m_Output.m_File)
        fclose(m_File);
}

bool FASTA::OpenRead(const char *path)
{
    m_File = fopen(path, "r");
    if (m_File != nullptr && IsDirectory(m_File)) {
        fclose(m_File);
        m_File = nullptr;
        errno = EISDIR;
    }
    if (m_File == nullptr) {
        m_Errno = errno;
        fputs("FASTA Open File Failed\n", stderr);
        return false;
    }
    m_State = ReadState::End;
    m_RecordCount = 0;
    m_DroppedLetters = 0;
    m_FirstDroppedRecord = 0;
    return true;
}

bool FASTA::OpenWrite(const char *path)
{
    if (!m_Output.Open(path)) {
        m_Errno = m_Output.m_Errno;
        fputs("FASTA Create File Failed\n", stderr);
        return false;
    }
    m_File = m_Output.m_File;
    return true;
}

bool FASTA::Close()
{
    if (m_File == nullptr)
        return true;
    if (m_File == m_Output.m_File) {
        m_File = nullptr;
        if (m_Output.Close())
            return true;
        m_Errno = m_Output.m_Errno;
        return false;
    }
    // The error flag is read before fclose releases the stream, and the errno of the first failure
    // is the one kept.
    bool ok = ferror(m_File) == 0;
    if (!ok)
        m_Errno = errno;
    if (fclose(m_File) != 0 && ok) {
        ok = false;
        m_Errno = errno;
    }
    m_File = nullptr;
    return ok;
}

int FASTA::GetFastaSeq(std::string *label, std::string *seq, int emptyIfN, int skipBlanks)
{
    FILE *f = m_File;
    int c = getc_unlocked(f);
    if (c == EOF) {
        if (ferror(f)) {
            m_Errno = errno;
            m_State = ReadState::ReadError;
        } else {
            m_State = ReadState::End;
        }
        return 0;
    }
    // A record must start at the first byte read, so a blank line or any text before '>' is a
    // format error.
    if (c != '>') {
        fputs("Invalid file format, expected '>' to start FASTA label\n", stderr);
        m_State = ReadState::FormatError;
        return 0;
    }
    ++m_RecordCount;

    label->clear();
    // The label runs to the end of its line, and a '\r' ends it too. The '\n' of a CRLF pair is
    // then dropped as a non-letter by the sequence loop.
    while ((c = getc_unlocked(f)) != EOF && c != '\r' && c != '\n') {
        if (skipBlanks && c == ' ')
            continue;
        label->push_back(static_cast<char>(c));
    }

    seq->clear();
    bool sawUpperN = false;
    if (c != EOF) {
        while ((c = getc_unlocked(f)) != EOF) {
            // The next record's '>' is pushed back for the next call to read.
            if (c == '>') {
                ungetc(c, f);
                break;
            }
            if (g_Kept.m_Keep[c]) {
                // The check comes before the push, so a record holds at most MAX_SEQ_LETTERS
                // letters and the next kept one is an error.
                if (seq->size() == MAX_SEQ_LETTERS) {
                    fputs("Error Seq Length Exceed 65535!\n", stderr);
                    m_State = ReadState::FormatError;
                    return 0;
                }
                // Only an upper-case 'N' counts for emptyIfN; a lower-case 'n' is kept and
                // upper-cased without setting it.
                if (c == 'N')
                    sawUpperN = true;
                seq->push_back(static_cast<char>(toupper(c)));
            } else if (isalpha(c)) {
                if (m_DroppedLetters++ == 0)
                    m_FirstDroppedRecord = m_RecordCount;
            }
        }
    }
    if (ferror(f)) {
        m_Errno = errno;
        m_State = ReadState::ReadError;
        return 0;
    }

    // The count is taken before emptyIfN clears the letters, so the caller still learns how many
    // were read.
    int count = static_cast<int>(seq->size());
    if (emptyIfN && sawUpperN)
        seq->clear();
    m_State = ReadState::Record;
    return count;
}

void FASTA::WriteFastaSeq(const char *label, const char *seq)
{
    FILE *f = m_File;
    // These writes are unchecked; the caller tests ferror on m_File afterwards.
    putc_unlocked('>', f);
    fputs(label, f);
    putc_unlocked('\n', f);
    fputs(seq, f);
    putc_unlocked('\n', f);
}
