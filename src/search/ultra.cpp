#include "search/ultra.h"
#include "search/index/windexload.h"

#include <cstring>
#include <string>

#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

Ultra::Ultra()
{
	Free(true);
}

Ultra::~Ultra()
{
	Free(false);
	m_Query.Clear(false);
}

void Ultra::FreeSeedArrays()
{
	myfree(m_SeedWordCounts);
	myfree(m_SeedScores);
	myfree(m_HotSeeds);
	myfree(m_HotWordCounts);
	myfree(m_HotScores);
	myfree(m_HotOrder);
	myfree(m_HotSeeds2);
	myfree(m_TouchedSeeds);
	myfree(m_TouchedBits);
	myfree(m_TouchedBlocks);
	myfree(m_HashedMarks);
	for (unsigned i = 0; i < ULTRA_BUCKET_COUNT; ++i)
		myfree(m_Buckets[i]);
}

void Ultra::Free(bool CtorOnly)
{
	if (!CtorOnly)
	{
		delete m_Windex;
		delete m_SeqDB;
		FreeSeedArrays();
		myfree(m_QueryWords);
		myfree(m_UniqueQueryWords);
	}
	m_IsNucleo = false;
	m_RedAlpha = false;
	m_Windex = nullptr;
	m_SeqDB = nullptr;
	m_SeedCount = 0;
	m_MaxSeedCount = 0;
	m_SeedWordCounts = nullptr;
	m_SeedScores = nullptr;
	m_HotSeeds = nullptr;
	m_HotWordCounts = nullptr;
	m_HotScores = nullptr;
	m_HotCount = 0;
	m_HotOrder = nullptr;
	m_HotSeeds2 = nullptr;
	m_HotSeedCount2 = 0;
	m_TouchedSeeds = nullptr;
	m_TouchedCount = 0;
	m_TouchedBits = nullptr;
	m_TouchedBlocks = nullptr;
	m_HashedMarks = nullptr;
	for (unsigned i = 0; i < ULTRA_BUCKET_COUNT; ++i)
		m_Buckets[i] = nullptr;
	// The query is only ever a view: it owns no buffer.
	m_Query.Clear(true);
	m_MaxQueryLength = 0;
	m_QueryWordStep = 0;
	m_QueryWords = nullptr;
	m_QueryWordCount = 0;
	m_UniqueQueryWords = nullptr;
	m_UniqueQueryWordCount = 0;
	m_HotSearchCount = 0;
	m_HotSeedTotal = 0;
}

void Ultra::SetUpIndex(bool IsNucleo)
{
	m_Windex = new Windex;
	if (opt_slots != 0)
		m_Windex->Init2(IsNucleo, opt_slots);
	else
		m_Windex->Init(IsNucleo, GetWordLength(IsNucleo));
}

void Ultra::SetWindex(Windex *Wx)
{
	if (m_Windex != Wx)
	{
		delete m_Windex;
		m_Windex = Wx;
	}
	m_IsNucleo = Wx->m_IsNucleo;
	m_RedAlpha = Wx->m_RedAlpha;
}

bool Ultra::Init(const std::string &FileName, bool IsNucleo, unsigned &SeedCount,
  double &TotalLetters)
{
	SeedCount = 0;
	TotalLetters = 0;
	if (!FileName.empty())
	{
		SFasta SF;
		SF.Open(FileName);
		return FromFasta(SF, SeedCount, TotalLetters);
	}
	Free(false);
	m_SeqDB = new SeqDB;
	m_SeqDB->Init(IsNucleo);
	SetUpIndex(IsNucleo);
	m_AlnParams.InitFromCmdLine(IsNucleo);
	m_Heuristics.InitFromCmdLine(m_AlnParams);
	InitHSPFinder(IsNucleo);
	return Finish(IsNucleo);
}

bool Ultra::FromFasta(SFasta &SF, unsigned &SeedCount, double &TotalLetters)
{
	SF.Rewind();
	const bool IsNucleo = SF.GetIsNucleo();
	m_AlnParams.InitFromCmdLine(IsNucleo);
	m_Heuristics.InitFromCmdLine(m_AlnParams);
	InitHSPFinder(IsNucleo);
	// The index is set up before the first record is read, so a refused index
	// (hashed without a word length) stops the run before the loading.
	LoadFasta(SF, SeedCount, TotalLetters);
	SF.Clear();
	return Finish(IsNucleo);
}

bool Ultra::Finish(bool IsNucleo)
{
	if (opt_ssort && !IsNucleo && !m_Windex->IsHashed())
		m_Windex->InitWordScores(m_AlnParams.SubstMx);
	SetWindex(m_Windex);
	m_IsNucleo = m_SeqDB->GetIsNucleo();
	return m_IsNucleo;
}

void Ultra::InitHSPFinder(bool IsNucleo)
{
	if (m_Heuristics.HSPWordLength > 0)
		m_HSPFinder.Init(IsNucleo, &m_Heuristics, m_AlnParams.SubstMx);
}

void Ultra::InitEmpty(bool IsNucleo)
{
	unsigned SeedCount;
	double TotalLetters;
	Init(std::string(), IsNucleo, SeedCount, TotalLetters);
}

bool Ultra::FromFasta(const std::string &FileName, unsigned &SeedCount, double &TotalLetters)
{
	return Init(FileName, false, SeedCount, TotalLetters);
}

void Ultra::LoadFasta(SFasta &SF, unsigned &SeedCount, double &TotalLetters)
{
	Free(false);
	const bool IsNucleo = SF.GetIsNucleo();
	m_SeqDB = new SeqDB;
	m_SeqDB->Init(IsNucleo);
	// Labels and letters take less than the file's bytes.
	m_SeqDB->Reserve(SF.m_FileSize);
	SetUpIndex(IsNucleo);
	SetWindex(m_Windex);

	SeedCount = 0;
	TotalLetters = 0;
	const char *Name = SF.m_FileName.c_str();
	ProgressStep(0, 1000, "Reading %s, %u seqs", Name, SeedCount);
	SeqData SD;
	// A protein has no reverse complement: --rev adds the second strand of nucleotide
	// sets only.
	const bool BothStrands = (opt_rev && IsNucleo);
	// A direct index gets the file's word lists once every record is in, each list
	// made at its final size (AddSeedsTwoPass); a hashed one grows seed by seed.
	const bool TwoPass = !m_Windex->IsHashed();
	const unsigned FirstSeed = m_SeedCount;
	// A reverse-complement seed follows its forward seed, and its letters are made
	// when first read: a search reads few of them.
	auto AddLetters = [this](const SeqData &SD, bool RevComp)
	{
		AllocSeedCount(m_SeedCount + 1);
		const unsigned SeedIndex = m_SeedCount++;
		const unsigned SeedIndex2 = RevComp ? m_SeqDB->AddRevCompOf(SeedIndex - 1) :
		  m_SeqDB->AddSeq(SD.Label, SD.Seq, SD.L);
		if (SeedIndex2 != SeedIndex)
			Die("SeedIndex=%u SeedIndex2=%u", SeedIndex, SeedIndex2);
	};
	while (SF.GetNextSeqData(SD))
	{
		if (TwoPass)
		{
			AddLetters(SD, false);
			if (BothStrands)
				AddLetters(SD, true);
		}
		else
		{
			AddSeed(SD);
			if (BothStrands)
				AddRevCompSeed(SD);
		}
		++SeedCount;
		TotalLetters += SD.L;
		ProgressStep(SF.GetPctDoneX10(), 1000, "Reading %s, %u seqs", Name, SeedCount);
	}
	ProgressStep(999, 1000, "Reading %s, %s seqs", Name, IntToStr(SeedCount));
	// Both strands of a whole set into a fresh index: the forward lists first (seed i
	// the set's sequence 2i), then the lists of both strands made from them as they
	// are asked for; the same lists as indexing every seed.
	if (TwoPass && BothStrands && FirstSeed == 0 && opt_dbstep <= 1 &&
	  m_Windex->CanAddRevCompFromLists(1))
	{
		RevCompEnds Ends;
		AddSeedsTwoPass(*m_Windex, *m_SeqDB, 0, m_SeedCount/2, 1, 2, &Ends);
		m_Windex->AddRevCompEntriesFromLists(*m_SeqDB, 2, &Ends);
	}
	else if (TwoPass)
		AddSeedsTwoPass(*m_Windex, *m_SeqDB, FirstSeed, m_SeedCount, opt_dbstep);
	m_SeqDB->m_Name = SF.m_FileName;

	// The last query pointed into the reader's buffer, which does not outlive the load.
	m_Query.Clear(true);
	m_QueryWordStep = 0;
	SD.Clear(true);
}

void Ultra::MakeSeedSet(SeqDB &FileDB, bool BothStrands)
{
	m_SeqDB = new SeqDB;
	m_SeqDB->Init(m_IsNucleo);
	const unsigned SeqCount = FileDB.GetSeqCount();
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		const char *Label = FileDB.GetLabel(i);
		const byte *Seq = FileDB.GetSeq(i);
		const unsigned L = FileDB.GetSeqLength(i);
		const unsigned Index = m_SeqDB->AddSeq(Label, Seq, L);
		if (BothStrands)
			m_SeqDB->AddRevCompOf(Index);
	}
	m_SeqDB->m_Name = FileDB.m_Name;
}

// The set read from the file is copied into a set of the engine's own, which can
// grow: clustering against a library adds new seeds after the library's. The index
// is brought to the strands of this run before any search.
void Ultra::FromWDB(const std::string &FileName, unsigned &SeedCount, double &TotalLetters)
{
	Free(false);
	// Refused with the options (a .wdb index is direct, not hashed).
	asserta(opt_slots == 0);

	Windex *Wx = new Windex;
	Wx->FromFile(FileName);
	SeqDB *FileDB = Wx->m_SeqDB;
	Wx->m_SeqDB = nullptr;
	SetWindex(Wx);

	const unsigned Step = (opt_dbstep == 0) ? 1 : opt_dbstep;
	// A protein has no reverse complement whatever --rev says.
	const bool BothStrands = (opt_rev && Wx->m_IsNucleo);
	if (BothStrands)
	{
		if (!Wx->m_BothStrands)
			Wx->AddRevCompEntries(*FileDB, Step);
	}
	else
		Wx->KeepForwardEntries();
	MakeSeedSet(*FileDB, BothStrands);

	SeedCount = FileDB->GetSeqCount();
	TotalLetters = double(FileDB->GetSeqBytes());
	delete FileDB;
	m_SeedCount = m_SeqDB->GetSeqCount();
}

void Ultra::AllocSeedCount(unsigned N)
{
	if (N < m_MaxSeedCount)
		return;
	// Seed indexes are 32-bit; the capacity must stay representable.
	const uint64_t NewMax = uint64_t(N) + ULTRA_SEED_COUNT_INC;
	if (NewMax > UINT_MAX)
		Die("Ultra::AllocSeedCount(%u), too many seeds", N);
	if (opt_logmemgrows)
		Log("Ultra::AllocSeedCount(%u->%u)\n", m_MaxSeedCount, unsigned(NewMax));

	// The contents are rebuilt for every query, so nothing is carried over.
	FreeSeedArrays();
	const size_t n = size_t(NewMax);
	m_SeedWordCounts = myalloc<commonwordcount_t>(n, ALLOC_ultra);
	m_SeedScores = myalloc<float>(n, ALLOC_ultra);
	m_HotSeeds = myalloc<seqindex_t>(n, ALLOC_ultra);
	m_HotWordCounts = myalloc<commonwordcount_t>(n, ALLOC_ultra);
	m_HotScores = myalloc<float>(n, ALLOC_ultra);
	m_HotOrder = myalloc<unsigned>(n, ALLOC_ultra);
	m_HotSeeds2 = myalloc<seqindex_t>(ULTRA_HASHED_HITS_PER_SEED*n, ALLOC_ultra);
	m_TouchedSeeds = myalloc<seqindex_t>(n, ALLOC_ultra);
	const size_t BitWords = GetTouchedBitWords(NewMax);
	const size_t BlockWords = GetTouchedBlockWords(NewMax);
	m_TouchedBits = myalloc<uint64_t>(BitWords, ALLOC_ultra);
	m_TouchedBlocks = myalloc<uint64_t>(BlockWords, ALLOC_ultra);
	m_HashedMarks = myalloc<byte>(n, ALLOC_ultra);
	for (unsigned i = 0; i < ULTRA_BUCKET_COUNT; ++i)
		m_Buckets[i] = myalloc<unsigned>(n, ALLOC_ultra);
	memset(m_SeedWordCounts, 0, n*sizeof(commonwordcount_t));
	memset(m_SeedScores, 0, n*sizeof(float));
	memset(m_HashedMarks, 0, n);
	memset(m_TouchedBits, 0, BitWords*sizeof(uint64_t));
	memset(m_TouchedBlocks, 0, BlockWords*sizeof(uint64_t));
	// Every counter is 0 again, so no seed is left to clear before the next count.
	m_TouchedCount = 0;
	m_HotCount = 0;
	m_HotSeedCount2 = 0;
	m_MaxSeedCount = unsigned(NewMax);
	if (opt_logmemgrows)
		Log("Ultra::AllocSeedCount(%u) done\n", m_MaxSeedCount);
}

void Ultra::AllocSeqLength(unsigned L)
{
	if (L <= m_MaxQueryLength)
		return;
	myfree(m_QueryWords);
	myfree(m_UniqueQueryWords);
	uint64_t NewMax = uint64_t(L) + 1024;
	if (NewMax > UINT_MAX)
		NewMax = UINT_MAX;
	m_MaxQueryLength = unsigned(NewMax);
	m_QueryWords = myalloc<word_t>(NewMax, ALLOC_ultra);
	m_UniqueQueryWords = myalloc<word_t>(NewMax, ALLOC_ultra);
	m_QueryWordStep = 0;
	if (opt_logmemgrows)
		Log("Ultra::AllocSeqLength(%u)\n", m_MaxQueryLength);
}

void Ultra::SetQuery(const SeqData &SD)
{
	AllocSeqLength(SD.L);
	if (m_SeedCount > UINT_MAX - 16)
		Die("Ultra::SetQuery, too many seeds (%u)", m_SeedCount);
	AllocSeedCount(m_SeedCount + 16);
	// Label, letters, length and index; strand, alphabet and ORF link cleared.
	m_Query.Clear(true);
	m_Query.Label = SD.Label;
	m_Query.Seq = SD.Seq;
	m_Query.L = SD.L;
	m_Query.Index = SD.Index;
	m_QueryWordStep = 0;
}

void Ultra::SetQueryWords(unsigned Step)
{
	if (Step == 0)
		Step = 1;
	if (Step == m_QueryWordStep)
		return;
	const unsigned w = m_Windex->m_WordLength;
	const unsigned L = m_Query.L;
	if (m_QueryWordStep == 1 && w > 0 && L > w && m_QueryWordCount == L - w)
	{
		// Every window of the query gave a word, so word k of step 1 is the word at
		// position k, and the words of this step are every Step-th of them.
		unsigned n = 0;
		for (unsigned Pos = 0; Pos < L - w; Pos += Step)
			m_QueryWords[n++] = m_QueryWords[Pos];
		m_QueryWordCount = n;
	}
	else
		m_QueryWordCount = m_Windex->GetWords(m_Query.Seq, m_Query.L, m_QueryWords, Step);
	m_UniqueQueryWordCount = m_Windex->GetUniqueWords(m_QueryWords, m_QueryWordCount,
	  m_UniqueQueryWords);
	m_QueryWordStep = Step;
}

unsigned Ultra::AddQueryAsSeed()
{
	AllocSeedCount(m_SeedCount + 1);
	const unsigned SeedIndex = m_SeedCount++;
	const unsigned SeedIndex2 = m_SeqDB->AddSeq(m_Query.Label, m_Query.Seq, m_Query.L);
	if (SeedIndex2 != SeedIndex)
		Die("SeedIndex=%u SeedIndex2=%u", SeedIndex, SeedIndex2);

	if (!m_Windex->IsHashed())
	{
		SetQueryWords(opt_dbstep);
		m_Windex->AddSeedWords(SeedIndex, m_UniqueQueryWords, m_UniqueQueryWordCount);
		return SeedIndex;
	}

	// Hashed: non-overlapping windows, repeats included.
	const unsigned w = m_Windex->m_WordLength;
	const unsigned L = m_Query.L;
	if (L > w)
		for (uint64_t Pos = 0; Pos < L - w; Pos += w)
			m_Windex->AddWords(GetWordSlot(m_Query.Seq + Pos, w, m_Windex->m_WordCount), SeedIndex);
	return SeedIndex;
}

unsigned Ultra::AddSeed(const SeqData &SD)
{
	SetQuery(SD);
	return AddQueryAsSeed();
}

unsigned Ultra::AddRevCompSeed(const SeqData &SD)
{
	byte *RC = RevCompAlloc(SD.Seq, SD.L);
	SeqData RCSD;
	RCSD.Label = SD.Label;
	RCSD.Seq = RC;
	RCSD.L = SD.L;
	RCSD.Index = SD.Index;
	const unsigned SeedIndex = AddSeed(RCSD);
	// The seed set holds its own copy; the query view must not outlive the letters.
	m_Query.Clear(true);
	m_QueryWordStep = 0;
	myfree(RC);
	return SeedIndex;
}

const char *Ultra::GetSeedLabel(unsigned SeedIndex) const
{
	asserta(SeedIndex < m_SeedCount);
	return m_SeqDB->GetLabel(SeedIndex);
}

unsigned Ultra::GetSeedLength(unsigned SeedIndex) const
{
	asserta(SeedIndex < m_SeedCount);
	return m_SeqDB->GetSeqLength(SeedIndex);
}

const byte *Ultra::GetSeedSeq(unsigned SeedIndex) const
{
	asserta(SeedIndex < m_SeedCount);
	return m_SeqDB->GetSeq(SeedIndex);
}

void Ultra::GetSeedSeqData(unsigned SeedIndex, SeqData &SD) const
{
	asserta(SeedIndex < m_SeedCount);
	m_SeqDB->GetSeqData(SeedIndex, SD);
}

void Ultra::InitSeedSeqData(unsigned SeedIndex, SeqData &SD) const
{
	asserta(SeedIndex < m_SeedCount);
	SD.Clear(false);
	SD.Label = m_SeqDB->GetLabel(SeedIndex);
	SD.Seq = m_SeqDB->GetSeq(SeedIndex);
	SD.L = m_SeqDB->GetSeqLength(SeedIndex);
	SD.Index = SeedIndex;
}

void Ultra::Clear()
{
	m_SeedCount = 0;
	m_Query.Clear(true);
	m_QueryWordStep = 0;
	m_QueryWordCount = 0;
	m_UniqueQueryWordCount = 0;
	m_HotCount = 0;
	m_HotSeedCount2 = 0;
	// Seeds are renumbered from 0, so counters and marks left by the last search
	// must not survive under indexes that new seeds will take.
	if (m_SeedWordCounts != nullptr)
	{
		memset(m_SeedWordCounts, 0, size_t(m_MaxSeedCount)*sizeof(commonwordcount_t));
		memset(m_HashedMarks, 0, m_MaxSeedCount);
		memset(m_TouchedBits, 0, GetTouchedBitWords(m_MaxSeedCount)*sizeof(uint64_t));
		memset(m_TouchedBlocks, 0, GetTouchedBlockWords(m_MaxSeedCount)*sizeof(uint64_t));
	}
	m_TouchedCount = 0;
	if (m_Windex != nullptr)
	{
		m_Windex->ClearCounts();
		m_Windex->m_BothStrands = false;
	}
	if (m_SeqDB != nullptr)
		m_SeqDB->Init(m_IsNucleo);
}

void Ultra::SeedToFasta(FILE *f, unsigned SeedIndex, bool WithSize, uint64_t Size) const
{
	const char *Label = GetSeedLabel(SeedIndex);
	std::string Line = ">";
	if (!WithSize)
		Line += Label;
	else
	{
		const std::string SizeItem = "size=" + std::to_string(Size);
		const char *Item = strstr(Label, ";size=");
		if (Item == nullptr)
			Line += std::string(Label) + ";" + SizeItem;
		else
		{
			// The old size item goes, the fields after it stay, the new one goes last.
			Line.append(Label, size_t(Item - Label));
			const char *ItemEnd = strchr(Item + 1, ';');
			if (ItemEnd != nullptr)
				Line += ItemEnd;
			const size_t n = strlen(Label);
			if (n == 0 || Label[n - 1] != ';')
				Line += ";";
			Line += SizeItem;
		}
	}
	Line += "\n";
	WriteStdioFile(f, Line.data(), unsigned(Line.size()));
	SeqToFasta(f, GetSeedSeq(SeedIndex), GetSeedLength(SeedIndex), nullptr);
}

void Ultra::SeedsToFasta(const std::string &FileName, const std::vector<uint64_t> *Sizes) const
{
	if (FileName.empty())
		return;
	// With --rev only the forward seeds (even indexes) are written, one per cluster.
	const unsigned Stride = opt_rev ? 2 : 1;
	const unsigned RecordCount = opt_rev ? m_SeedCount/2 : m_SeedCount;
	if (Sizes != nullptr && Sizes->size() != RecordCount)
		Die("SeedsToFasta: n=%u, seeds=%u", unsigned(Sizes->size()), RecordCount);

	FILE *f = CreateStdioFile(FileName);
	if (Sizes == nullptr)
		for (unsigned SeedIndex = 0; SeedIndex < m_SeedCount; SeedIndex += Stride)
			SeedToFasta(f, SeedIndex, false, 0);
	else
		for (unsigned Record = 0; Record < RecordCount; ++Record)
		{
			const uint64_t Size = (*Sizes)[Record];
			if (opt_minsize != 0 && Size < opt_minsize)
				continue;
			SeedToFasta(f, Record*Stride, true, Size);
		}
	CloseStdioFile(f);
}
