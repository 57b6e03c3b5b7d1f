#include "commands/primers/primerkit.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "runtime/myutils.h"
#include "seq/seqdb.h"

unsigned GetDegChar(char c)
{
	switch (toupper((unsigned char) c))
	{
	case 'A': case 'C': case 'G': case 'I': case 'T': case 'U':
		return 1;
	case 'K': case 'M': case 'R': case 'S': case 'W': case 'Y':
		return 2;
	case 'B': case 'D': case 'H': case 'V':
		return 3;
	case 'N': case 'X':
		return 4;
	}
	Warning("GetDegChar(%s)", EchoText(&c, 1).c_str());
	return 2;
}

unsigned GetDeg(const byte *Seq, unsigned L)
{
	uint64_t Deg = 1;
	for (unsigned i = 0; i < L; ++i)
	{
		Deg *= GetDegChar(char(Seq[i]));
		// Letters count at most 4, so the product stays far inside 64 bits while it
		// is at most 2^32; once above, it only saturates.
		if (Deg > MAX_DEG)
			Deg = MAX_DEG + uint64_t(1);
	}
	return Deg > MAX_DEG ? MAX_DEG : unsigned(Deg);
}

unsigned GetDeg(const std::string &Seq)
{
	return GetDeg((const byte *) Seq.data(), unsigned(Seq.size()));
}

double GetTm(const byte *Seq, unsigned L)
{
	double GC = 0;
	double AT = 0;
	for (unsigned i = 0; i < L; ++i)
	{
		switch (Seq[i])
		{
		case 'G': case 'C': case 'S':
			GC += 1;
			break;
		case 'A': case 'T': case 'W':
			AT += 1;
			break;
		default:
			GC += 0.5;
			AT += 0.5;
			break;
		}
	}
	double Tm;
	if (L < 14)
		Tm = 2*AT + 4*GC;
	else
		Tm = 64.9 + 41*(GC - 16.4)/L;
	return Tm + 0.5;
}

double GetTm(const std::string &Seq)
{
	return GetTm((const byte *) Seq.data(), unsigned(Seq.size()));
}

///////////////////////////////////////////////////////////////////////////////
// Exact search.

static inline bool Agree(byte TargetChar, byte PrimerChar)
{
	return (g_NucleoCharMask[TargetChar] & g_IUPACCharMask[PrimerChar]) != 0;
}

unsigned FindPrimerRef(const byte *Seq, unsigned L, const byte *Primer, unsigned PrimerL)
{
	if (L < PrimerL)
		return UINT_MAX;
	for (unsigned p = 0; p + PrimerL <= L; ++p)
	{
		unsigned j = 0;
		while (j < PrimerL && Agree(Seq[p + j], Primer[j]))
			++j;
		if (j == PrimerL)
			return p;
	}
	return UINT_MAX;
}

// Shift-And: bit j of the state says that the last j + 1 letters match the first j + 1
// primer letters, so the top bit marks a whole hit ending at the current letter.
static void MakeShiftAndTable(const byte *Primer, unsigned PrimerL, uint64_t Tab[256])
{
	asserta(PrimerL >= 1 && PrimerL <= 64);
	for (unsigned c = 0; c < 256; ++c)
	{
		uint64_t Bits = 0;
		for (unsigned j = 0; j < PrimerL; ++j)
			if (Agree(byte(c), Primer[j]))
				Bits |= uint64_t(1) << j;
		Tab[c] = Bits;
	}
}

static unsigned ShiftAnd(const byte *Seq, unsigned L, unsigned PrimerL, const uint64_t Tab[256])
{
	if (L < PrimerL)
		return UINT_MAX;
	const uint64_t Top = uint64_t(1) << (PrimerL - 1);
	uint64_t D = 0;
	for (unsigned i = 0; i < L; ++i)
	{
		D = ((D << 1) | 1) & Tab[Seq[i]];
		if (D & Top)
			return i + 1 - PrimerL;
	}
	return UINT_MAX;
}

unsigned FindPrimer(const byte *Seq, unsigned L, const byte *Primer, unsigned PrimerL)
{
	if (PrimerL == 0 || PrimerL > 64)
		return FindPrimerRef(Seq, L, Primer, PrimerL);
	uint64_t Tab[256];
	MakeShiftAndTable(Primer, PrimerL, Tab);
	return ShiftAnd(Seq, L, PrimerL, Tab);
}

static unsigned FinishSearch(const SeqDB &Targets, const unsigned *Pos, unsigned &AvgPos)
{
	unsigned HitCount = 0;
	double SumPos = 0;
	for (unsigned t = 0; t < Targets.GetSeqCount(); ++t)
	{
		if (Pos[t] == UINT_MAX)
			continue;
		++HitCount;
		SumPos += Pos[t];
	}
	AvgPos = (HitCount == 0 ? 0 : unsigned(SumPos/HitCount));
	return HitCount;
}

unsigned SearchPrimerRef(const SeqDB &Targets, const byte *Primer, unsigned PrimerL,
  unsigned *Pos, unsigned &AvgPos)
{
	for (unsigned t = 0; t < Targets.GetSeqCount(); ++t)
		Pos[t] = FindPrimerRef(Targets.GetSeq(t), Targets.GetSeqLength(t), Primer, PrimerL);
	return FinishSearch(Targets, Pos, AvgPos);
}

unsigned SearchPrimer(const SeqDB &Targets, const byte *Primer, unsigned PrimerL,
  unsigned *Pos, unsigned &AvgPos)
{
	if (PrimerL == 0 || PrimerL > 64)
		return SearchPrimerRef(Targets, Primer, PrimerL, Pos, AvgPos);
	uint64_t Tab[256];
	MakeShiftAndTable(Primer, PrimerL, Tab);
	for (unsigned t = 0; t < Targets.GetSeqCount(); ++t)
		Pos[t] = ShiftAnd(Targets.GetSeq(t), Targets.GetSeqLength(t), PrimerL, Tab);
	return FinishSearch(Targets, Pos, AvgPos);
}

///////////////////////////////////////////////////////////////////////////////
// Best hit with mismatches.

void GetBestHitRef(const byte *Seq, unsigned L, const byte *Primer, unsigned PrimerL,
  unsigned &Pos, unsigned &Diffs)
{
	Pos = UINT_MAX;
	Diffs = UINT_MAX;
	if (L < PrimerL)
		return;
	for (unsigned p = 0; p + PrimerL <= L; ++p)
	{
		unsigned d = 0;
		for (unsigned j = 0; j < PrimerL; ++j)
			if (!Agree(Seq[p + j], Primer[j]))
				++d;
		if (d < Diffs)
		{
			Diffs = d;
			Pos = p;
		}
	}
}

PrimerHitFinder::~PrimerHitFinder()
{
	myfree(m_Vecs);
}

void PrimerHitFinder::SetPrimers(const std::vector<std::string> &Primers)
{
	asserta(Primers.size() <= 8);
	m_Primers = Primers;
	m_SlotMask.clear();
	m_MaskSlot.clear();
	for (const std::string &P : m_Primers)
	{
		std::vector<unsigned> Slots;
		for (char c : P)
		{
			const byte Mask = g_IUPACCharMask[byte(c)];
			if (Mask == 0)
			{
				Slots.push_back(UINT_MAX);
				continue;
			}
			unsigned s = 0;
			while (s < m_SlotMask.size() && m_SlotMask[s] != Mask)
				++s;
			if (s == m_SlotMask.size())
				m_SlotMask.push_back(Mask);
			Slots.push_back(s);
		}
		m_MaskSlot.push_back(Slots);
	}
	m_L = 0;
	m_Words = 0;
}

void PrimerHitFinder::SetSeq(const byte *Seq, unsigned L)
{
	// Offsets are taken 64 at a time from a word boundary, and an offset's window
	// reaches at most 63 letters past the sequence's last primer-start, so one word of
	// zero padding after the letters keeps every read inside the vectors.
	const uint64_t Words64 = (uint64_t(L) + 63)/64 + 2;
	asserta(Words64 < UINT_MAX/16);
	const unsigned Words = unsigned(Words64);
	const unsigned SlotCount = unsigned(m_SlotMask.size());
	if (Words > m_MaxWords)
	{
		myfree(m_Vecs);
		m_MaxWords = Words + 256;
		m_Vecs = myalloc<uint64_t>(uint64_t(m_MaxWords)*(SlotCount == 0 ? 1 : SlotCount),
		  ALLOC_primer1);
	}
	m_L = L;
	m_Words = Words;
	for (unsigned w = 0; w < Words; ++w)
	{
		uint64_t Base[4] = { 0, 0, 0, 0 };
		const unsigned Lo = w*64;
		if (Lo < L)
		{
			const unsigned n = std::min(64u, L - Lo);
			const byte *s = Seq + Lo;
			for (unsigned k = 0; k < n; ++k)
			{
				const uint64_t m = g_NucleoCharMask[s[k]];
				Base[0] |= (m & 1) << k;
				Base[1] |= ((m >> 1) & 1) << k;
				Base[2] |= ((m >> 2) & 1) << k;
				Base[3] |= ((m >> 3) & 1) << k;
			}
		}
		for (unsigned Slot = 0; Slot < SlotCount; ++Slot)
		{
			const byte Mask = m_SlotMask[Slot];
			uint64_t v = 0;
			for (unsigned b = 0; b < 4; ++b)
				if (Mask & (1u << b))
					v |= Base[b];
			m_Vecs[uint64_t(Slot)*m_MaxWords + w] = v;
		}
	}
}

void PrimerHitFinder::GetBestHit(unsigned PrimerIndex, unsigned &Pos, unsigned &Diffs) const
{
	asserta(PrimerIndex < m_Primers.size());
	const unsigned PrimerL = unsigned(m_Primers[PrimerIndex].size());
	const unsigned *Slots = m_MaskSlot[PrimerIndex].data();
	Pos = UINT_MAX;
	Diffs = UINT_MAX;
	if (m_L < PrimerL)
		return;
	if (PrimerL == 0)
	{
		Pos = 0;
		Diffs = 0;
		return;
	}

	unsigned PlaneCount = 0;
	while (PlaneCount < 32 && (uint64_t(1) << PlaneCount) <= PrimerL)
		++PlaneCount;

	const unsigned OffsetCount = m_L - PrimerL + 1;
	for (unsigned Base = 0; Base < OffsetCount; Base += 64)
	{
		// Plane q holds bit q of every lane's mismatch count; lane k is offset Base + k.
		uint64_t Planes[32];
		for (unsigned q = 0; q < PlaneCount; ++q)
			Planes[q] = 0;
		const unsigned BaseWord = Base/64;
		for (unsigned j = 0; j < PrimerL; ++j)
		{
			uint64_t Miss;
			if (Slots[j] == UINT_MAX)
				Miss = ~uint64_t(0);
			else
			{
				const uint64_t *v = m_Vecs + uint64_t(Slots[j])*m_MaxWords + BaseWord + j/64;
				const unsigned s = j%64;
				const uint64_t Match = (s == 0 ? v[0] : (v[0] >> s) | (v[1] << (64 - s)));
				Miss = ~Match;
			}
			for (unsigned q = 0; q < PlaneCount && Miss != 0; ++q)
			{
				const uint64_t Carry = Planes[q] & Miss;
				Planes[q] ^= Miss;
				Miss = Carry;
			}
		}

		const unsigned Lanes = std::min(64u, OffsetCount - Base);
		uint64_t Cand = (Lanes == 64 ? ~uint64_t(0) : (uint64_t(1) << Lanes) - 1);
		unsigned Min = 0;
		for (unsigned q = PlaneCount; q > 0; --q)
		{
			const uint64_t Zero = Cand & ~Planes[q - 1];
			if (Zero != 0)
				Cand = Zero;
			else
				Min |= 1u << (q - 1);
		}
		// Strictly lower only: the first offset of the lowest count is kept.
		if (Min < Diffs)
		{
			Diffs = Min;
			Pos = Base + unsigned(__builtin_ctzll(Cand));
			if (Diffs == 0)
				return;
		}
	}
}

///////////////////////////////////////////////////////////////////////////////
// Distinct reads.

static byte *g_UniqueTable;
static std::vector<unsigned> g_UniqueTouched;

unsigned GetReadBucket(const byte *Seq, unsigned L)
{
	uint64_t h = 0;
	uint32_t a = 63689;
	for (unsigned i = 0; i < L; ++i)
	{
		h = h*a + uint64_t(toupper(Seq[i]));
		a = a*378551u;
	}
	return unsigned(h%UNIQUE_BUCKETS);
}

void UniqueCounter::Begin()
{
	if (g_UniqueTable == nullptr)
	{
		g_UniqueTable = myalloc<byte>(UNIQUE_BUCKETS, ALLOC_primer1);
		memset(g_UniqueTable, 0, UNIQUE_BUCKETS);
	}
	asserta(g_UniqueTouched.empty());
}

void UniqueCounter::Add(const byte *Seq, unsigned L)
{
	const unsigned b = GetReadBucket(Seq, L);
	if (g_UniqueTable[b] == 0)
	{
		g_UniqueTable[b] = 1;
		g_UniqueTouched.push_back(b);
	}
}

unsigned UniqueCounter::End()
{
	const unsigned n = unsigned(g_UniqueTouched.size());
	for (unsigned b : g_UniqueTouched)
		g_UniqueTable[b] = 0;
	g_UniqueTouched.clear();
	return n;
}

unsigned CountUniqueSeqs(const SeqDB &Reads)
{
	UniqueCounter UC;
	UC.Begin();
	for (unsigned i = 0; i < Reads.GetSeqCount(); ++i)
		UC.Add(Reads.GetSeq(i), Reads.GetSeqLength(i));
	return UC.End();
}

unsigned CountUniqueSeqsRef(const SeqDB &Reads)
{
	std::vector<bool> Seen(UNIQUE_BUCKETS, false);
	unsigned n = 0;
	for (unsigned i = 0; i < Reads.GetSeqCount(); ++i)
	{
		const unsigned b = GetReadBucket(Reads.GetSeq(i), Reads.GetSeqLength(i));
		if (!Seen[b])
		{
			Seen[b] = true;
			++n;
		}
	}
	return n;
}

// The reads are hashed where they lie in the targets: copying them into a set first
// would give the same buckets.
double GetReadSens(const SeqDB &Targets, unsigned ReadLength, unsigned PrimerL, bool Fwd,
  const unsigned *Pos)
{
	const unsigned N = Targets.GetSeqCount();
	UniqueCounter UC;
	UC.Begin();
	for (unsigned t = 0; t < N; ++t)
	{
		const unsigned P = Pos[t];
		if (P == UINT_MAX)
			continue;
		const uint64_t TL = Targets.GetSeqLength(t);
		const byte *T = Targets.GetSeq(t);
		if (Fwd)
		{
			if (uint64_t(P) + ReadLength < TL)
				UC.Add(T + P, ReadLength);
		}
		else
		{
			const uint64_t End = uint64_t(P) + PrimerL;
			asserta(End <= TL);
			if (ReadLength <= End)
				UC.Add(T + (End - ReadLength), ReadLength);
		}
	}
	return GetPct(UC.End(), N);
}

///////////////////////////////////////////////////////////////////////////////
// Enumeration.

void CheckPrimerWeights()
{
	const double fc = opt_fc;
	const double fs = opt_fs;
	if (!std::isfinite(fc) || fc < 0)
		Die("--fc must be a finite number, zero or more");
	if (!std::isfinite(fs) || fs < 0)
		Die("--fs must be a finite number, zero or more");
	if (fc == 0 && fs == 0)
		Die("--fc and --fs cannot both be zero");
}

static void CheckDupes(const SeqDB &Cands)
{
	const unsigned N = Cands.GetSeqCount();
	std::unordered_map<std::string, unsigned> First;
	unsigned BestI = UINT_MAX;
	std::string BestSeq;
	for (unsigned j = 0; j < N; ++j)
	{
		std::string s((const char *) Cands.GetSeq(j), Cands.GetSeqLength(j));
		auto p = First.find(s);
		if (p == First.end())
			First[s] = j;
		else if (p->second < BestI)
		{
			BestI = p->second;
			BestSeq = s;
		}
	}
	if (BestI != UINT_MAX)
		Die("Dupe primer '%s'", EchoText(BestSeq).c_str());
}

PrimerEnumParams GetPrimerEnumParams()
{
	PrimerEnumParams Params;
	Params.ReadLength = opt_readlength;
	Params.MinCovPct = opt_mincov;
	Params.MaxDeg = opt_maxdeg;
	return Params;
}

PrimerEnumResult EnumPrimers(const SeqDB &Cands, const SeqDB &Targets,
  const PrimerEnumParams &Params)
{
	CheckDupes(Cands);

	const unsigned CandCount = Cands.GetSeqCount();
	const unsigned TargetCount = Targets.GetSeqCount();
	const unsigned MaxDeg = Params.MaxDeg;
	PrimerEnumResult Result;
	Result.CandCount = CandCount;
	Result.MaxDeg = MaxDeg;
	std::vector<PrimerData> &PDs = Result.PDs;
	const size_t PosCount = (TargetCount == 0 ? 1 : TargetCount);
	unsigned *PosF = myalloc<unsigned>(PosCount, ALLOC_primer1);
	unsigned *PosR = myalloc<unsigned>(PosCount, ALLOC_primer1);
	byte *RC = myalloc<byte>(size_t(Cands.GetMaxSeqLength()) + 1, ALLOC_primer1);
	std::vector<bool> Hit(TargetCount, false);
	unsigned Skipped = 0;

	for (unsigned i = 0; i < CandCount; ++i)
	{
		ProgressStep(i, CandCount, "Searching");
		const byte *Seq = Cands.GetSeq(i);
		const unsigned L = Cands.GetSeqLength(i);
		const unsigned Deg = (MaxDeg == 0 ? 0 : GetDeg(Seq, L));
		if (Deg > MaxDeg)
		{
			// Left out in silence, a primer's absence would be read as a primer that
			// matches nothing.
			if (++Skipped <= MAX_DEG_WARNINGS)
				Warning("Primer %s (%s) left out: degeneracy %u is above --maxdeg %u",
				  EchoText(Cands.GetLabel(i)).c_str(), EchoText((const char *) Seq, L).c_str(),
				  Deg, MaxDeg);
			continue;
		}

		unsigned AvgPos = 0;
		const unsigned HitsF = SearchPrimer(Targets, Seq, L, PosF, AvgPos);
		const byte *Chosen = Seq;
		const unsigned *ChosenPos = PosF;
		unsigned Hits = HitsF;
		if (Params.RevComp)
		{
			RevCompIUPAC(Seq, L, RC);
			unsigned AvgPosR = 0;
			const unsigned HitsR = SearchPrimer(Targets, RC, L, PosR, AvgPosR);
			if (HitsR > HitsF)
			{
				Chosen = RC;
				ChosenPos = PosR;
				Hits = HitsR;
				AvgPos = AvgPosR;
			}
		}

		for (unsigned t = 0; t < TargetCount; ++t)
			if (ChosenPos[t] != UINT_MAX)
				Hit[t] = true;

		const double CovPct = GetPct(Hits, TargetCount);
		if (CovPct < Params.MinCovPct)
			continue;

		PrimerData PD;
		PD.Label = Cands.GetLabel(i);
		PD.Seq.assign((const char *) Chosen, L);
		PD.CovPct = CovPct;
		PD.Pos = myalloc<unsigned>(PosCount, ALLOC_primer1);
		if (TargetCount > 0)
			memcpy(PD.Pos, ChosenPos, TargetCount*sizeof(unsigned));
		PD.AvgPos = AvgPos;
		if (Params.WantSens)
		{
			const double SensF = GetReadSens(Targets, Params.ReadLength, L, true, PD.Pos);
			const double SensR = GetReadSens(Targets, Params.ReadLength, L, false, PD.Pos);
			PD.SensPct = std::max(SensF, SensR);
			PD.Fwd = (SensF >= SensR);
			Result.MaxCov = std::max(Result.MaxCov, PD.CovPct);
			Result.MaxSens = std::max(Result.MaxSens, PD.SensPct);
		}
		PDs.push_back(PD);
	}

	if (Skipped > MAX_DEG_WARNINGS)
		Warning("%u more primers left out: degeneracy above --maxdeg %u",
		  Skipped - MAX_DEG_WARNINGS, MaxDeg);
	Result.DegSkipped = Skipped;

	const double fc = opt_fc;
	const double fs = opt_fs;
	for (PrimerData &PD : PDs)
		PD.Score = (fc*PD.CovPct + fs*PD.SensPct)/(fc + fs);
	// Stable, so equal scores keep candidate-file order and every build lists alike.
	std::stable_sort(PDs.begin(), PDs.end(),
	  [](const PrimerData &a, const PrimerData &b) { return a.Score > b.Score; });

	myfree(PosF);
	myfree(PosR);
	myfree(RC);
	Result.TargetsHit = unsigned(std::count(Hit.begin(), Hit.end(), true));
	return Result;
}

void ReportPrimerCount(uint64_t Count, uint64_t Total, const char *What,
  const std::string &WhyNone)
{
	Progress("%" PRIu64 " of %" PRIu64 " %s (%.1f%%)\n", Count, Total, What,
	  GetPct(double(Count), double(Total)));
	if (Count == 0)
		Warning("%s", WhyNone.c_str());
}

std::string ZeroMatchText(const PrimerEnumResult &Enum, PrimersPerMatch Need,
  const std::string &Head, const std::string &UsualCause)
{
	const unsigned Skipped = Enum.DegSkipped;
	std::string Count;
	StrPrintf(Count, "%u of %u primers left out for degeneracy above --maxdeg %u", Skipped,
	  Enum.CandCount, Enum.MaxDeg);
	if (Skipped > 0 && Enum.CandCount - Skipped < unsigned(Need))
	{
		const char *Tail = (Need == PrimersPerMatch::Pair ? ", too few left to make a pair" : "");
		return Head + ": " + Count + Tail + " (raise --maxdeg, or give 0 for no limit)";
	}
	if (Skipped == 0)
		return Head + UsualCause;
	return Head + UsualCause + "; " + Count;
}

void FreePrimerDatas(std::vector<PrimerData> &PDs)
{
	for (PrimerData &PD : PDs)
	{
		myfree(PD.Pos);
		PD.Pos = nullptr;
	}
	PDs.clear();
}

void ReadPrimerFile(const std::string &FileName, SeqDB &DB)
{
	const unsigned SavedMinLen = opt_minlen;
	opt_minlen = 1;
	DB.FromFasta(FileName);
	opt_minlen = SavedMinLen;
}
