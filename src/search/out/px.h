#pragma once

// The cluster-record file (.px): one line of ten TAB-separated fields per event of a
// clustering or search run (a new seed, a library seed that gains members, a hit, a
// reject, a query without hits, a cluster summary), after eight "#" comment lines.
//
// A PXFile is a writer or a reader. As a writer it formats each record straight into
// its open file and keeps nothing; every record call does nothing while no file is
// open. As a reader it takes a whole file into one buffer, cuts the fields in place
// and keeps one entry per record in parallel arrays whose text fields point into that
// buffer, so the buffer lives as long as the records.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seq/alpha.h"

struct AlnData;
struct SeqData;
class SeqDB;

class PXFile
{
public:
	FILE *m_File = nullptr;
	// The whole text of a read file, a zero byte after it; fields are cut in place.
	char *m_Data = nullptr;
	// Text of records added one by one (AppendRecord), in blocks freed by Clear;
	// short texts fill the current block m_TextCur.
	std::vector<char *> m_TextBlocks;
	char *m_TextCur = nullptr;
	size_t m_TextUsed = 0;

	// One entry per record, all in step; the record index is the position in the
	// file or the order of adding.
	std::vector<char> m_Types;
	std::vector<float> m_PctIds;
	std::vector<char *> m_QueryLabels;
	std::vector<char *> m_TargetLabels;
	std::vector<unsigned> m_ClusterNrs;
	std::vector<char *> m_Paths;
	std::vector<unsigned> m_Sizes;
	std::vector<char> m_Strands;
	std::vector<int> m_QueryStarts;
	std::vector<int> m_SeedStarts;

	// Record indexes in sorted order; empty until Sort.
	std::vector<unsigned> m_Order;

public:
	PXFile() = default;
	// Frees the records and the buffers; an open file is left to its owner.
	~PXFile();
	PXFile(const PXFile &) = delete;
	PXFile &operator=(const PXFile &) = delete;

	// Writers.
	void Open(const std::string &FileName);
	void WriteL(unsigned ClusterNr, unsigned SeqLength, const char *Label);
	void WriteS(unsigned ClusterNr, unsigned SeqLength, const char *Label);
	void WriteN(unsigned SeqLength, const char *Label);
	// FractId is a fraction 0 to 1; a C record of size 0 or 1 has no identity, a D
	// record of size 0 or 1 is not written.
	void WriteC(unsigned ClusterNr, uint64_t Size, double FractId, const char *SeedLabel);
	void WriteD(unsigned ClusterNr, uint64_t Size, double FractId, const char *SeedLabel);
	// PctId is already a percentage; a start of -1 is written "?".
	void WriteH(unsigned ClusterNr, unsigned SeqLength, double PctId, const char *Path,
	  char Strand, int QueryStart, int SeedStart, const char *QueryLabel,
	  const char *TargetLabel);
	void WriteHit(const AlnData &AD);
	// FractId below 0 means unknown and is written "*"; a null path is written "*".
	void WriteReject(const SeqData &SA, const SeqData &SB, double FractId, const char *Path);
	void WriteHitRec(const SeqData &SA, const SeqData &SB, double FractId, const char *Path);
	void Flush();
	// Closes the file. Unless KeepRecords, the records and their text go too.
	void Close(bool KeepRecords = false);

	// Reader, order and bulk output.
	void FromFile(const std::string &FileName);
	unsigned GetRecordCount() const { return unsigned(m_QueryLabels.size()); }
	void Sort();
	void ToFile(const std::string &FileName);
	// Unless KeepFile, closes the open file; frees the text and empties the records.
	void Clear(bool KeepFile = false);
	// The records as a .clstr file (clstr.cpp): each S or L record opens a cluster and
	// each H record is one more member of it; other types write nothing. A hit whose
	// cluster has no S or L record is refused before the file is created.
	void ToClstrFile(const std::string &FileName);

	// Adds one record with private copies of its texts, as a reader of another
	// format fills the object.
	void AppendRecord(char Type, unsigned ClusterNr, unsigned Size, float PctId,
	  char Strand, int QueryStart, int SeedStart, const char *Path,
	  const char *QueryLabel, const char *TargetLabel);

private:
	void Printf(const char *Format, ...) __attribute__((format(printf, 2, 3)));
	void WriteSummary(char Type, unsigned ClusterNr, uint64_t Size, double PctId,
	  const char *SeedLabel);
	void WriteR(char Type, unsigned ClusterNr, unsigned SeqLength, double PctId,
	  char Strand, int QueryStart, int SeedStart, const char *Path,
	  const char *QueryLabel, const char *TargetLabel);
	void WriteRecord(unsigned RecordIndex);
	char *SaveText(const char *s);
	[[noreturn]] void LineError(const std::string &FileName, unsigned LineNr,
	  const char *Line, const char *LineEnd, const std::vector<char *> &Fields,
	  const char *What, const char *Text);
};

// The hit-output writer of the search and clustering road.
extern PXFile g_PXOut;

// Writes one sequence laid out along a record's alignment, then a line feed: M the
// next letter upper-cased, D the next letter lower-cased, I a '-'. A path that is
// null or begins with '?', '*' or '(' writes the letters upper-cased. Nothing when f
// is null. The path must use exactly the L letters. With RevComp the row is written
// reverse-complemented (the case of each column and the dashes kept): a minus-strand
// hit is aligned to the reverse-complemented seed, and so comes out along the seed as
// stored.
void PathToSeqStr(FILE *f, const byte *Seq, unsigned L, const char *CompressedPath,
  bool RevComp = false);

// The FASTA form of the records of PF, in sorted order, each with its letters from DB
// (looked up by query label). Plain: every record, its letters on one line.
// Extended: S, L and H records only, labelled "cluster|*|label" (S, L) or
// "cluster|pct%|label" (H), each row laid out along its record's path.
void PX2FastaFile(PXFile &PF, const std::string &OutputFileName, const SeqDB &DB,
  bool Extended);
