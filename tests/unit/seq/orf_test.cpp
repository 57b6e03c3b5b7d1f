// Translation, open reading frames, the two ORF finders and the --findorfs command.
// The vector finder (GetORFs) and the streaming finder (XSeqSource) are written apart
// from the same rules; the differential test demands the same ORFs, in the same order,
// from both.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "seq/objmgr.h"
#include "seq/orf.h"
#include "seq/seqdata.h"
#include "seq/seqinfo.h"
#include "seq/sfasta.h"
#include "seq/xseqsource.h"
#include "test_helpers.h"

using testing::ExitedWithCode;

namespace
{

// The ORF options are process-wide: each test sets what it needs and gets the old
// values back.
class ORFOptions
{
public:
	ORFOptions(unsigned Style, unsigned MinCodons, bool MinusFrames = true)
	{
		m_Style = opt_orfstyle;
		m_MinCodons = opt_mincodons;
		m_MinusFrames = opt_minus_frames;
		opt_orfstyle = Style;
		opt_mincodons = MinCodons;
		opt_minus_frames = MinusFrames;
	}
	~ORFOptions()
	{
		opt_orfstyle = m_Style;
		opt_mincodons = m_MinCodons;
		opt_minus_frames = m_MinusFrames;
	}

private:
	unsigned m_Style;
	unsigned m_MinCodons;
	bool m_MinusFrames;
};

// Plainly written standard genetic code, codons in the order A, C, G, T per base.
const char *const CODON_TABLE =
  "KNKNTTTTRSRSIIMI"   // A..
  "QHQHPPPPRRRRLLLL"   // C..
  "EDEDAAAAGGGGVVVV"   // G..
  "*Y*YSSSS*CWCLFLF";  // T..

std::string Comp(const std::string &s)
{
	std::string r;
	for (size_t i = s.size(); i > 0; --i)
	{
		switch (s[i-1])
		{
		case 'A': case 'a': r += 'T'; break;
		case 'C': case 'c': r += 'G'; break;
		case 'G': case 'g': r += 'C'; break;
		case 'T': case 't': case 'U': case 'u': r += 'A'; break;
		default: r += 'N'; break;
		}
	}
	return r;
}

// Plain translation of the codons starting at Offset, 'X' for any codon holding a
// base other than ACGTU.
std::string PlainTranslate(const std::string &s, size_t Offset)
{
	auto Code = [](char c) -> int
	{
		switch (c)
		{
		case 'A': case 'a': return 0;
		case 'C': case 'c': return 1;
		case 'G': case 'g': return 2;
		case 'T': case 't': case 'U': case 'u': return 3;
		default: return -1;
		}
	};
	std::string r;
	for (size_t i = Offset; i + 3 <= s.size(); i += 3)
	{
		int a = Code(s[i]), b = Code(s[i+1]), c = Code(s[i+2]);
		r += (a < 0 || b < 0 || c < 0) ? 'X' : CODON_TABLE[16*a + 4*b + c];
	}
	return r;
}

const byte *Bytes(const std::string &s)
{
	return (const byte *) s.data();
}

// What both finders report of one ORF.
struct ORFRec
{
	int Frame;
	unsigned NucLo;
	unsigned NucHi;
	std::string Amino;

	bool operator==(const ORFRec &r) const
	{
		return Frame == r.Frame && NucLo == r.NucLo && NucHi == r.NucHi && Amino == r.Amino;
	}
};

std::ostream &operator<<(std::ostream &os, const ORFRec &r)
{
	return os << "{" << r.Frame << " " << r.NucLo << "-" << r.NucHi << " " << r.Amino << "}";
}

std::vector<ORFRec> VectorORFs(const std::string &Seq, unsigned Style, int Frame = 0,
  int MinusArg = 0)
{
	std::vector<ORF> ORFs;
	GetORFs(Bytes(Seq), unsigned(Seq.size()), ORFs, Style, Frame, MinusArg);
	std::vector<ORFRec> v;
	for (size_t i = 0; i < ORFs.size(); ++i)
	{
		const ORF &o = ORFs[i];
		EXPECT_EQ(o.Next, i + 1 < ORFs.size() ? &ORFs[i+1] : nullptr);
		EXPECT_EQ(o.NucSeq, Bytes(Seq));
		EXPECT_EQ(o.NucLength, Seq.size());
		EXPECT_EQ(o.NucHi - o.NucLo + 1, 3*o.AminoL);
		EXPECT_LT(o.NucHi, Seq.size());
		v.push_back({ o.Frame, o.NucLo, o.NucHi, std::string((const char *) o.AminoSeq, o.AminoL) });
	}
	return v;
}

// A nucleotide source over records made on demand: Count records, record i being
// Make(i) with label "r<i>".
class TestNucSource : public SeqSource
{
public:
	std::vector<std::string> m_Seqs;
	size_t m_Next = 0;
	size_t m_Count = 0;
	std::string (*m_Make)(size_t) = nullptr;

	bool GetNext(SeqInfo *SI) override
	{
		if (m_Next >= m_Count)
			return false;
		const std::string s = m_Make != nullptr ? m_Make(m_Next) : m_Seqs[m_Next];
		SI->Init(int(m_Next));
		const std::string Label = "r" + std::to_string(m_Next);
		for (char c : Label)
			SI->AppendLabel(c);
		SI->AppendLabel(0);
		for (char c : s)
			SI->AppendSeq(byte(c));
		++m_Next;
		return true;
	}
	bool GetIsNucleo() override { return true; }
	unsigned GetPctDone() const override { return 123; }
};

// Pools live for the whole test process, as they do in the program (their objects are
// never freed, and stay reachable from static storage).
ObjMgr *NewPool()
{
	static ObjMgr Pools[16];
	static unsigned PoolCount = 0;
	if (PoolCount >= 16)
		abort();
	return &Pools[PoolCount++];
}

std::vector<ORFRec> StreamORFs(const std::vector<std::string> &Seqs, unsigned Style)
{
	ORFOptions Opts(Style, opt_mincodons, opt_minus_frames);
	static ObjMgr *OM = NewPool();
	TestNucSource Src;
	Src.m_Seqs = Seqs;
	Src.m_Count = Seqs.size();
	XSeqSource XS(&Src);
	XS.m_ObjMgr = OM;
	SeqInfo *SI = GetSeqInfo(OM);
	std::vector<ORFRec> v;
	while (XS.GetNext(SI))
	{
		EXPECT_TRUE(SI->m_IsORF);
		EXPECT_NE(SI->m_ORFNucSeq, nullptr);
		EXPECT_EQ(SI->m_ORFNucLen, SI->m_ORFNucSeq->m_L);
		EXPECT_STREQ(SI->m_Label, SI->m_ORFNucSeq->m_Label);
		v.push_back({ SI->m_ORFFrame, SI->m_ORFNucLo, SI->m_ORFNucHi,
		  std::string((const char *) SI->m_Seq, SI->m_L) });
	}
	EXPECT_FALSE(XS.GetNext(SI));
	SI->Down();
	return v;
}

std::vector<ORFRec> StreamORFs(const std::string &Seq, unsigned Style)
{
	return StreamORFs(std::vector<std::string>{ Seq }, Style);
}

TEST(Translate, EveryCodonInEveryFrameAgainstAPlainTable)
{
	const char *ACGT = "ACGT";
	std::string All;
	for (int i = 0; i < 64; ++i)
		All += std::string{ ACGT[i/16], ACGT[(i/4)%4], ACGT[i%4] };
	const std::string Padded = "G" + All + "CA";
	for (int Frame : { 1, 2, 3, -1, -2, -3 })
	{
		const std::string Strand = Frame > 0 ? Padded : Comp(Padded);
		const std::string Expected = PlainTranslate(Strand, size_t(abs(Frame) - 1));
		unsigned AminoL = 0;
		const byte *a = TranslateFrame(Bytes(Padded), unsigned(Padded.size()), Frame, AminoL);
		ASSERT_EQ(AminoL, Expected.size()) << Frame;
		EXPECT_EQ(std::string((const char *) a, AminoL), Expected) << Frame;
		EXPECT_EQ(a[AminoL], '*');

		std::vector<byte> Codes(AminoL + 1);
		unsigned CodesL = 0;
		TranslateFrameCodes(Bytes(Padded), unsigned(Padded.size()), Frame, Codes.data(), CodesL);
		ASSERT_EQ(CodesL, AminoL);
		EXPECT_EQ(Codes[AminoL], 20);
		for (unsigned i = 0; i < AminoL; ++i)
			EXPECT_EQ(g_LetterToCharAmino[Codes[i]], a[i]) << Frame << " " << i;
	}
	// Frame +2 of the padded string reads the 64 codons in table order.
	unsigned AminoL = 0;
	const byte *a = TranslateFrame(Bytes(Padded), unsigned(Padded.size()), 2, AminoL);
	EXPECT_EQ(std::string((const char *) a, AminoL), CODON_TABLE);
}

TEST(Translate, LowerCaseUracilAndUnknownBases)
{
	const std::string s = "augTAAuuuNCAacgRTG";
	unsigned AminoL = 0;
	const byte *a = TranslateFrame(Bytes(s), unsigned(s.size()), 1, AminoL);
	EXPECT_EQ(std::string((const char *) a, AminoL + 1), "M*FXTX*");

	std::vector<byte> Codes(8);
	TranslateFrameCodes(Bytes(s), unsigned(s.size()), 1, Codes.data(), AminoL);
	EXPECT_EQ(Codes[3], INVALID_LETTER);
	EXPECT_EQ(Codes[5], INVALID_LETTER);

	// Minus frames complement through the table that knows lower case and U.
	const std::string m = "cau";
	a = TranslateFrame(Bytes(m), 3, -1, AminoL);
	EXPECT_EQ(std::string((const char *) a, AminoL), "M");
}

// The number of codons of each frame, down to records shorter than a codon.
TEST(Translate, CodonCountsOfShortRecords)
{
	struct { unsigned L; unsigned Counts[6]; } Cases[] =
	{
		// frames +1 +2 +3 -1 -2 -3
		{ 0, { 0, 0, 0, 0, 0, 0 } },
		{ 1, { 0, 0, 0, 0, 0, 0 } },
		{ 2, { 0, 0, 0, 0, 0, 0 } },
		{ 3, { 1, 0, 0, 1, 0, 0 } },
		{ 4, { 1, 1, 0, 1, 1, 0 } },
		{ 5, { 1, 1, 1, 1, 1, 1 } },
		{ 6, { 2, 1, 1, 2, 1, 1 } },
	};
	const int Frames[6] = { 1, 2, 3, -1, -2, -3 };
	const std::string s = "ATGATG";
	for (const auto &c : Cases)
		for (int k = 0; k < 6; ++k)
		{
			unsigned AminoL = 99;
			const byte *a = TranslateFrame(Bytes(s), c.L, Frames[k], AminoL);
			EXPECT_EQ(AminoL, c.Counts[k]) << "L=" << c.L << " frame " << Frames[k];
			EXPECT_EQ(a[AminoL], '*');
		}
}

TEST(Translate, RangeForwardsAndBackwards)
{
	SeqData SD;
	const std::string s = "CCATGAAATTTGG";
	SD.Seq = Bytes(s);
	SD.L = unsigned(s.size());
	std::string a;
	TranslateRange(SD, 2, 10, true, a);
	EXPECT_EQ(a, "MKF");
	// Backwards from position 10 on the complement: AAA TTT CAT.
	TranslateRange(SD, 2, 10, false, a);
	EXPECT_EQ(a, "KFH");
	TranslateRange(SD, 0, 2, false, a);
	EXPECT_EQ(a, "W");
}

TEST(TranslateDeathTest, FrameZeroIsRefused)
{
	byte Out[8];
	unsigned AminoL = 0;
	EXPECT_EXIT(TranslateFrameCodes(Bytes("ATG"), 3, 0, Out, AminoL), ExitedWithCode(1),
	  "assert failed: Frame >= -3 && Frame <= 3 && Frame != 0");
	EXPECT_EXIT(TranslateFrameCodes(Bytes("ATG"), 3, 4, Out, AminoL), ExitedWithCode(1),
	  "assert failed: Frame >= -3 && Frame <= 3 && Frame != 0");
}

// An ORF of MAx20 in the forward sense, placed on the minus strand: record =
// "C" + revcomp(ATG GCTx20 TAA) + "GG" (69 bases). Its codons sit at 4..66, the stop
// codon at 1..3; read from the end, the ORF starts in frame -3 (first base L - 3 = 66).
const std::string MINUS_FORWARD = "ATG" + [] { std::string s; for (int i = 0; i < 20; ++i) s += "GCT"; return s; }() + "TAA";
const std::string MINUS_RECORD = "C" + Comp(MINUS_FORWARD) + "GG";

// Sixty bases, ATG then nineteen GCT codons, no stop in frame +1.
const std::string SIXTY = "ATG" + [] { std::string s; for (int i = 0; i < 19; ++i) s += "GCT"; return s; }();

struct FinderCase
{
	const char *Name;
	std::string Seq;
	unsigned Style;
	unsigned MinCodons;
	bool MinusFrames;
	std::vector<ORFRec> Expected;
};

std::string Repeat(const std::string &s, int n)
{
	std::string r;
	for (int i = 0; i < n; ++i)
		r += s;
	return r;
}

// Each case is checked on both finders (the streaming one does not look at
// --minus_frames).
std::vector<FinderCase> FinderCases()
{
	const std::string A20 = Repeat("A", 20);
	const std::string A19 = Repeat("A", 19);
	return
	{
		// Default style 5: the frame +1 ORF of 20 letters, 0..59; frame -1 is open at
		// its start too (bit 1) and runs to its end (bit 4): revcomp is (AGC)x19 CAT.
		{ "sixty_bases_no_stop", SIXTY, 5, 20, true,
		  { { -1, 0, 59, Repeat("S", 19) + "H" }, { 1, 0, 59, "M" + A19 } } },
		{ "sixty_bases_plus_only", SIXTY, 5, 20, false,
		  { { 1, 0, 59, "M" + A19 } } },
		// A stop after 19 codons: too short for 20.
		{ "stop_after_19_codons", "ATG" + Repeat("GCT", 18) + "TAA", 0, 20, true, { } },
		{ "stop_after_20_codons", "ATG" + Repeat("GCT", 19) + "TAA", 0, 20, true,
		  { { 1, 0, 59, "M" + A19 } } },
		// Bit 8: the stop is a letter of the ORF and its codon is inside NucHi.
		{ "stop_included", "ATG" + Repeat("GCT", 18) + "TAA", 8, 20, true,
		  { { 1, 0, 59, "M" + Repeat("A", 18) + "*" } } },
		// The minus-strand ORF: NucHi the first base in reading direction.
		{ "minus_frame_orf", MINUS_RECORD, 0, 20, true,
		  { { -3, 4, 66, "M" + A20 } } },
		{ "minus_frame_orf_with_stop", MINUS_RECORD, 8, 20, true,
		  { { -3, 1, 66, "M" + A20 + "*" } } },
		// Without bit 4 an ORF running off the end of its frame is dropped.
		{ "unterminated_dropped", "ATG" + Repeat("GCT", 30), 0, 20, true, { } },
		{ "unterminated_kept", "ATG" + Repeat("GCT", 30), 4, 20, true,
		  { { 1, 0, 92, "M" + Repeat("A", 30) } } },
		// Bit 2: after a stop a new ORF starts at the next codon, M or not; the first
		// one still needs an M (no bit 1).
		{ "start_after_stop", "CCC" + Repeat("GCT", 3) + "TAA" + Repeat("GCT", 4) + "TGA", 2, 3, true,
		  { { 1, 15, 26, "AAAA" } } },
		// Bit 1: open at the frame start without M.
		{ "start_at_frame_start", Repeat("GCT", 4) + "TAA", 1, 3, true,
		  { { 1, 0, 11, "AAAA" } } },
		// Unknown bases translate to X inside an ORF.
		{ "unknown_base", "ATGGCNGCTGCTTAG", 0, 4, true,
		  { { 1, 0, 11, "MXAA" } } },
		// Records shorter than a codon give nothing.
		{ "two_bases", "AT", 15, 1, true, { } },
		{ "empty", "", 15, 1, true, { } },
	};
}

TEST(ORFFinders, EdgeCasesInBothFinders)
{
	for (const FinderCase &c : FinderCases())
	{
		ORFOptions Opts(c.Style, c.MinCodons, c.MinusFrames);
		EXPECT_EQ(VectorORFs(c.Seq, c.Style), c.Expected) << c.Name;
		if (c.MinusFrames)
		{
			EXPECT_EQ(StreamORFs(c.Seq, c.Style), c.Expected) << c.Name;
		}
	}
}

TEST(ORFFinders, FrameAndMinusArgSelectFrames)
{
	ORFOptions Opts(5, 20);
	auto Frames = [](const std::vector<ORFRec> &v)
	{
		std::vector<int> f;
		for (const ORFRec &r : v)
			f.push_back(r.Frame);
		return f;
	};
	EXPECT_EQ(Frames(VectorORFs(SIXTY, 5, 0, 0)), (std::vector<int>{ -1, 1 }));
	EXPECT_EQ(Frames(VectorORFs(SIXTY, 5, 0, 1)), (std::vector<int>{ 1 }));
	EXPECT_EQ(Frames(VectorORFs(SIXTY, 5, 0, -1)), (std::vector<int>{ -1 }));
	EXPECT_EQ(Frames(VectorORFs(SIXTY, 5, 1, 0)), (std::vector<int>{ 1 }));
	EXPECT_EQ(Frames(VectorORFs(SIXTY, 5, -1, 0)), (std::vector<int>{ -1 }));
	EXPECT_EQ(Frames(VectorORFs(SIXTY, 5, 2, 0)), (std::vector<int>{ }));
}

// Records of 0 to 5 letters in all six frames, every style, the smallest --mincodons:
// codon counts and backward scans must not wrap (the sanitizer build checks the
// reads). One-codon ORFs exist from 3 letters on.
TEST(ORFFinders, ShortRecordsInEveryStyle)
{
	const std::string Letters = "ATGCA";
	for (unsigned L = 0; L <= 5; ++L)
		for (unsigned Style = 0; Style < 16; ++Style)
		{
			ORFOptions Opts(Style, 1);
			// An exact-size heap copy, so that any read past the end is caught.
			std::vector<char> Exact(Letters.begin(), Letters.begin() + L);
			std::string Seq(Exact.begin(), Exact.end());
			std::vector<ORF> ORFs;
			byte *Heap = L > 0 ? new byte[L] : nullptr;
			if (L > 0)
				memcpy(Heap, Seq.data(), L);
			GetORFs(Heap, L, ORFs, Style, 0, 0);
			std::vector<ORFRec> v;
			for (const ORF &o : ORFs)
			{
				EXPECT_LE(o.NucLo, o.NucHi);
				EXPECT_LT(o.NucHi, L);
				v.push_back({ o.Frame, o.NucLo, o.NucHi, std::string((const char *) o.AminoSeq, o.AminoL) });
			}
			delete[] Heap;
			EXPECT_EQ(StreamORFs(Seq, Style), v) << "L=" << L << " style " << Style;
			if (L < 3)
			{
				EXPECT_TRUE(v.empty());
			}
		}

	// "ATG": with bits 1 and 4, frame +1 is M (0..2) and frame -1 is CAT = H (0..2).
	ORFOptions Opts(5, 1);
	EXPECT_EQ(VectorORFs("ATG", 5), (std::vector<ORFRec>{ { -1, 0, 2, "H" }, { 1, 0, 2, "M" } }));
	// "ATGCA" with bit 4 only: M in frame +1 (0..2); the other frames hold one codon
	// each and none is ATG: +2 TGC, +3 GCA, -1 TGC, -2 GCA, -3 CAT.
	EXPECT_EQ(VectorORFs("ATGCA", 4), (std::vector<ORFRec>{ { 1, 0, 2, "M" } }));
}

// Random nucleotide records with some N, U and lower case, ATG-rich so that ORFs
// are common.
std::string RandomNucleo(std::mt19937 &Rng, unsigned L)
{
	static const char *Alphabet = "ACGTACGTACGTACGTacgtNnUu";
	std::string s;
	while (s.size() < L)
	{
		unsigned r = Rng() % 100;
		if (r < 6)
			s += "ATG";
		else if (r < 8)
			s += "TAA";
		else
			s += Alphabet[Rng() % 24];
	}
	s.resize(L);
	return s;
}

// Both finders over every style and a few --mincodons values: the same ORFs in the
// same order (frames -3, -2, -1, +1, +2, +3, each in reading direction).
TEST(ORFFinders, DifferentialOnRandomRecords)
{
	std::mt19937 Rng(7);
	std::vector<std::string> Seqs;
	for (unsigned i = 0; i < 300; ++i)
		Seqs.push_back(RandomNucleo(Rng, Rng() % (i < 50 ? 12 : 400)));

	size_t Total = 0;
	for (unsigned MinCodons : { 1u, 5u, 20u })
		for (unsigned Style = 0; Style < 16; ++Style)
		{
			ORFOptions Opts(Style, MinCodons);
			std::vector<ORFRec> FromVector;
			for (const std::string &s : Seqs)
			{
				std::vector<ORFRec> v = VectorORFs(s, Style);
				FromVector.insert(FromVector.end(), v.begin(), v.end());
			}
			std::vector<ORFRec> FromStream = StreamORFs(Seqs, Style);
			ASSERT_EQ(FromStream.size(), FromVector.size()) << "style " << Style << " mincodons " << MinCodons;
			for (size_t i = 0; i < FromVector.size(); ++i)
				ASSERT_EQ(FromStream[i], FromVector[i]) << "style " << Style << " mincodons "
				  << MinCodons << " ORF " << i;
			Total += FromVector.size();
		}
	// The comparison is not vacuous.
	EXPECT_GT(Total, 10000u);
}

// The one ORF of a record in style 0 (MinusArg as GetORFs takes it); the letters it
// points at live with the record.
ORF TheORF(const std::string &Record, int MinusArg)
{
	ORFOptions Opts(0, 20);
	std::vector<ORF> ORFs;
	GetORFs(Bytes(Record), unsigned(Record.size()), ORFs, 0, 0, MinusArg);
	EXPECT_EQ(ORFs.size(), 1u);
	return ORFs.empty() ? ORF() : ORFs[0];
}

// The minus-frame ORF of MINUS_RECORD and the same letters forwards in frame +3.
const std::string PLUS_RECORD = "CC" + MINUS_FORWARD;

TEST(ORFPositions, PlusAndMinusFrames)
{
	const ORF m = TheORF(MINUS_RECORD, 0);
	ASSERT_EQ(m.AminoL, 21u);

	// Minus frame: codon 0 is 66, 65, 64 in reading direction; codon 20 is 6, 5, 4.
	EXPECT_EQ(m.GetNucStart(0), 66u);
	EXPECT_EQ(m.GetNucEnd(0), 64u);
	EXPECT_EQ(m.GetNucStart(20), 6u);
	EXPECT_EQ(m.GetNucEnd(20), 4u);
	EXPECT_EQ(m.NucPosToAAPos(66), 0u);
	EXPECT_EQ(m.NucPosToAAPos(64), 0u);
	EXPECT_EQ(m.NucPosToAAPos(63), 1u);
	EXPECT_EQ(m.NucPosToAAPos(4), 20u);
	EXPECT_EQ(m.GetCodonOffset(66), 0u);
	EXPECT_EQ(m.GetCodonOffset(65), 1u);
	EXPECT_EQ(m.GetCodonOffset(64), 2u);
	EXPECT_EQ(m.GetCodonOffset(4), 2u);

	const ORF p = TheORF(PLUS_RECORD, 1);
	EXPECT_EQ(p.Frame, 3);
	EXPECT_EQ(p.NucLo, 2u);
	EXPECT_EQ(p.GetNucStart(0), 2u);
	EXPECT_EQ(p.GetNucEnd(0), 4u);
	EXPECT_EQ(p.GetNucStart(20), 62u);
	EXPECT_EQ(p.GetNucEnd(20), 64u);
	EXPECT_EQ(p.NucPosToAAPos(2), 0u);
	EXPECT_EQ(p.NucPosToAAPos(64), 20u);
	EXPECT_EQ(p.GetCodonOffset(2), 0u);
	EXPECT_EQ(p.GetCodonOffset(6), 1u);

	// On both strands every codon's bases map back to its amino position and its
	// offsets run 0, 1, 2 in reading direction.
	for (const ORF *o : { &m, &p })
		for (unsigned k = 0; k < o->AminoL; ++k)
		{
			const unsigned s = o->GetNucStart(k), e = o->GetNucEnd(k);
			EXPECT_EQ(o->NucPosToAAPos(s), k);
			EXPECT_EQ(o->NucPosToAAPos(e), k);
			EXPECT_EQ(o->GetCodonOffset(s), 0u);
			EXPECT_EQ(o->GetCodonOffset(e), 2u);
			EXPECT_EQ(o->Frame > 0 ? e - s : s - e, 2u);
		}
}

// Codon rounding, ranges of amino positions, the first base in reading direction and
// positions given on the reverse complement, on the same two ORFs.
TEST(ORFPositions, RoundingRangesAndReverseComplementPositions)
{
	const ORF m = TheORF(MINUS_RECORD, 0);
	ASSERT_EQ(m.NucLength, 69u);
	ASSERT_EQ(m.NucLo, 4u);
	ASSERT_EQ(m.NucHi, 66u);

	// Minus frame -3: codon 0 is bases 64..66, codon 1 61..63, codon 20 4..6.
	EXPECT_EQ(m.RoundDownToCodon(65), 64u);
	EXPECT_EQ(m.RoundUpToCodon(65), 66u);
	EXPECT_EQ(m.RoundDownToCodon(66), 64u);
	EXPECT_EQ(m.RoundUpToCodon(64), 66u);
	EXPECT_EQ(m.RoundDownToCodon(4), 4u);
	EXPECT_EQ(m.RoundUpToCodon(4), 6u);
	EXPECT_EQ(m.RoundDownToCodon(63), 61u);
	unsigned Lo = 0, Hi = 0, Start = 0, End = 0;
	m.GetNucLoHi(0, 0, Lo, Hi);
	EXPECT_EQ(Lo, 64u);
	EXPECT_EQ(Hi, 66u);
	m.GetNucLoHi(1, 20, Lo, Hi);
	EXPECT_EQ(Lo, 4u);
	EXPECT_EQ(Hi, 63u);
	m.GetNucStartEnd(1, 20, Start, End);
	EXPECT_EQ(Start, 63u);
	EXPECT_EQ(End, 4u);
	m.GetNucStartEnd(0, 20, Start, End);
	EXPECT_EQ(Start, 66u);
	EXPECT_EQ(End, 4u);
	EXPECT_EQ(m.GetFirstNuc(), 66u);
	// On the reverse complement (69 bases) base 66 is at 2 and base 4 at 64.
	EXPECT_EQ(m.RevCompPosToAAPos(2), 0u);
	EXPECT_EQ(m.RevCompPosToAAPos(4), 0u);
	EXPECT_EQ(m.RevCompPosToAAPos(5), 1u);
	EXPECT_EQ(m.RevCompPosToAAPos(64), 20u);

	const ORF p = TheORF(PLUS_RECORD, 1);
	ASSERT_EQ(p.Frame, 3);
	// Frame +3: codon 0 is bases 2..4, codon 1 5..7, codon 20 62..64.
	EXPECT_EQ(p.RoundDownToCodon(3), 2u);
	EXPECT_EQ(p.RoundUpToCodon(3), 4u);
	EXPECT_EQ(p.RoundDownToCodon(5), 5u);
	EXPECT_EQ(p.RoundUpToCodon(64), 64u);
	EXPECT_EQ(p.RoundDownToCodon(64), 62u);
	p.GetNucLoHi(1, 2, Lo, Hi);
	EXPECT_EQ(Lo, 5u);
	EXPECT_EQ(Hi, 10u);
	p.GetNucStartEnd(1, 2, Start, End);
	EXPECT_EQ(Start, 5u);
	EXPECT_EQ(End, 10u);
	EXPECT_EQ(p.GetFirstNuc(), 2u);
	EXPECT_EQ(p.RevCompPosToAAPos(p.NucLength - 1 - 2), 0u);
	EXPECT_EQ(p.RevCompPosToAAPos(p.NucLength - 1 - 64), 20u);

	// Every base against the single-codon members: its codon's bases, as GetNucStart
	// and GetNucEnd give them, bound it; a range of amino positions spans its end
	// codons; the first base is that of codon 0.
	for (const ORF *o : { &m, &p })
	{
		EXPECT_EQ(o->GetFirstNuc(), o->GetNucStart(0));
		for (unsigned NucPos = o->NucLo; NucPos <= o->NucHi; ++NucPos)
		{
			const unsigned k = o->NucPosToAAPos(NucPos);
			const unsigned s = o->GetNucStart(k), e = o->GetNucEnd(k);
			EXPECT_EQ(o->RoundDownToCodon(NucPos), std::min(s, e)) << NucPos;
			EXPECT_EQ(o->RoundUpToCodon(NucPos), std::max(s, e)) << NucPos;
			EXPECT_EQ(o->RevCompPosToAAPos(o->NucLength - 1 - NucPos), k);
		}
		for (unsigned a = 0; a < o->AminoL; ++a)
			for (unsigned b = a; b < o->AminoL; ++b)
			{
				o->GetNucLoHi(a, b, Lo, Hi);
				o->GetNucStartEnd(a, b, Start, End);
				EXPECT_EQ(Start, o->GetNucStart(a));
				EXPECT_EQ(End, o->GetNucEnd(b));
				EXPECT_EQ(Lo, std::min(Start, End));
				EXPECT_EQ(Hi, std::max(Start, End));
				EXPECT_EQ(Hi - Lo + 1, 3*(b - a + 1));
			}
	}
}

TEST(ORFPositions, LogMeTranslatesTheCodonsAgain)
{
	ORFOptions Opts(8, 20);
	std::vector<ORF> ORFs;
	GetORFs(Bytes(MINUS_RECORD), unsigned(MINUS_RECORD.size()), ORFs, 8, 0, 0);
	ASSERT_EQ(ORFs.size(), 1u);
	vxtest::LogCapture Capture("orf_logme.log");
	ORFs[0].LogMe();
	const std::string Letters = "M" + Repeat("A", 20) + "*";
	EXPECT_EQ(Capture.Finish(), "ORF seqlen 69nt frame -3 NucLo 1 NucHi 66\n" + Letters + "\n" +
	  Letters + "\n");
}

TEST(ORFPositionsDeathTest, BoundsAreAsserted)
{
	ORF o;
	o.Frame = -2;
	o.NucLength = 20;
	o.NucLo = 3;
	o.NucHi = 8;
	o.AminoL = 2;
	EXPECT_EXIT(o.GetNucStart(2), ExitedWithCode(1), "assert failed: AAPos < AminoL");
	EXPECT_EXIT(o.GetNucEnd(2), ExitedWithCode(1), "assert failed: AAPos < AminoL");
	EXPECT_EXIT(o.NucPosToAAPos(9), ExitedWithCode(1), "assert failed: NucPos >= NucLo && NucPos <= NucHi");
	EXPECT_EXIT(o.GetCodonOffset(2), ExitedWithCode(1), "assert failed: NucPos >= NucLo && NucPos <= NucHi");
	EXPECT_EXIT(o.RoundDownToCodon(9), ExitedWithCode(1), "assert failed: NucPos >= NucLo && NucPos <= NucHi");
	EXPECT_EXIT(o.RoundUpToCodon(2), ExitedWithCode(1), "assert failed: NucPos >= NucLo && NucPos <= NucHi");
	unsigned Lo, Hi;
	EXPECT_EXIT(o.GetNucLoHi(1, 2, Lo, Hi), ExitedWithCode(1), "assert failed: AALo <= AAHi && AAHi < AminoL");
	EXPECT_EXIT(o.GetNucStartEnd(1, 0, Lo, Hi), ExitedWithCode(1), "assert failed: AALo <= AAHi && AAHi < AminoL");
	EXPECT_EXIT(o.RevCompPosToAAPos(20), ExitedWithCode(1), "assert failed: RevCompPos < NucLength");
	// Base 2 of the reverse complement is base 17 as read, outside the ORF.
	EXPECT_EXIT(o.RevCompPosToAAPos(2), ExitedWithCode(1), "assert failed: NucPos >= NucLo && NucPos <= NucHi");
	o.AminoL = 0;
	EXPECT_EXIT(o.GetFirstNuc(), ExitedWithCode(1), "assert failed: AminoL > 0");
}

// One ORF record holds exactly one reference on its nucleotide record, and moving on
// lets the nucleotide record go back to the pool: over 100,000 records the pool does
// not grow, whether the caller reuses one record or takes a new one for each ORF.
std::string MakeTwoORFRecord(size_t i)
{
	// Frame +1: M A x(5 + i%7) then a stop; frame -1 (revcomp): another ORF.
	std::string Fwd = "ATG" + Repeat("GCT", 5 + int(i%7)) + "TAA";
	return Fwd + "C" + Comp(Fwd);
}

TEST(XSeqSourcePool, ReferencesAndFlatPoolOver100000Records)
{
	ORFOptions Opts(0, 4);
	ObjMgr *OM = NewPool();
	TestNucSource Src;
	Src.m_Count = 100000;
	Src.m_Make = MakeTwoORFRecord;
	XSeqSource XS(&Src);
	XS.m_ObjMgr = OM;

	SeqInfo *SI = GetSeqInfo(OM);
	size_t ORFCount = 0;
	unsigned AllocsAfterWarmUp = 0;
	while (XS.GetNext(SI))
	{
		++ORFCount;
		// One reference from the source that is scanning it, one from this ORF.
		ASSERT_EQ(SI->m_ORFNucSeq->m_RefCount, 2u);
		ASSERT_EQ(SI->m_ORFNucSeq->m_Owner, OM);
		if (ORFCount == 1000)
			AllocsAfterWarmUp = OM->m_AllocCount[OT_SeqInfo];
	}
	EXPECT_EQ(ORFCount, 200000u);
	// The caller's record and the one nucleotide record held by the source.
	EXPECT_EQ(OM->m_AllocCount[OT_SeqInfo], AllocsAfterWarmUp);
	EXPECT_LE(OM->m_AllocCount[OT_SeqInfo], 3u);
	EXPECT_EQ(OM->GetBusyCount(OT_SeqInfo), 1u);

	// Returning the caller's record drops its reference on the last nucleotide record.
	SI->Down();
	EXPECT_EQ(OM->GetBusyCount(OT_SeqInfo), 0u);
	EXPECT_EQ(OM->GetFreeCount(OT_SeqInfo), OM->m_AllocCount[OT_SeqInfo]);
}

TEST(XSeqSourcePool, NewRecordPerORFReturnedToThePool)
{
	ORFOptions Opts(0, 4);
	ObjMgr *OM = NewPool();
	TestNucSource Src;
	Src.m_Count = 100000;
	Src.m_Make = MakeTwoORFRecord;
	XSeqSource XS(&Src);
	XS.m_ObjMgr = OM;

	size_t ORFCount = 0;
	for (;;)
	{
		SeqInfo *SI = GetSeqInfo(OM);
		if (!XS.GetNext(SI))
		{
			SI->Down();
			break;
		}
		++ORFCount;
		SI->Down();
		// Only the record the source is scanning stays busy.
		ASSERT_EQ(OM->GetBusyCount(OT_SeqInfo), 1u);
	}
	EXPECT_EQ(ORFCount, 200000u);
	EXPECT_LE(OM->m_AllocCount[OT_SeqInfo], 3u);
	EXPECT_EQ(OM->GetBusyCount(OT_SeqInfo), 0u);
}

// The translating source takes its nucleotide records from its own pool, never from
// the pool of the (possibly shared) source it wraps.
TEST(XSeqSourcePool, NucleotideRecordsComeFromItsOwnPool)
{
	ORFOptions Opts(0, 4);
	ObjMgr *Shared = NewPool();
	ObjMgr *Worker = NewPool();
	TestNucSource Src;
	Src.m_ObjMgr = Shared;
	Src.m_Count = 10;
	Src.m_Make = MakeTwoORFRecord;
	XSeqSource XS(&Src);
	XS.m_ObjMgr = Worker;

	SeqInfo *SI = GetSeqInfo(Worker);
	unsigned n = 0;
	while (XS.GetNext(SI))
	{
		EXPECT_EQ(SI->m_ORFNucSeq->m_Owner, Worker);
		++n;
	}
	EXPECT_EQ(n, 20u);
	EXPECT_EQ(Shared->m_GetCount[OT_SeqInfo], 0u);
	EXPECT_EQ(Shared->m_AllocCount[OT_SeqInfo], 0u);
	EXPECT_GT(Worker->m_GetCount[OT_SeqInfo], 10u);
	SI->Down();
}

TEST(XSeqSourcePool, DestructorDropsTheHeldRecord)
{
	ORFOptions Opts(0, 4);
	ObjMgr *OM = NewPool();
	TestNucSource Src;
	Src.m_Count = 3;
	Src.m_Make = MakeTwoORFRecord;
	SeqInfo *SI = GetSeqInfo(OM);
	{
		XSeqSource XS(&Src);
		XS.m_ObjMgr = OM;
		ASSERT_TRUE(XS.GetNext(SI));
		EXPECT_EQ(XS.GetPctDone(), 123u);
		EXPECT_FALSE(XS.GetIsNucleo());
	}
	// Only the ORF's reference is left on the nucleotide record.
	EXPECT_EQ(SI->m_ORFNucSeq->m_RefCount, 1u);
	SI->Down();
	EXPECT_EQ(OM->GetBusyCount(OT_SeqInfo), 0u);
}

TEST(XSeqSource, ExhaustedStaysExhausted)
{
	ORFOptions Opts(0, 4);
	ObjMgr *OM = NewPool();
	TestNucSource Src;
	Src.m_Count = 1;
	Src.m_Make = MakeTwoORFRecord;
	XSeqSource XS(&Src);
	XS.m_ObjMgr = OM;
	SeqInfo *SI = GetSeqInfo(OM);
	EXPECT_TRUE(XS.GetNext(SI));
	EXPECT_TRUE(XS.GetNext(SI));
	EXPECT_FALSE(XS.GetNext(SI));
	// A source that would now give more is not asked again.
	Src.m_Count = 2;
	EXPECT_FALSE(XS.GetNext(SI));
	EXPECT_EQ(Src.m_Next, 1u);
	SI->Down();
}

// The single-threaded road: every ORF of every record that passes the length filters,
// as amino-acid views with the record's label and number.
TEST(GetNextORF, ORFsOfEveryRecordInOrder)
{
	ORFOptions Opts(0, 4);
	const unsigned SavedMinLen = opt_minlen, SavedMaxLen = opt_maxlen;
	opt_minlen = 10;
	opt_maxlen = 100000;
	const std::vector<std::string> Seqs = { MakeTwoORFRecord(0), "ATGAAA", "CCCC",
	  MakeTwoORFRecord(3), MINUS_RECORD };
	std::string Text;
	for (size_t i = 0; i < Seqs.size(); ++i)
		Text += ">s" + std::to_string(i) + " x\n" + Seqs[i] + "\n";
	const std::string Path = vxtest::ScratchPath("getnextorf.fa");
	vxtest::WriteFileText(Path, Text);

	struct Got { std::string Label; unsigned Index; ORFRec R; };
	std::vector<Got> Expected;
	for (size_t i = 0; i < Seqs.size(); ++i)
	{
		if (Seqs[i].size() < 10)
			continue;
		for (const ORFRec &r : VectorORFs(Seqs[i], 0))
			Expected.push_back({ "s" + std::to_string(i) + " x", unsigned(i), r });
	}
	ASSERT_EQ(Expected.size(), 5u);

	for (int Pass = 0; Pass < 2; ++Pass)
	{
		SFasta Input;
		Input.Open(Path);
		SeqData SD;
		size_t k = 0;
		while (GetNextORF(Input, SD, 0, 0))
		{
			ASSERT_LT(k, Expected.size());
			const Got &e = Expected[k++];
			EXPECT_EQ(std::string(SD.Label), e.Label);
			EXPECT_EQ(SD.Index, e.Index);
			EXPECT_FALSE(SD.Nucleo);
			EXPECT_FALSE(SD.RevComp);
			ASSERT_NE(SD.ORFParent, nullptr);
			EXPECT_EQ(SD.Seq, SD.SeqBuffer);
			ORFRec r = { SD.ORFParent->Frame, SD.ORFParent->NucLo, SD.ORFParent->NucHi,
			  std::string((const char *) SD.Seq, SD.L) };
			EXPECT_EQ(r, e.R);
		}
		// A second reader starts clean: nothing of the first is left over.
		EXPECT_EQ(k, Expected.size());
	}
	opt_minlen = SavedMinLen;
	opt_maxlen = SavedMaxLen;
}

// The command, run in-process on the small file of the command-level tests.
class FindORFsCommand : public testing::Test
{
protected:
	void Run(const std::vector<std::string> &ExtraOpts, const std::string &ExpectedFile,
	  unsigned Style = 5)
	{
		ORFOptions Opts(Style, 4);
		const std::string Saved[2] = { opt_findorfs, opt_output };
		const bool SavedXlat = opt_xlat, SavedQuiet = opt_quiet;
		opt_findorfs = std::string(TEST_DATA_DIR) + "/orf/input.fa";
		opt_output = vxtest::ScratchPath("findorfs_out.fa");
		opt_quiet = true;
		for (const std::string &o : ExtraOpts)
		{
			if (o == "xlat")
				opt_xlat = true;
		}
		FindORFs();
		const std::string Got = vxtest::ReadFileText(opt_output);
		const std::string Want = vxtest::ReadFileText(std::string(TEST_DATA_DIR) + "/orf/" + ExpectedFile);
		EXPECT_EQ(Got, Want);
		opt_findorfs = Saved[0];
		opt_output = Saved[1];
		opt_xlat = SavedXlat;
		opt_quiet = SavedQuiet;
	}
};

TEST_F(FindORFsCommand, NucleotideOutput)
{
	Run({ }, "findorfs_nt.fa");
}

TEST_F(FindORFsCommand, TranslatedOutput)
{
	Run({ "xlat" }, "findorfs_xlat.fa");
}

// Style 8: ORFs start at M only and end at a stop, which they include.
TEST_F(FindORFsCommand, StopIncludedTranslated)
{
	Run({ "xlat" }, "findorfs_style8_xlat.fa", 8);
}

TEST(FindORFsDeathTest, NeedsOutput)
{
	EXPECT_EXIT(
	  {
		opt_findorfs = "x.fa";
		opt_output.clear();
		FindORFs();
	  },
	  ExitedWithCode(1), "Missing --output");
}

} // namespace
