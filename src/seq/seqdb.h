#pragma once

// The in-memory indexed set of sequences (label, letters, length per index), filled
// from FASTA one sequence at a time, or read whole from the sequence block of an index
// file. Letters are stored as read (no terminating zero); labels are zero-terminated.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "seq/alpha.h"
#include "seq/seqdata.h"

class SeqInfo;
enum MaskType : unsigned;

class SeqDB
{
public:
	std::string m_Name;
	char **m_Labels = nullptr;
	byte **m_Seqs = nullptr;
	unsigned *m_SeqLengths = nullptr;
	unsigned m_SeqCount = 0;
	unsigned m_MaxSeqCount = 0;
	byte *m_LabelBuffer = nullptr;
	byte *m_SeqBuffer = nullptr;
	// Letters and labels added one sequence at a time are carved, in order, from
	// blocks that never move, so the pointers in m_Seqs and m_Labels stay valid as the
	// set grows; a set read whole from a file uses the two buffers above instead.
	std::vector<byte *> m_Blocks;
	byte *m_BlockPos = nullptr;
	size_t m_BlockLeft = 0;
	bool m_Aligned = false;
	bool m_IsNucleo = false;
	bool m_IsNucleoSet = false;
	// Reverse complements added by AddRevCompOf: m_RevCompOf[i] is the sequence that
	// sequence i complements (UINT_MAX for any other; shorter than the set when the
	// last ones are not such). Their letters are made when first read, under
	// m_MakeLock; until then m_Seqs[i] is null.
	std::vector<unsigned> m_RevCompOf;
	mutable std::mutex m_MakeLock;

public:
	SeqDB() { Free(true); }
	~SeqDB() { Free(false); }
	SeqDB(const SeqDB &) = delete;
	SeqDB &operator=(const SeqDB &) = delete;

	void Free(bool CtorOnly);
	void Clear() { Free(false); }
	void Init(bool IsNucleo);
	void Alloc(unsigned N);
	// Room for about Bytes of labels and letters about to be added (the size of the
	// file they come from), as one block from the next addition on, in huge pages
	// from 2 MiB, rather than blocks that double in size as the set grows.
	void Reserve(uint64_t Bytes);
	unsigned AddSeq(const char *Label, const byte *Seq, unsigned L);
	// Adds the reverse complement of Seq, written straight into the set's own copy.
	unsigned AddRevCompSeq(const char *Label, const byte *Seq, unsigned L);
	// Adds the reverse complement of the set's sequence FwdIndex, under its label: the
	// same sequence as AddRevCompSeq gives, with its letters made when first read
	// (from any thread). The forward letters must not change in between.
	unsigned AddRevCompOf(unsigned FwdIndex);

	void FromFasta(const std::string &FileName, bool AllowGaps = false);
	// FileName names the file in the messages about a damaged block, and becomes m_Name.
	void FromFile(FILE *f, const std::string &FileName = std::string());
	void ToFile(FILE *f) const;

	unsigned GetSeqCount() const { return m_SeqCount; }
	unsigned GetSeqLength(unsigned SeqIndex) const;
	const byte *GetSeq(unsigned SeqIndex) const;
	// Asks the processor to bring the first letters of a sequence into cache ahead of
	// their use; a reverse complement not made yet is left alone.
	void PrefetchSeq(unsigned SeqIndex) const;
	const char *GetLabel(unsigned SeqIndex) const;
	unsigned GetColCount() const;
	unsigned GetMaxSeqLength() const;
	unsigned GetMaxLabelLength() const;
	unsigned GetTotalLength() const;
	uint64_t GetSeqBytes() const;
	uint64_t GetLabelBytes() const;
	unsigned GetIndex(const char *Label) const;
	unsigned FindIndex(const char *Label) const;
	bool GetIsNucleo();
	void GetSeqData(unsigned Id, SeqData &SD);
	void GetSeqInfo(unsigned Id, SeqInfo *SI) const;
	void Mask(MaskType Type);

	void SeqToFasta(FILE *f, unsigned SeqIndex, bool WithLabel = true) const;
	void ToFasta(FILE *f) const;
	void ToFasta(const std::string &FileName) const;
	void LogMe() const;

private:
	byte *Carve(size_t Bytes);
	void CheckWritable() const;
	unsigned AddEntry(char *Label, byte *Seq, unsigned L);
	const byte *MakeRevComp(unsigned SeqIndex) const;
	void MakeAllRevComps();
	unsigned AddCopy(const char *Label, unsigned L, byte *&SeqCopy);
};

// One FASTA record, 80 letters a line; nothing when f is null, no label line when
// Label is null.
void SeqToFasta(FILE *f, const byte *Seq, unsigned L, const char *Label);
void SeqDataToFasta(FILE *f, const SeqData &SD);

// The value of the "size=" field of a ';'-separated label.
unsigned GetSizeFromLabel(const std::string &Label, unsigned Default);
