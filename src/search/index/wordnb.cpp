#include "search/index/wordnb.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "align/hsp/hspfinder.h"
#include "runtime/myutils.h"
#include "seq/alpha.h"

namespace
{

const char NB_LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";
static_assert(sizeof(NB_LETTERS) == NB_ALPHA_SIZE + 1, "one letter per code");

// Room for the longest accepted word (GetMaxNeighborhoodWordLength).
const unsigned NB_MAX_K = 8;

typedef float NbSubMx[NB_ALPHA_SIZE][NB_ALPHA_SIZE];

// Letter codes of a word, first letter first.
void GetWordLetters(unsigned Word, unsigned k, byte *Letters)
{
	for (unsigned p = k; p > 0; --p)
	{
		Letters[p - 1] = byte(Word%NB_ALPHA_SIZE);
		Word /= NB_ALPHA_SIZE;
	}
}

// The plain score of two words from their letters: the sum starts at 0 and adds the
// positions in order, the order every other form of the score keeps.
float GetPairScorePlain(const NbSubMx &Sub, unsigned k, const byte *Li, const byte *Lj)
{
	float Score = 0;
	for (unsigned p = 0; p < k; ++p)
		Score += Sub[Li[p]][Lj[p]];
	return Score;
}

// The neighbours of one word, enumerated letter by letter in increasing code order.
// A prefix of m letters carries the sum of its m positions (the plain sum's first m
// additions); it is skipped when even the best letter at every remaining position
// cannot bring it to T.
class NbScan
{
public:
	unsigned m_k = 0;
	double m_T = 0;
	const float *m_Rows[NB_MAX_K] = {};
	float m_Best[NB_MAX_K] = {};

	NbScan(const NbSubMx &Sub, unsigned k, double T, unsigned Word) : m_k(k), m_T(T)
	{
		asserta(k <= NB_MAX_K);
		byte Letters[NB_MAX_K];
		GetWordLetters(Word, k, Letters);
		for (unsigned p = 0; p < k; ++p)
		{
			const float *Row = Sub[Letters[p]];
			m_Rows[p] = Row;
			float Best = Row[0];
			for (unsigned b = 1; b < NB_ALPHA_SIZE; ++b)
				Best = (Row[b] > Best ? Row[b] : Best);
			m_Best[p] = Best;
		}
	}

	// Emit(j) for every j whose score reaches T, j increasing.
	template<class F> void Scan(F &Emit) const
	{
		if (m_k == 0)
		{
			// The empty word scores the empty sum against itself.
			if (double(0.0f) >= m_T)
				Emit(0u);
			return;
		}
		ScanFrom(0, 0.0f, 0, Emit);
	}

private:
	template<class F> void ScanFrom(unsigned m, float Prefix, unsigned Code, F &Emit) const
	{
		// Same additions as the plain sum with each remaining letter at its best:
		// an upper bound of every completion, because rounding is monotone.
		float Bound = Prefix;
		for (unsigned q = m; q < m_k; ++q)
			Bound += m_Best[q];
		if (!(double(Bound) >= m_T))
			return;

		const float *Row = m_Rows[m];
		const unsigned Base = Code*NB_ALPHA_SIZE;
		if (m + 1 == m_k)
		{
			for (unsigned b = 0; b < NB_ALPHA_SIZE; ++b)
			{
				const float Score = Prefix + Row[b];
				if (double(Score) >= m_T)
					Emit(Base + b);
			}
			return;
		}
		for (unsigned b = 0; b < NB_ALPHA_SIZE; ++b)
			ScanFrom(m + 1, Prefix + Row[b], Base + b, Emit);
	}
};

// The plain form: every pair scored afresh from the letter table (k letters per word).
class PlainScan
{
public:
	const NbSubMx &m_Sub;
	unsigned m_k;
	double m_T;
	unsigned m_WordCount;
	const byte *m_Letters;

	PlainScan(const NbSubMx &Sub, unsigned k, double T, unsigned WordCount,
	  const byte *Letters) : m_Sub(Sub), m_k(k), m_T(T), m_WordCount(WordCount),
	  m_Letters(Letters) {}

	bool IsNeighbor(unsigned i, unsigned j) const
	{
		const float Score = GetPairScorePlain(m_Sub, m_k, m_Letters + size_t(i)*m_k,
		  m_Letters + size_t(j)*m_k);
		return double(Score) >= m_T;
	}
};

bool AllFinite(const NbSubMx &Sub)
{
	for (unsigned a = 0; a < NB_ALPHA_SIZE; ++a)
		for (unsigned b = 0; b < NB_ALPHA_SIZE; ++b)
			if (!std::isfinite(Sub[a][b]))
				return false;
	return true;
}

void GetSubMx(float **Matrix, NbSubMx &Sub)
{
	asserta(Matrix != nullptr);
	for (unsigned a = 0; a < NB_ALPHA_SIZE; ++a)
	{
		const float *Row = Matrix[byte(NB_LETTERS[a])];
		asserta(Row != nullptr);
		for (unsigned b = 0; b < NB_ALPHA_SIZE; ++b)
			Sub[a][b] = Row[byte(NB_LETTERS[b])];
	}
}

// Never destroyed: the table lives until the process exits.
WordNeighborhoods *g_Table = nullptr;

} // namespace

unsigned PowU(unsigned x, unsigned y)
{
	uint64_t Result = 1;
	for (unsigned i = 0; i < y; ++i)
	{
		Result *= x;
		if (Result > UINT_MAX)
			Die("PowU(%u, %u), result does not fit in 32 bits", x, y);
	}
	return unsigned(Result);
}

unsigned GetMaxNeighborhoodWordLength()
{
	unsigned MaxK = 0;
	uint64_t WordCount = 1;
	// UINT_MAX stays free for the terminator, so every code lies below it.
	while (WordCount*NB_ALPHA_SIZE < UINT_MAX)
	{
		WordCount *= NB_ALPHA_SIZE;
		++MaxK;
	}
	return MaxK;
}

void WordNeighborhoods::Free()
{
	myfree(m_Starts);
	myfree(m_Block);
	m_Starts = nullptr;
	m_Block = nullptr;
	m_WordCount = 0;
	m_EntryCount = 0;
}

bool WordNeighborhoods::BuiltFrom(float **Matrix, unsigned k, double T) const
{
	if (m_Starts == nullptr || k != m_WordLength || memcmp(&T, &m_T, sizeof(T)) != 0)
		return false;
	NbSubMx Sub;
	GetSubMx(Matrix, Sub);
	return memcmp(Sub, m_Sub, sizeof(Sub)) == 0;
}

void WordNeighborhoods::Build(float **Matrix, unsigned k, double T, bool Plain)
{
	const unsigned MaxK = GetMaxNeighborhoodWordLength();
	if (k > MaxK)
		Die("Word neighborhoods: word length %u too long, 20^%u word codes do not fit "
		  "below 2^32 - 1, maximum is %u", k, k, MaxK);

	Free();
	GetSubMx(Matrix, m_Sub);
	m_WordLength = k;
	m_T = T;
	const unsigned N = PowU(NB_ALPHA_SIZE, k);
	m_WordCount = N;

	// The skips of NbScan need finite scores: an infinity can meet its opposite in
	// the bound and give NaN where a real sum is not NaN.
	const bool UsePlain = (Plain || !AllFinite(m_Sub));
	byte *Letters = nullptr;
	if (UsePlain)
	{
		Letters = myalloc<byte>(size_t(N)*k, ALLOC_seed);
		for (unsigned w = 0; w < N; ++w)
			GetWordLetters(w, k, Letters + size_t(w)*k);
	}
	const PlainScan PS(m_Sub, k, T, N, Letters);

	// Counting pass over the pairs j >= i; at most N^2 in all, so 64 bits hold it.
	uint64_t Expected = 0;
	for (unsigned i = 0; i < N; ++i)
	{
		ProgressStep(i, N, "Building word neighborhoods");
		if (UsePlain)
		{
			for (unsigned j = i; j < N; ++j)
				if (PS.IsNeighbor(i, j))
					Expected += (j == i ? 1 : 2);
		}
		else
		{
			auto Count = [&Expected, i](unsigned j)
			{
				if (j >= i)
					Expected += (j == i ? 1 : 2);
			};
			NbScan(m_Sub, k, T, i).Scan(Count);
		}
	}

	const uint64_t BlockCount = Expected + N;
	if (BlockCount > SIZE_MAX/sizeof(unsigned))
		Die("Word neighborhoods: %" PRIu64 " list entries, too many to allocate", Expected);
	m_Starts = myalloc<unsigned *>(N, ALLOC_seed);
	m_Block = myalloc<unsigned>(size_t(BlockCount), ALLOC_seed);

	// Filling pass. The block holds what the counting pass found; a matrix that is
	// not symmetric may list more, so writes stop at the end of the block and only
	// the count goes on, for the message.
	uint64_t Used = 0;
	uint64_t Pos = 0;
	auto Put = [this, BlockCount, &Pos](unsigned v)
	{
		if (Pos < BlockCount)
			m_Block[Pos] = v;
		++Pos;
	};
	auto Add = [&Put, &Used](unsigned j)
	{
		Put(j);
		++Used;
	};
	for (unsigned i = 0; i < N; ++i)
	{
		m_Starts[i] = m_Block + (Pos < BlockCount ? Pos : 0);
		if (UsePlain)
		{
			for (unsigned j = 0; j < N; ++j)
				if (PS.IsNeighbor(i, j))
					Add(j);
		}
		else
			NbScan(m_Sub, k, T, i).Scan(Add);
		Put(UINT_MAX);
	}
	myfree(Letters);

	if (Used != Expected)
		Die("Used %" PRIu64 ", expected %" PRIu64, Used, Expected);
	m_EntryCount = Used;
}

const unsigned *WordNeighborhoods::GetList(unsigned Word) const
{
	asserta(m_Starts != nullptr && Word < m_WordCount);
	return m_Starts[Word];
}

std::vector<unsigned> WordNeighborhoods::GetListVec(unsigned Word) const
{
	std::vector<unsigned> v;
	for (const unsigned *p = GetList(Word); *p != UINT_MAX; ++p)
		v.push_back(*p);
	return v;
}

void BuildWordNeighborhoods(float **Matrix, unsigned k, double T)
{
	if (g_Table == nullptr)
		g_Table = new (myalloc<WordNeighborhoods>(1, ALLOC_seed)) WordNeighborhoods;
	if (!g_Table->BuiltFrom(Matrix, k, T))
	{
		// The old lists are freed first: the hook must not point at them meanwhile.
		g_NeighborhoodLists = nullptr;
		g_NeighborhoodWordLength = 0;
		g_Table->Build(Matrix, k, T);
	}
	g_NeighborhoodLists = g_Table->m_Starts;
	g_NeighborhoodWordLength = k;
}

const WordNeighborhoods *GetWordNeighborhoods()
{
	return g_Table;
}

std::vector<unsigned> GetWordNeighborhood(unsigned Word)
{
	asserta(g_Table != nullptr);
	return g_Table->GetListVec(Word);
}

void ResetWordNeighborhoods()
{
	if (g_Table == nullptr)
		return;
	if (g_NeighborhoodLists == g_Table->m_Starts)
	{
		g_NeighborhoodLists = nullptr;
		g_NeighborhoodWordLength = 0;
	}
	g_Table->Free();
}
