// The memo of one-direction X-drop runs against fresh runs: for a random base B and
// variants of it changed at controlled distances from the anchor's fixed column
// (inside the letters the base run reached, at its furthest column E, just past it,
// beyond) or cut short at or just past E, every answer of the memo equals a fresh
// XDropAlignSide (score bits, lengths, path), the memo answers exactly where a run
// must give the same result, and every core reports the same E. Then a finder
// searching one read against a family of related targets gives the same gapped HSPs
// with the memo as without it.

#include "align/evalue.h"
#include "align/hsp/hspfinder.h"
#include "align/identity/identity.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdropmemo.h"
#include "dp_test_helpers.h"
#include "hsp_test_helpers.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace dptest;
using namespace hsptest;

namespace
{

const float NO_DROP = 1e6f;
const float MemoDrops[] = { 0, 1, 2.5f, 4, 8, 16, 32, 40, NO_DROP };

// The forms of the forward core a working memory can be held to: every vector core,
// at most 16 lanes, 8 lanes, scalar float, scalar int (when the matrix is whole).
const unsigned CORE_FORMS = 5;

struct SideResult
{
	XDropSide Side;
	bool HasPath = false;
	std::string Path;
	unsigned ReachB = 0;
};

testing::AssertionResult SameSide(const SideResult &a, const SideResult &b)
{
	if (!SameFloat(a.Side.Score, b.Side.Score) || a.Side.Leni != b.Side.Leni ||
	  a.Side.Lenj != b.Side.Lenj)
		return testing::AssertionFailure() << "side " << a.Side.Score << " " <<
		  a.Side.Leni << "," << a.Side.Lenj << " vs " << b.Side.Score << " " <<
		  b.Side.Leni << "," << b.Side.Lenj;
	if (a.HasPath != b.HasPath || a.Path != b.Path)
		return testing::AssertionFailure() << "path " << a.Path << " vs " << b.Path;
	return testing::AssertionSuccess();
}

// One direction from an anchor: the B of the case is Head + Side for the forward
// direction (Side read left to right from the fixed column), reversed Side + Tail for
// the backward one (Side read from the fixed column leftwards), so that a variant
// changes Side alone and the anchor follows.
struct SideCase
{
	std::string A;
	bool Fwd = true;
	unsigned AncLoi = 0;
	unsigned AncLen = 0;
	std::string Head;
	std::string Side;
	std::string Tail;

	std::string GetB() const
	{
		if (Fwd)
			return Head + Side;
		std::string Rev(Side.rbegin(), Side.rend());
		return Rev + Tail;
	}
	unsigned GetAncLoj() const
	{
		return unsigned(Fwd ? Head.size() + 1 - AncLen : Side.size() - 1);
	}
};

class XDropMemoTest : public DiffMatrixTest
{
protected:
	static const unsigned NPen = sizeof(PenaltySets)/sizeof(PenaltySets[0]);
	std::vector<int> m_IntData;
	std::vector<const int *> m_IntRows;

	// Holds Mem to core form c; the int form gets Mx's whole-number copy when it has one.
	void SetForm(XDPMem &Mem, unsigned c, float **Mx)
	{
		Mem.Vec32Off = (c >= 1);
		Mem.Vec16Off = (c >= 2);
		Mem.VectorOff = (c >= 3);
		Mem.IntRows = nullptr;
		if (c != 4)
			return;
		m_IntData.assign(256*256, 0);
		m_IntRows.assign(256, nullptr);
		unsigned MaxAbs = 0;
		for (unsigned a = 0; a < 256; ++a)
		{
			m_IntRows[a] = m_IntData.data() + 256*a;
			for (unsigned b = 0; b < 256; ++b)
			{
				const float v = Mx[a][b];
				if (float(int(v)) != v)
					return;
				m_IntData[256*a + b] = int(v);
				MaxAbs = std::max(MaxAbs, unsigned(std::abs(int(v))));
			}
		}
		Mem.IntRows = m_IntRows.data();
		Mem.IntMaxAbs = MaxAbs;
	}
};

// The run of C's direction; its A (C.A's letters) at A's address, which the memo's
// entries are bound to.
SideResult RunSide(XDropMemo *Memo, XDPMem &Mem, const std::string &A, const SideCase &C,
  const AlnParams &AP, float X, const float *MaxScore)
{
	const std::string B = C.GetB();
	SideResult r;
	const unsigned LA = unsigned(A.size());
	const unsigned LB = unsigned(B.size());
	if (Memo != nullptr)
		Memo->AlignSide(Mem, C.Fwd, Bytes(A), LA, Bytes(B), LB, C.AncLoi, C.GetAncLoj(),
		  C.AncLen, AP, X, MaxScore, r.Side);
	else
		XDropAlignSide(Mem, C.Fwd, Bytes(A), LA, Bytes(B), LB, C.AncLoi, C.GetAncLoj(),
		  C.AncLen, AP, X, MaxScore, r.Side);
	const PathData &PD = (C.Fwd ? Mem.FwdPath : Mem.BwdPath);
	r.HasPath = (PD.Start != nullptr);
	r.Path = PathStr(PD);
	r.ReachB = Mem.ReachB;
	return r;
}

// The letters the direction is given (its window), from the fixed column on.
std::string WindowSide(const SideCase &C, const AlnParams &AP, float X, const float *MaxScore)
{
	const std::string B = C.GetB();
	unsigned Lo, Hi;
	XDropSideWindow(Bytes(C.A), unsigned(C.A.size()), Bytes(B), unsigned(B.size()), C.AncLoi,
	  C.GetAncLoj(), C.AncLen, AP, X, MaxScore, Lo, Hi);
	const unsigned Fix = C.GetAncLoj() + (C.Fwd ? C.AncLen - 1 : 0);
	if (C.Fwd)
		return B.substr(Fix, Hi - Fix);
	const std::string s = B.substr(Lo, Fix + 1 - Lo);
	return std::string(s.rbegin(), s.rend());
}

// Whether a run over the window Now may take the result of the stored run over Was,
// which computed columns 0 .. E: the same letters through E and Was not ending at
// E + 1 (else both the same letters throughout); and the memo finds the entry by its
// first XDROP_MEMO_HASH_LETTERS letters.
bool MayReuse(const std::string &Was, const std::string &Now, unsigned E)
{
	const size_t K = XDROP_MEMO_HASH_LETTERS;
	if (Was.size() < K || Now.size() < K || Was.compare(0, K, Now, 0, K) != 0)
		return false;
	if (Was.size() < E + 2)
		return Now == Was;
	return Now.size() >= E + 1 && Was.compare(0, E + 1, Now, 0, E + 1) == 0;
}

} // namespace

// Every answer of the memo is the fresh result, it answers exactly the runs that must
// give the stored result, and it answers and refuses often enough to mean something.
TEST_F(XDropMemoTest, AnswersEqualFreshRuns)
{
	std::mt19937 R(37);
	XDropMemo Memo;
	XDPMem MemoMem;
	XDPMem FreshMem;
	XDPMem ScalarMem;
	ScalarMem.VectorOff = true;
	uint64_t Hits = 0;
	uint64_t Refusals = 0;
	uint64_t Variants = 0;
	for (unsigned n = 0; n < 1500; ++n)
	{
		float **Mx;
		std::string Letters;
		Pick(n/NPen, Mx, Letters);
		AlnParams AP;
		AP.SubstMx = Mx;
		PenaltySets[n % NPen].Apply(AP);
		if (!(AP.LocalOpen < 0 && AP.LocalExt < 0))
			AP.LocalExt = -0.5f;
		const float X = MemoDrops[R() % (sizeof(MemoDrops)/sizeof(MemoDrops[0]))];
		const unsigned Form = (n/(4*NPen)) % CORE_FORMS;
		SetForm(MemoMem, Form, Mx);
		SetForm(FreshMem, (Form + 1 + R() % (CORE_FORMS - 1)) % CORE_FORMS, Mx);
		float MaxScore = Mx[byte(Letters[0])][byte(Letters[0])];
		for (char a : Letters)
			for (char b : Letters)
				MaxScore = std::max(MaxScore, Mx[byte(a)][byte(b)]);
		const float *Max = (R() % 2 ? &MaxScore : nullptr);

		// A read, and a B holding a changed copy of it with the anchor on the copy.
		SideCase Base;
		Base.A = RandomSeq(R, Letters, 40 + R() % 160);
		Base.Fwd = (R() % 2 == 0);
		Base.AncLen = 2 + R() % 5;
		const unsigned LA = unsigned(Base.A.size());
		Base.AncLoi = R() % (LA - Base.AncLen + 1);
		const std::string Copy = Mutate(R, Letters, Base.A, (R() % 2) ? 0.02 : 0.1);
		const std::string Left = RandomSeq(R, Letters, R() % 40);
		const std::string Right = RandomSeq(R, Letters, R() % 40);
		const std::string B = Left + Copy + Right;
		const unsigned AncLoj = std::min(unsigned(Left.size()) + Base.AncLoi,
		  unsigned(B.size()) - Base.AncLen);
		if (Base.Fwd)
		{
			const unsigned Fix = AncLoj + Base.AncLen - 1;
			Base.Head = B.substr(0, Fix);
			Base.Side = B.substr(Fix);
		}
		else
		{
			const std::string s = B.substr(0, AncLoj + 1);
			Base.Side.assign(s.rbegin(), s.rend());
			Base.Tail = B.substr(AncLoj + 1);
		}
		const std::string Trace = std::string(PenaltySets[n % NPen].Name) + " X=" +
		  std::to_string(X) + (Base.Fwd ? " fwd" : " bwd") + " form " +
		  std::to_string(Form) + " anchor " + std::to_string(Base.AncLoi) + "," +
		  std::to_string(Base.GetAncLoj()) + "," + std::to_string(Base.AncLen) + " " +
		  Base.A + " / " + Base.GetB();

		const SideResult BaseFresh = RunSide(nullptr, FreshMem, Base.A, Base, AP, X, Max);
		const SideResult BaseScalar = RunSide(nullptr, ScalarMem, Base.A, Base, AP, X, Max);
		ASSERT_TRUE(SameSide(BaseFresh, BaseScalar)) << Trace;
		ASSERT_EQ(BaseFresh.ReachB, BaseScalar.ReachB) << Trace;
		const unsigned E = BaseFresh.ReachB;
		const std::string WasWindow = WindowSide(Base, AP, X, Max);
		ASSERT_LT(E, WasWindow.size()) << Trace;

		// Variants: a substitution, an insertion or a deletion at distance d from the
		// fixed column, or the side cut to L letters.
		std::vector<SideCase> Family;
		const unsigned Dists[] = { unsigned(R() % (E + 1)), unsigned(R() % (E + 1)), E,
		  E + 1, E + 2, E + 3 + unsigned(R() % 20) };
		for (unsigned d : Dists)
		{
			for (unsigned Kind = 0; Kind < 3; ++Kind)
			{
				SideCase V = Base;
				if (d >= V.Side.size() || (d == 0 && Kind != 0))
					continue;
				const char Old = V.Side[d];
				char New = Letters[R() % Letters.size()];
				if (New == Old)
					New = Letters[(Letters.find(New) + 1) % Letters.size()];
				if (Kind == 0)
					V.Side[d] = New;
				else if (Kind == 1)
					V.Side.insert(V.Side.begin() + d, New);
				else
					V.Side.erase(V.Side.begin() + d);
				Family.push_back(V);
			}
		}
		for (unsigned L = E + 1; L <= E + 3; ++L)
		{
			if (L >= Base.Side.size())
				continue;
			SideCase V = Base;
			V.Side.resize(L);
			Family.push_back(V);
		}
		// The side made longer: by random letters, and by A's letters along the
		// anchor's diagonal, on which an extension that met the end of B goes on.
		{
			SideCase V = Base;
			V.Side += RandomSeq(R, Letters, 1 + R() % 30);
			Family.push_back(V);
			V = Base;
			const size_t Had = V.Side.size();
			if (Base.Fwd)
			{
				const size_t From = Base.AncLoi + Base.AncLen - 1 + Had;
				if (From < LA)
					V.Side += Base.A.substr(From);
			}
			else if (Had <= Base.AncLoi)
			{
				const std::string s = Base.A.substr(0, Base.AncLoi + 1 - Had);
				V.Side.append(s.rbegin(), s.rend());
			}
			if (V.Side.size() > Had)
				Family.push_back(V);
		}
		Family.push_back(Base);

		for (const SideCase &V : Family)
		{
			// The memo holds the base run alone; then it is asked for the variant.
			Memo.Clear();
			const SideResult Stored = RunSide(&Memo, MemoMem, Base.A, Base, AP, X, Max);
			ASSERT_TRUE(SameSide(Stored, BaseFresh)) << Trace;
			const uint64_t HitsBefore = Memo.m_Hits;
			const SideResult Got = RunSide(&Memo, MemoMem, Base.A, V, AP, X, Max);
			const bool Hit = (Memo.m_Hits > HitsBefore);
			const SideResult Want = RunSide(nullptr, FreshMem, Base.A, V, AP, X, Max);
			const std::string VTrace = Trace + " variant " + V.GetB();
			ASSERT_TRUE(SameSide(Got, Want)) << VTrace << (Hit ? " (memo)" : " (run)");
			const bool Expected = MayReuse(WasWindow, WindowSide(V, AP, X, Max), E);
			ASSERT_EQ(Hit, Expected) << VTrace;
			++Variants;
			Hits += Hit;
			Refusals += !Hit;
		}
	}
	EXPECT_GT(Hits, 1000u);
	EXPECT_GT(Refusals, 1000u);
	EXPECT_GT(Variants, 10000u);
}

namespace
{

std::vector<Kept> AllKept(const HSPFinder &HF)
{
	std::vector<Kept> v;
	for (unsigned k = 0; k < HF.m_GappedHSPCount; ++k)
		v.push_back(Kept{ *HF.m_GappedHSPs[k], HF.m_Paths[k]->Start });
	return v;
}

class XDropMemoFinderTest : public GappedSearchTest
{
protected:
	// The read search's figures: 5-letter words, drop limits 16 and 32, match 1,
	// mismatch -2, gaps -10 and -1; With uses the memo, Without does not.
	AlnHeuristics AH;
	AlnParams AP;
	HSPFinder With;
	HSPFinder Without;

	void SetUp() override
	{
		GappedSearchTest::SetUp();
		opt_evalue = 1e-5;
		AH.HSPWordLength = 5;
		AH.XDropUG = 16;
		AH.XDropG = 32;
		With.Init(true, &AH, Nuc.Rows);
		Without.Init(true, &AH, Nuc.Rows);
		Without.m_XDropMemo.m_Enabled = false;
		AP.SubstMx = Nuc.Rows;
		AP.LocalOpen = -10;
		AP.LocalExt = -1;
	}

	// Both finders' gapped search of their current pair with this floor: the same kept
	// HSPs (rectangles, scores bit for bit, paths, order). Returns their number.
	size_t ExpectSameGapped(float MinFractId, const std::string &Where)
	{
		With.GappedBlast(AP, AH, MinFractId);
		Without.GappedBlast(AP, AH, MinFractId);
		const std::vector<Kept> Got = AllKept(With);
		const std::vector<Kept> Want = AllKept(Without);
		bool Same = (Got.size() == Want.size());
		for (size_t k = 0; Same && k < Got.size(); ++k)
			Same = SameKept(Got[k], Want[k]);
		EXPECT_TRUE(Same) << Where << " floor " << MinFractId << "\nwith\n" <<
		  KeptStr(Got) << "without\n" << KeptStr(Want);
		return Got.size();
	}
};

} // namespace

// One read after another against a family of targets made from one gene holding a
// changed copy of the read (each target the gene with a few changes of its own, some
// targets unrelated): the gapped search with the memo, with an identity floor and
// without one, keeps the HSPs of the run without it (rectangles, scores bit for bit,
// paths, order) and leaves the same extensions unfinished, and the memo answers often.
TEST_F(XDropMemoFinderTest, SameGappedHSPsWithMemo)
{
	std::mt19937 R(3737);
	const float Floors[] = { 0.75f, 0.9f, 0.97f };
	uint64_t KeptCount = 0;
	for (unsigned r = 0; r < 12; ++r)
	{
		const std::string Read = RandomSeq(R, "ACGT", 150 + unsigned(R() % 200));
		const std::string Gene = RandomSeq(R, "ACGT", unsigned(R() % 400)) +
		  Diverge(R, Read, 0.01*double(R() % 12)) + RandomSeq(R, "ACGT", unsigned(R() % 400));
		const ExactSeq SA(Read);
		With.SetA(SA.SD);
		Without.SetA(SA.SD);
		const float Floor = Floors[r % 3];
		for (unsigned t = 0; t < 60; ++t)
		{
			const std::string B = (t % 10 == 9) ? RandomSeq(R, "ACGT", 600) :
			  Diverge(R, Gene, 0.002*double(R() % 10));
			const ExactSeq SB(B);
			With.SetB(SB.SD);
			Without.SetB(SB.SD);
			// The floor's run, then the plain one (every extension finished).
			for (const float MinFractId : { Floor, -1.0f })
			{
				KeptCount += ExpectSameGapped(MinFractId, "read " + std::to_string(r) +
				  " target " + std::to_string(t) + "\n" + Read + "\n" + B);
				ASSERT_FALSE(HasFailure());
				ASSERT_EQ(With.m_UnfinishedCount, Without.m_UnfinishedCount) << r << " " << t;
				ASSERT_EQ(With.m_FinishedLaterCount, Without.m_FinishedLaterCount) << r << " " <<
				  t;
			}
		}
	}
	EXPECT_GT(KeptCount, 400u);
	EXPECT_GT(With.m_XDropMemo.m_Hits, 100u);
	EXPECT_EQ(Without.m_XDropMemo.m_Hits, 0u);
}

// Reads that come back (the same letters in another buffer), near copies of them (one
// letter changed) and many reads between two copies: the search with the memo keeps
// the HSPs of the run without it. A read whose letters came at least twice before
// takes every run from the memo; one met once before does not, nor one whose copy was
// pushed out by XDROP_MEMO_KEPT_AS reads met twice since.
TEST_F(XDropMemoFinderTest, RepeatedReadsTakeEarlierRuns)
{
	std::mt19937 R(3838);
	const std::string Gene = RandomSeq(R, "ACGT", 1200);
	std::vector<std::string> Targets;
	for (unsigned t = 0; t < 12; ++t)
		Targets.push_back(Diverge(R, Gene, 0.01*double(t % 4)));
	// Reads 0 .. 5 from the gene, then two copies of one more from it for each read of
	// a long run after them.
	std::vector<std::string> Pool;
	for (unsigned k = 0; k < 6 + XDROP_MEMO_KEPT_AS; ++k)
	{
		const unsigned Start = unsigned(R() % 900);
		Pool.push_back(Diverge(R, Gene.substr(Start, 250), 0.01*double(R() % 10)));
	}
	struct Step
	{
		unsigned Read;
		bool Near;
		int Want;
	};
	// Want: 1 every run from the memo, 0 not every run, -1 not told.
	std::vector<Step> Steps;
	for (unsigned Round = 0; Round < 2; ++Round)
		for (unsigned k = 0; k < 6; ++k)
			Steps.push_back(Step{ k, false, Round == 0 ? -1 : 0 });
	for (unsigned k = 0; k < 30; ++k)
	{
		const bool Near = (R() % 4 == 0);
		Steps.push_back(Step{ unsigned(R() % 6), Near, Near ? -1 : 1 });
	}
	for (unsigned k = 6; k < Pool.size(); ++k)
	{
		Steps.push_back(Step{ k, false, -1 });
		Steps.push_back(Step{ k, false, 1 });
	}
	Steps.push_back(Step{ 0, false, 0 });
	Steps.push_back(Step{ unsigned(Pool.size() - 1), false, 1 });

	unsigned FromMemo = 0;
	for (size_t s = 0; s < Steps.size(); ++s)
	{
		std::string Read = Pool[Steps[s].Read];
		if (Steps[s].Near)
			Read[R() % Read.size()] = (Read[0] == 'A' ? 'C' : 'A');
		const ExactSeq SA(Read);
		With.SetA(SA.SD);
		Without.SetA(SA.SD);
		const uint64_t Lookups = With.m_XDropMemo.m_Lookups;
		const uint64_t Hits = With.m_XDropMemo.m_Hits;
		for (size_t t = 0; t < Targets.size(); ++t)
		{
			const ExactSeq SB(Targets[t]);
			With.SetB(SB.SD);
			Without.SetB(SB.SD);
			for (const float MinFractId : { 0.9f, -1.0f })
			{
				ExpectSameGapped(MinFractId, "step " + std::to_string(s) + " target " +
				  std::to_string(t));
				ASSERT_FALSE(HasFailure());
			}
		}
		const uint64_t NewLookups = With.m_XDropMemo.m_Lookups - Lookups;
		const uint64_t NewHits = With.m_XDropMemo.m_Hits - Hits;
		ASSERT_GT(NewLookups, 0u) << s;
		if (Steps[s].Want == 1)
		{
			ASSERT_EQ(NewHits, NewLookups) << "step " << s;
		}
		else if (Steps[s].Want == 0)
		{
			ASSERT_LT(NewHits, NewLookups) << "step " << s;
		}
		FromMemo += (Steps[s].Want == 1);
		ASSERT_LE(With.m_XDropMemo.GetKeptACount(), size_t(XDROP_MEMO_KEPT_AS));
	}
	EXPECT_GT(FromMemo, 15u);
}
