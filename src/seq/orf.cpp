/*
 * Translates nucleotide records in the six reading frames and finds open reading frames.
 * TranslateFrame fills a static buffer per frame with amino letters and closes it with '*'.
 * GetORFs scans that text for stretches opened by M, or as the ORFStyle flags allow, and closed by
 * '*'; each ORF points into the frame buffer, so the next translation of that frame overwrites it.
 * GetNextORF pulls records from an SFasta reader, copies each one and hands out its ORFs one at a
 * time as SeqData. ORF methods map amino positions back to nucleotide coordinates; in minus frames
 * these count down from NucHi.
 */
#include "seq/orf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/sfasta.h"

namespace
{

// Codon counts and start positions are signed 64-bit: on records shorter than the
// frame offset the unsigned forms of (L + 1 - f)/3 and L + f wrap.
int64_t GetCodonCount(unsigned NucLength, int Frame)
{
	const int64_t L = NucLength;
	// For L = 10: frame +2 gives (10 + 1 - 2)/3 = 3 codons, frame -1 gives (10 - 1 + 1)/3 = 3, and
	// frame -3 gives (10 - 3 + 1)/3 = 2.
	int64_t n = (Frame > 0) ? (L + 1 - Frame)/3 : (L + Frame + 1)/3;
	return n < 0 ? 0 : n;
}

// Amino code (0..20) of the codon whose three nucleotide codes are given; 255 when a
// base is not A, C, G, T or U.
inline byte CodonCode(byte a, byte b, byte c)
{
	if (a > 3 || b > 3 || c > 3)
		return INVALID_LETTER;
	// Each nucleotide code is 0..3, so the index runs from 0 to 63.
	return g_CodonToLetter[16*a + 4*b + c];
}

// Codon number k of the frame as an amino code. Minus frames read backwards on the
// complement from position L + Frame.
inline byte GetFrameCodonCode(const byte *NucSeq, unsigned NucLength, int Frame, int64_t k)
{
	if (Frame > 0)
	{
		const byte *p = NucSeq + (Frame - 1) + 3*k;
		return CodonCode(g_CharToLetterNucleo[p[0]], g_CharToLetterNucleo[p[1]],
		  g_CharToLetterNucleo[p[2]]);
	}
	// Frame -1 starts at the last base, L - 1. Each codon is complemented and read leftward; for L
	// = 10 and Frame -1, k = 1 reads positions 6, 5 and 4.
	const byte *p = NucSeq + (int64_t(NucLength) + Frame - 3*k);
	return CodonCode(g_CharToLetterNucleo[g_CharToCompChar[p[0]]],
	  g_CharToLetterNucleo[g_CharToCompChar[p[-1]]],
	  g_CharToLetterNucleo[g_CharToCompChar[p[-2]]]);
}

inline byte CodeToAminoChar(byte Code)
{
	return Code == INVALID_LETTER ? 'X' : g_LetterToCharAmino[Code];
}

// One translation buffer per frame, index Frame + 3 (slot 3 unused), so that the six
// translations of one record stay valid together.
byte *g_XlatBuffers[7];
size_t g_XlatBufferSizes[7];

unsigned GetMinCodons()
{
	// An ORF holds at least one codon, which keeps NucLo <= NucHi.
	return opt_mincodons == 0 ? 1 : opt_mincodons;
}

} // namespace

const byte *TranslateFrame(const byte *NucSeq, unsigned NucLength, int Frame, unsigned &AminoL)
{
	asserta(Frame >= -3 && Frame <= 3 && Frame != 0);
	const int64_t n = GetCodonCount(NucLength, Frame);
	const unsigned Slot = unsigned(Frame + 3);
	// The buffer needs n + 2 bytes and n is at most L/3. When it grows it takes 256 bytes of
	// slack, so records of similar length reuse it.
	if (size_t(NucLength)/3 + 8 > g_XlatBufferSizes[Slot])
	{
		myfree(g_XlatBuffers[Slot]);
		g_XlatBufferSizes[Slot] = size_t(NucLength)/3 + 264;
		g_XlatBuffers[Slot] = myalloc<byte>(g_XlatBufferSizes[Slot], ALLOC_xlat);
	}
	byte *Buffer = g_XlatBuffers[Slot];
	for (int64_t k = 0; k < n; ++k)
		Buffer[k] = CodeToAminoChar(GetFrameCodonCode(NucSeq, NucLength, Frame, k));
	// The appended '*' lets GetORFs close a final ORF at index n even when the frame has no stop
	// codon.
	Buffer[n] = '*';
	Buffer[n+1] = 0;
	AminoL = unsigned(n);
	return Buffer;
}

void TranslateFrameCodes(const byte *NucSeq, unsigned NucLength, int Frame, byte *Out,
  unsigned &AminoL)
{
	asserta(Frame >= -3 && Frame <= 3 && Frame != 0);
	const int64_t n = GetCodonCount(NucLength, Frame);
	for (int64_t k = 0; k < n; ++k)
		Out[k] = GetFrameCodonCode(NucSeq, NucLength, Frame, k);
	// Out must hold n + 1 bytes: the codes plus the closing 20.
	Out[n] = 20;
	AminoL = unsigned(n);
}

void TranslateRange(const SeqData &SD, unsigned NucLo, unsigned NucHi, bool Plus,
  std::string &AminoSeq)
{
	asserta(NucLo < NucHi);
	asserta(NucHi < SD.L);
	// The range must be whole codons. For NucLo = 3 and NucHi = 8, plus reads 3..5 and 6..8. Minus
	// reads the complement of 8, 7, 6 and then of 5, 4, 3.
	asserta((NucHi - NucLo + 1)%3 == 0);
	AminoSeq.clear();
	const byte *Seq = SD.Seq;
	if (Plus)
	{
		for (unsigned Pos = NucLo; Pos < NucHi; Pos += 3)
			AminoSeq.push_back(CodeToAminoChar(CodonCode(g_CharToLetterNucleo[Seq[Pos]],
			  g_CharToLetterNucleo[Seq[Pos+1]], g_CharToLetterNucleo[Seq[Pos+2]])));
		return;
	}
	for (int64_t Pos = NucHi; Pos > int64_t(NucLo); Pos -= 3)
		AminoSeq.push_back(CodeToAminoChar(CodonCode(g_CharToLetterNucleo[g_CharToCompChar[Seq[Pos]]],
		  g_CharToLetterNucleo[g_CharToCompChar[Seq[Pos-1]]],
		  g_CharToLetterNucleo[g_CharToCompChar[Seq[Pos-2]]])));
}

void GetORFs(const byte *NucSeq, unsigned NucLength, std::vector<ORF> &ORFs,
  unsigned ORFStyle, int Frame, int MinusArg)
{
	ORFs.clear();
	const unsigned MinCodons = GetMinCodons();
	static const int Frames[6] = { -3, -2, -1, 1, 2, 3 };
	for (int f : Frames)
	{
		// Frame 0 asks for every frame. MinusArg > 0 keeps only plus frames, and MinusArg < 0
		// keeps only minus frames. Minus frames also need opt_minus_frames.
		if (Frame != 0 && Frame != f)
			continue;
		if (f < 0 && (!opt_minus_frames || MinusArg > 0))
			continue;
		if (f > 0 && MinusArg < 0)
			continue;

		unsigned n = 0;
		const byte *Amino = TranslateFrame(NucSeq, NucLength, f, n);
		const unsigned NoStart = UINT_MAX;
		// With StartAtFrameStart an ORF may open at codon 0 without an M.
		unsigned Start = (ORFStyle & ORFSTYLE_StartAtFrameStart) ? 0 : NoStart;
		for (unsigned i = 0; i <= n; ++i)
		{
			const byte c = Amino[i];
			// Only the first M after a reset opens an ORF; any later M inside it is part of it.
			if (c == 'M' && Start == NoStart)
			{
				Start = i;
				continue;
			}
			if (c != '*')
				continue;
			if (Start != NoStart)
			{
				unsigned AminoL = 0;
				bool Keep = true;
				// Index n holds the appended '*', not a real stop, so IncludeStop does not apply
				// there.
				if (i == n)
				{
					Keep = (ORFStyle & ORFSTYLE_KeepUnterminated) != 0;
					AminoL = n - Start;
				}
				else
				{
					AminoL = i - Start;
					if (ORFStyle & ORFSTYLE_IncludeStop)
						++AminoL;
				}
				if (Keep && AminoL >= MinCodons)
				{
					// 64-bit so that the bound check itself cannot wrap.
					const uint64_t NucStartPos = 3*uint64_t(Start) + unsigned(abs(f)) - 1;
					asserta(NucStartPos + 3*uint64_t(AminoL) <= NucLength);
					ORF o;
					o.NucSeq = NucSeq;
					o.AminoSeq = Amino + Start;
					o.Frame = f;
					o.NucLength = NucLength;
					o.AminoL = AminoL;
					if (f > 0)
					{
						o.NucLo = unsigned(NucStartPos);
						o.NucHi = o.NucLo + 3*AminoL - 1;
					}
					else
					{
						// In minus frames the offset counts from the right end. For L = 10, f =
						// -1, Start = 0 and AminoL = 3, this gives NucHi = 9 and NucLo = 1.
						o.NucHi = NucLength - 1 - unsigned(NucStartPos);
						o.NucLo = o.NucHi - 3*AminoL + 1;
					}
					ORFs.push_back(o);
				}
			}
			// Any stop, including the closing one at n, ends the current ORF. StartAfterStop opens
			// the next one at the codon after it.
			Start = (ORFStyle & ORFSTYLE_StartAfterStop) ? i + 1 : NoStart;
		}
	}

	// Links are set last: push_back may move the elements.
	const size_t N = ORFs.size();
	for (size_t k = 0; k < N; ++k)
		ORFs[k].Next = (k + 1 < N) ? &ORFs[k+1] : nullptr;
}

namespace
{

// The state GetNextORF keeps between calls: a copy of the current nucleotide record,
// its ORFs and the index of the next one to hand out. Released at exit.
struct NextORFState
{
	byte *NucSeq = nullptr;
	size_t NucSeqBytes = 0;
	unsigned NucLength = 0;
	const char *Label = nullptr;
	unsigned Index = UINT_MAX;
	std::vector<ORF> ORFs;
	size_t NextORFIndex = 0;

	~NextORFState()
	{
		myfree(NucSeq);
		NucSeq = nullptr;
		std::vector<ORF>().swap(ORFs);
	}
};

NextORFState g_NextORF;

} // namespace

bool GetNextORF(SFasta &Input, SeqData &ORFSD, int Frame, int MinusArg)
{
	NextORFState &S = g_NextORF;
	// Keeps reading records until one has an ORF, so records without any are skipped.
	while (S.NextORFIndex >= S.ORFs.size())
	{
		const byte *Seq = Input.GetNextSeq();
		if (Seq == nullptr)
		{
			// Nothing of this input may leak into the next reader's first call.
			S.ORFs.clear();
			S.NextORFIndex = 0;
			S.Label = nullptr;
			return false;
		}
		const unsigned L = Input.GetSeqLength();
		if (size_t(L) > S.NucSeqBytes)
		{
			myfree(S.NucSeq);
			S.NucSeqBytes = size_t(L) + 64;
			S.NucSeq = myalloc<byte>(S.NucSeqBytes, ALLOC_xlat);
		}
		// ORFs point at this copy rather than at the reader's memory.
		memcpy(S.NucSeq, Seq, L);
		S.NucLength = L;
		S.Label = Input.GetLabel();
		S.Index = Input.GetSeqIndex();
		GetORFs(S.NucSeq, L, S.ORFs, opt_orfstyle, Frame, MinusArg);
		S.NextORFIndex = 0;
	}

	// The ORF stays in S.ORFs, so ORFSD.ORFParent is valid only until a call reads the next
	// record.
	const ORF &o = S.ORFs[S.NextORFIndex++];
	if (size_t(o.AminoL) > ORFSD.SeqBufferBytes)
	{
		myfree(ORFSD.SeqBuffer);
		// Sized from the record length, which is always above AminoL (at most L/3).
		const size_t Bytes = size_t(S.NucLength) + 64;
		asserta(Bytes <= UINT_MAX);
		ORFSD.SeqBuffer = myalloc<byte>(Bytes, ALLOC_xlat);
		ORFSD.SeqBufferBytes = unsigned(Bytes);
	}
	memcpy(ORFSD.SeqBuffer, o.AminoSeq, o.AminoL);
	ORFSD.Seq = ORFSD.SeqBuffer;
	ORFSD.L = o.AminoL;
	ORFSD.Label = S.Label;
	ORFSD.Index = S.Index;
	ORFSD.RevComp = false;
	ORFSD.Nucleo = false;
	ORFSD.ORFParent = &o;
	return true;
}

unsigned ORF::GetNucStart(unsigned AAPos) const
{
	asserta(AAPos < AminoL);
	// In minus frames codon AAPos begins at its highest base, NucHi - 3*AAPos, and is read
	// leftward.
	return Frame > 0 ? NucLo + 3*AAPos : NucHi - 3*AAPos;
}

unsigned ORF::GetNucEnd(unsigned AAPos) const
{
	asserta(AAPos < AminoL);
	return Frame > 0 ? NucLo + 3*AAPos + 2 : NucHi - (3*AAPos + 2);
}

unsigned ORF::NucPosToAAPos(unsigned NucPos) const
{
	asserta(NucPos >= NucLo && NucPos <= NucHi);
	const unsigned k = (NucPos - NucLo)/3;
	// For a minus-frame ORF with NucLo = 1, NucHi = 9 and AminoL = 3, NucPos 2 gives k = 0, which
	// is amino position 2.
	return Frame > 0 ? k : AminoL - 1 - k;
}

unsigned ORF::GetCodonOffset(unsigned NucPos) const
{
	asserta(NucPos >= NucLo && NucPos <= NucHi);
	return Frame > 0 ? (NucPos - NucLo)%3 : (NucHi - NucPos)%3;
}

unsigned ORF::RoundDownToCodon(unsigned NucPos) const
{
	asserta(NucPos >= NucLo && NucPos <= NucHi);
	// Both strands measure the codon phase from NucLo. With NucLo = 4, position 8 rounds down to 7
	// and up to 9.
	return NucPos - (NucPos - NucLo)%3;
}

unsigned ORF::RoundUpToCodon(unsigned NucPos) const
{
	asserta(NucPos >= NucLo && NucPos <= NucHi);
	return NucPos + 2 - (NucPos - NucLo)%3;
}

void ORF::GetNucLoHi(unsigned AALo, unsigned AAHi, unsigned &Lo, unsigned &Hi) const
{
	asserta(AALo <= AAHi && AAHi < AminoL);
	if (Frame > 0)
	{
		Lo = NucLo + 3*AALo;
		Hi = NucLo + 3*AAHi + 2;
	}
	else
	{
		// In minus frames codon AAHi is the leftmost one, so it sets Lo.
		Lo = NucHi - (3*AAHi + 2);
		Hi = NucHi - 3*AALo;
	}
}

void ORF::GetNucStartEnd(unsigned AALo, unsigned AAHi, unsigned &Start, unsigned &End) const
{
	asserta(AALo <= AAHi && AAHi < AminoL);
	Start = GetNucStart(AALo);
	End = GetNucEnd(AAHi);
}

unsigned ORF::GetFirstNuc() const
{
	asserta(AminoL > 0);
	return Frame > 0 ? NucLo : NucHi;
}

unsigned ORF::RevCompPosToAAPos(unsigned RevCompPos) const
{
	asserta(RevCompPos < NucLength);
	// RevCompPos counts from the right end of the record.
	return NucPosToAAPos(NucLength - 1 - RevCompPos);
}

void ORF::LogMe() const
{
	Log("ORF seqlen %unt frame %+d NucLo %u NucHi %u\n", NucLength, Frame, NucLo, NucHi);
	SeqData SD;
	SD.Seq = NucSeq;
	SD.L = NucLength;
	std::string Again;
	// TranslateRange needs NucLo < NucHi, so an empty ORF prints an empty line.
	if (AminoL > 0)
		TranslateRange(SD, NucLo, NucHi, Frame > 0, Again);
	Log("%*.*s\n", int(Again.size()), int(Again.size()), Again.c_str());
	// The stored translation is printed under the fresh one so the two can be compared.
	Log("%*.*s\n", int(AminoL), int(AminoL), (const char *) AminoSeq);
}
