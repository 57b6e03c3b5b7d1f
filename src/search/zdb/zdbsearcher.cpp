#include "search/zdb/zdbsearcher.h"

#include <algorithm>
#include <mutex>

#include "align/alignresult.h"
#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/pathinfo.h"
#include "search/zdb/accepter.h"
#include "search/zdb/hitmgr.h"
#include "search/zdb/zdb.h"
#include "search/zdb/zdbextend.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"

namespace
{

// How far ahead the scan asks for memory: in kept words, and in postings of a list.
const unsigned PREFETCH_WORDS = 32;
const unsigned PREFETCH_POSTINGS = 6;

// The trace header goes out once per process, and before the first trace line of any
// worker: call_once holds the other workers back until it is written.
std::once_flag g_QTVHeaderOnce;

// Word texts of the calling thread.
thread_local char t_WordStr[64];

const char *LabelOf(const char *Label)
{
	return Label == 0 ? "" : Label;
}

} // namespace

ZDBSearcher::~ZDBSearcher()
{
	if (m_Target != 0)
		m_Target->Down();
	if (m_PI != 0)
		m_PI->Down();
	m_Target = nullptr;
	m_PI = nullptr;
	myfree(m_Sizes);
	myfree(m_Lists);
	myfree(m_Seqs);
	myfree(m_SeqLengths);
	myfree(m_Labels);
	myfree(m_SeqCounts);
	myfree(m_FirstSeqIndexes);
	myfree(m_QueryWords.Data);
	myfree(m_WordOrder.Data);
	myfree(m_QueryWordScores.Data);
	myfree(m_QueryProfile.Data);
	myfree(m_QueryProfileInt.Data);
}

void ZDBSearcher::AllocQuery(unsigned L)
{
	m_QueryWords.Alloc(L);
	m_WordOrder.Alloc(L);
	m_QueryWordScores.Alloc(L);
	m_QueryProfile.Alloc(L);
	m_QueryProfileInt.Alloc(L);
}

unsigned ZDBSearcher::SeqToWord(const byte *Seq) const
{
	unsigned Word = 0;
	for (unsigned j = 0; j < m_PatternLength; ++j)
	{
		if (m_Pattern[j] == 0)
			continue;
		const byte Letter = m_CharToLetter[Seq[j]];
		if (Letter == INVALID_LETTER)
			return UINT_MAX;
		Word = Word*m_AlphaSize + Letter;
	}
	return Word;
}

const char *ZDBSearcher::WordToStr(unsigned Word) const
{
	asserta(m_PatternLength < 64);
	char *s = t_WordStr;
	if (Word == UINT_MAX)
	{
		for (unsigned j = 0; j < m_PatternLength; ++j)
			s[j] = '*';
	}
	else
	{
		// The last used position is the least significant digit.
		for (unsigned k = 0; k < m_PatternLength; ++k)
		{
			const unsigned j = m_PatternLength - 1 - k;
			if (m_Pattern[j] == 0)
				s[j] = '.';
			else
			{
				s[j] = char(m_LetterToChar[Word%m_AlphaSize]);
				Word /= m_AlphaSize;
			}
		}
	}
	s[m_PatternLength] = 0;
	return s;
}

void ZDBSearcher::SetQueryWords()
{
	const unsigned L = m_QueryLength;
	const unsigned WordCount = (L >= m_PatternLength) ? L - m_PatternLength + 1 : 0;
	asserta(WordCount <= m_QueryWords.MaxSize);
	unsigned *Words = m_QueryWords.Data;
	for (unsigned p = 0; p < WordCount; ++p)
		Words[p] = SeqToWord(m_QuerySeq + p);
	m_WordCount = WordCount;
}

void ZDBSearcher::LogQueryWords() const
{
	const unsigned *Order = m_WordOrder.Data;
	const unsigned *Words = m_QueryWords.Data;
	const float *Scores = m_QueryWordScores.Data;
	Log("\n");
	Log("Q>%s\n", LabelOf(m_Query->m_Label));
	Log("  Pos  Score     Seq  RedSeq\n");
	Log("-----  -----  ------  ------\n");
	for (unsigned k = 0; k < m_WordCount; ++k)
	{
		const unsigned p = Order[k];
		if (Scores[p] == ZDB_INVALID_WORD_SCORE || Words[p] == UINT_MAX)
			break;
		// Never past the query's last letter: a pattern may be shorter than six.
		const int Prec = int(std::min(6u, m_QueryLength - p));
		Log("%5u  %6.*s  %s\n", p, Prec, (const char *) (m_QuerySeq + p), WordToStr(Words[p]));
	}
}

void ZDBSearcher::Trace(unsigned QueryPos, unsigned TargetPos, unsigned Word,
  const ZDBSegment &Seg, const char *TargetLabel) const
{
	std::call_once(g_QTVHeaderOnce, []
	  {
		Log("@QTV  Y   QPos   TPos      Word      Word       Seq   WScore  UXScore  MinScore  Labels\n");
		Log("@QTV  -  -----  -----  --------  --------  --------  -------  -------  --------  ------\n");
	  });
	const int PL = int(m_PatternLength);
	Log("@QTV  %c  %5u  %5u  %08lx  %s  %*.*s  %7.1f  %7.1f  %8.1f  %s, %s\n", 'Y', QueryPos,
	  TargetPos, (unsigned long) Word, WordToStr(Word), PL, PL,
	  (const char *) (m_QuerySeq + QueryPos), m_WordScores[Word], Seg.Score,
	  m_MinUngappedScore, LabelOf(m_Query->m_Label), LabelOf(TargetLabel));
}

void ZDBSearcher::DieDamaged(unsigned Split, unsigned Word, unsigned TargetIndex,
  unsigned StoredPos) const
{
	const std::string &Name = m_Index->m_FileName.empty() ? opt_zdb : m_Index->m_FileName;
	if (TargetIndex >= m_SeqCounts[Split])
		Die("Damaged index %s: split %u, a posting of word %u names sequence %u of %u",
		  Name.c_str(), Split, Word, TargetIndex, m_SeqCounts[Split]);
	Die("Damaged index %s: split %u, a posting of word %u at stored position %u is not a "
	  "place of that word in sequence %u (length %u)", Name.c_str(), Split, Word, StoredPos,
	  TargetIndex, m_SeqLengths[Split][TargetIndex]);
}

// The tables of a word are one random place in arrays of millions of entries: ask for
// its counts and list pointers some words ahead (Stage 0) and for the start of its
// lists, whose pointers are then at hand, half as far ahead (Stage 1).
void ZDBSearcher::PrefetchWord(unsigned k, unsigned Stage) const
{
	if (k >= m_WordCount)
		return;
	const unsigned Word = m_QueryWords.Data[m_WordOrder.Data[k]];
	if (Word == UINT_MAX)
		return;
	for (unsigned s = 0; s < m_SplitCount; ++s)
	{
		if (Stage == 0)
		{
			__builtin_prefetch(m_Sizes[s] + Word);
			__builtin_prefetch(m_Lists[s] + Word);
		}
		else if (m_Lists[s][Word] != 0)
			__builtin_prefetch(m_Lists[s][Word]);
	}
}

void ZDBSearcher::SearchWord(unsigned QueryPos, unsigned Word)
{
	++m_Seeds;
	const float X = m_XDropU;
	const float MinScore = m_MinUngappedScore;
	const float *const *Rows = m_QueryProfile.Data;
	const unsigned QL = m_QueryLength;
	const ZDB &Index = *m_Index;
	HitMgr &HM = *m_HitMgr;

	for (unsigned s = 0; s < m_SplitCount; ++s)
	{
		const unsigned n = m_Sizes[s][Word];
		if (n == 0)
			continue;
		const uint32_t *List = m_Lists[s][Word];
		const unsigned SeqCount = m_SeqCounts[s];
		const unsigned FirstSeqIndex = m_FirstSeqIndexes[s];
		byte *const *Seqs = m_Seqs[s];
		const unsigned *SeqLengths = m_SeqLengths[s];

		// The target of the previous posting. A target's postings are consecutive in a
		// list and in ascending position order, so each one is resolved from just past
		// the one before.
		unsigned CachedIndex = UINT_MAX;
		unsigned GlobalIndex = 0;
		const byte *T = nullptr;
		unsigned TL = 0;
		unsigned After = 0;
		for (unsigned i = 0; i < n; ++i)
		{
			// Postings name targets all over the index: ask for the letters of one a
			// few places ahead, near its stored position, before they are needed.
			if (i + PREFETCH_POSTINGS < n)
			{
				const uint32_t Ahead = List[i + PREFETCH_POSTINGS];
				const unsigned AheadIndex = ZDBPostingSeq(Ahead);
				if (AheadIndex < SeqCount)
					__builtin_prefetch(Seqs[AheadIndex] + ZDBPostingPos(Ahead));
			}
			const uint32_t Posting = List[i];
			const unsigned TargetIndex = ZDBPostingSeq(Posting);
			const unsigned StoredPos = ZDBPostingPos(Posting);
			if (TargetIndex != CachedIndex)
			{
				if (TargetIndex >= SeqCount)
					DieDamaged(s, Word, TargetIndex, StoredPos);
				CachedIndex = TargetIndex;
				GlobalIndex = FirstSeqIndex + TargetIndex;
				T = Seqs[TargetIndex];
				TL = SeqLengths[TargetIndex];
				After = 0;
			}
			const unsigned TargetPos = Index.ResolvePos(T, TL, Word, StoredPos, After);
			if (TargetPos == UINT_MAX)
				DieDamaged(s, Word, TargetIndex, StoredPos);
			After = TargetPos + 1;

			if (HM.m_HitCount != 0 && HM.IsCovered(GlobalIndex, TargetPos))
				continue;

			++m_SeedPairs;
			ZDBSegment Seg;
			if (m_UseInt)
				ZDBExtendUngappedT<int>(m_QueryProfileInt.Data, QL, T, TL, QueryPos, TargetPos,
				  m_XDropUInt, Seg);
			else
				ZDBExtendUngapped(Rows, QL, T, TL, QueryPos, TargetPos, X, Seg);
			if (Seg.Score < MinScore)
				continue;
			if (opt_log_qtv)
				Trace(QueryPos, TargetPos, Word, Seg, m_Labels[s][TargetIndex]);
			if (Seg.Len == 0)
				continue;
			unsigned RunStart = 0;
			unsigned RunLen = 0;
			if (!ZDBFindAnchor(Rows, T, Seg, RunStart, RunLen))
				continue;

			++m_GappedExtensions;
			if (m_PI == 0)
				m_PI = GetPathInfo(m_OM);
			::HSP H;
			XDropAlignPI(m_XDPMem, m_QuerySeq, QL, T, TL, Seg.QLo + RunStart,
			  Seg.TLo + RunStart, RunLen, *m_AP, m_XDropG, H, m_PI);
			if (!(H.Score > 0))
				continue;
			const float E = m_ES->GetEvalue(H.Score, QL, true);
			if (E > m_MaxEvalue)
			{
				++m_Rejects;
				continue;
			}

			// One target record serves every hit on that target in this call; it
			// points at the index's letters and label.
			if (m_Target == 0 || m_Target->m_Index != int(GlobalIndex))
			{
				if (m_Target != 0)
					m_Target->Down();
				m_Target = GetSeqInfo(m_OM);
				m_Target->Init(int(GlobalIndex), m_Labels[s][TargetIndex], T, TL);
			}
			AlignResult *AR = GetAlignResult(m_OM);
			AR->CreateLocalGapped(m_Query, m_Target, H, m_PI);
			HM.AppendHit(AR);
			AR->Down();
			m_PI->Down();
			m_PI = nullptr;
		}
	}

	if (m_Target != 0)
	{
		m_Target->Down();
		m_Target = nullptr;
	}
	if (m_PI != 0)
	{
		m_PI->Down();
		m_PI = nullptr;
	}
}

void ZDBSearcher::Search(SeqInfo *Query)
{
	asserta(Query != 0);
	if (opt_log_query)
	{
		// The progress line belongs to worker 0; the others write to the log only.
		const char *Mem = MemBytesToStr(GetMemUseBytes());
		if (GetThreadIndex() == 0)
			ProgressLog("%s Q>%s\n", Mem, EchoText(LabelOf(Query->m_Label)).c_str());
		else
			Log("%s Q>%s\n", Mem, LabelOf(Query->m_Label));
	}

	m_HitMgr->SetQuery(Query);
	m_Query = Query;
	m_QuerySeq = Query->m_Seq;
	const unsigned L = Query->m_L;
	m_QueryLength = L;
	m_MinUngappedScore = m_ES->GetMinUngappedScore(L);

	AllocQuery(L);
	const float **Profile = m_QueryProfile.Data;
	for (unsigned i = 0; i < L; ++i)
		Profile[i] = m_SubstMx[m_QuerySeq[i]];
	m_UseInt = m_IntMx.UsableFor(L);
	if (m_UseInt)
	{
		const int **ProfileInt = m_QueryProfileInt.Data;
		for (unsigned i = 0; i < L; ++i)
			ProfileInt[i] = m_IntMx.Rows[m_QuerySeq[i]];
	}

	SetQueryWords();
	const unsigned WordCount = m_WordCount;
	const unsigned *Words = m_QueryWords.Data;
	float *Scores = m_QueryWordScores.Data;
	for (unsigned p = 0; p < WordCount; ++p)
	{
		const unsigned Word = Words[p];
		Scores[p] = (Word == UINT_MAX) ? ZDB_INVALID_WORD_SCORE : m_WordScores[Word];
	}

	// Rarest first; equal scores by query position, so the scan order, and with it
	// the hits, depend on the query alone.
	unsigned *Order = m_WordOrder.Data;
	for (unsigned p = 0; p < WordCount; ++p)
		Order[p] = p;
	std::sort(Order, Order + WordCount, [Scores](unsigned a, unsigned b)
	  {
		return Scores[a] < Scores[b] || (Scores[a] == Scores[b] && a < b);
	  });

	if (opt_log_query_words)
		LogQueryWords();

	// Truncated, not rounded: 9 words at 0.8 search 7.
	unsigned KeepCount = unsigned(double(WordCount)*opt_accel);
	if (KeepCount > WordCount)
		KeepCount = WordCount;
	for (unsigned k = 0; k < KeepCount; ++k)
	{
		const unsigned p = Order[k];
		const unsigned Word = Words[p];
		// Words outside the alphabet sort last: the first one ends the scan.
		if (Scores[p] == ZDB_INVALID_WORD_SCORE || Word == UINT_MAX)
			break;
		PrefetchWord(k + PREFETCH_WORDS, 0);
		PrefetchWord(k + PREFETCH_WORDS/2, 1);
		SearchWord(p, Word);
	}

	AddStat(g_SearchStats.Seeds, m_Seeds);
	AddStat(g_SearchStats.SeedPairs, m_SeedPairs);
	AddStat(g_SearchStats.GappedExtensions, m_GappedExtensions);
	AddStat(g_SearchStats.Rejects, m_Rejects);
	m_Seeds = 0;
	m_SeedPairs = 0;
	m_GappedExtensions = 0;
	m_Rejects = 0;

	m_HitMgr->OnQueryDone(Query);
	m_Query = nullptr;
	m_QuerySeq = nullptr;
}
