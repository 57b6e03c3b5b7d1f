// The seeded global alignment against full dynamic programming on random families of
// related sequences (substitutions, single and compensating indels, runs of wildcard
// letters), nucleotide and protein, at several identity limits: every pair whose full
// alignment reaches the limit is aligned by the seeded road too, to a path that
// reaches it.

#include "align/dp/bandviafull.h"
#include "align/dp/dp.h"
#include "align/global/globalalign.h"
#include "align/hsp/hspfinder.h"
#include "align/identity/identity.h"
#include "align/identity/idwordbound.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

const char NUC_LETTERS[] = "ACGT";
const char NUC_WILDS[] = "NRY";
const char AMINO_LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";
const char AMINO_WILDS[] = "XBZ";

struct Alphabet
{
	bool Nucleo;
	const char *Letters;
	const char *Wilds;
	unsigned Size() const { return unsigned(strlen(Letters)); }
};

char OtherLetter(std::mt19937 &R, const Alphabet &Alpha, char c)
{
	for (;;)
	{
		const char d = Alpha.Letters[R() % Alpha.Size()];
		if (d != c)
			return d;
	}
}

// A copy of T with substitutions at rate Sub, single-letter indels at rate Indel, and,
// each with its chance, a pair of compensating indels 8 to 20 columns apart (one
// letter deleted, one inserted: the letters between them shifted by one) and a run of
// 1 to 25 wildcard letters.
std::string MakeMember(std::mt19937 &R, const Alphabet &Alpha, const std::string &T,
  double Sub, double Indel)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::string s;
	for (char c : T)
	{
		const double u = U(R);
		if (u < Sub)
			s += OtherLetter(R, Alpha, c);
		else if (u < Sub + Indel)
			continue;
		else if (u < Sub + 2*Indel)
		{
			s += c;
			s += Alpha.Letters[R() % Alpha.Size()];
		}
		else
			s += c;
	}
	if (s.size() > 60 && R() % 2 == 0)
	{
		const size_t Gap = 8 + R() % 13;
		const size_t Del = R() % (s.size() - Gap - 1);
		s.erase(Del, 1);
		s.insert(Del + Gap, 1, Alpha.Letters[R() % Alpha.Size()]);
	}
	if (s.size() > 60 && R() % 3 == 0)
	{
		const size_t Len = 1 + R() % 25;
		const size_t Pos = R() % (s.size() - Len);
		const char w = Alpha.Wilds[R() % strlen(Alpha.Wilds)];
		for (size_t k = 0; k < Len; ++k)
			s[Pos + k] = w;
	}
	return s;
}

void SetView(SeqData &SD, const std::string &s, unsigned Index, bool Nucleo)
{
	SD.Label = "family";
	SD.Seq = (const byte *) s.data();
	SD.L = unsigned(s.size());
	SD.Index = Index;
	SD.Nucleo = Nucleo;
}

// Sets --id for the lifetime of the object.
class LimitScope
{
public:
	explicit LimitScope(double Id)
	{
		m_Rs.Save(opt_id);
		m_Rs.Save(optset_id);
		opt_id = Id;
		optset_id = true;
	}

private:
	vxtest::Restorer m_Rs;
};

// A family: members of one random template (length base plus up to 400 nucleotides or
// 250 amino acids) with substitution rates up to MaxSub times 1 - Id and indel rates
// those over IndelDiv.
struct FamilyShape
{
	unsigned LNucleo;
	unsigned LAmino;
	unsigned Members;
	double MaxSub;
	double IndelDiv;
};

std::vector<std::string> MakeFamily(std::mt19937 &R, const Alphabet &Alpha, double Id,
  const FamilyShape &F)
{
	const double Div = 1.0 - Id;
	const unsigned L = (Alpha.Nucleo ? F.LNucleo + R() % 400 : F.LAmino + R() % 250);
	std::string Tmpl(L, 'A');
	for (char &c : Tmpl)
		c = Alpha.Letters[R() % Alpha.Size()];
	std::vector<std::string> Members;
	for (unsigned m = 0; m < F.Members; ++m)
	{
		std::uniform_real_distribution<double> U(0, F.MaxSub*Div);
		// One draw a statement, so that every compiler makes the same families.
		const double IndelRate = U(R)/F.IndelDiv;
		const double SubRate = U(R);
		Members.push_back(MakeMember(R, Alpha, Tmpl, SubRate, IndelRate));
	}
	return Members;
}

struct Tally
{
	unsigned Pairs = 0;
	unsigned FullAccepts = 0;
	unsigned NearLimit = 0;
	unsigned FalseRejects = 0;
	unsigned Degenerate = 0;
};

// A full path with this few counted columns (M columns without a wildcard) says
// nothing of the pair's likeness, such as a short query on a run of N, or two unrelated
// sequences joined by one column where terminal gaps are not counted: the seeded road
// need not find it.
const unsigned LEAST_COUNTED_COLS = 10;

// Every ordered pair of one family at the limit Id, the finder set up for it. Pairs
// with a degenerate full path are counted apart, and left out when SkipDegenerate.
void JudgeFamily(const Alphabet &Alpha, const AlnParams &AP, const AlnHeuristics &AH,
  HSPFinder &HF, const std::vector<std::string> &Members, double Id, bool SkipDegenerate,
  Tally &T)
{
	for (unsigned i = 0; i < Members.size(); ++i)
	{
		SeqData SA;
		SetView(SA, Members[i], i, Alpha.Nucleo);
		HF.SetA(SA);
		for (unsigned j = 0; j < Members.size(); ++j)
		{
			if (j == i)
				continue;
			SeqData SB;
			SetView(SB, Members[j], j, Alpha.Nucleo);
			HF.SetB(SB);
			++T.Pairs;

			PathData Full;
			ViterbiFast(SA.Seq, SA.L, SB.Seq, SB.L, AP, Full);
			const float FullId = float(GetFractIdPath(SA.Seq, SB.Seq, Full.Start,
			  Alpha.Nucleo, nullptr));
			if (float(Id) > FullId)
				continue;
			const PathColCounts C = CountPathCols(SA.Seq, SB.Seq, Full.Start, Alpha.Nucleo,
			  0, strlen(Full.Start));
			if (C.Counted() < LEAST_COUNTED_COLS)
			{
				++T.Degenerate;
				if (SkipDegenerate)
					continue;
			}
			++T.FullAccepts;
			if (FullId < float(Id) + 0.02f)
				++T.NearLimit;

			PathData Path;
			float HSPFractId = -1;
			const bool Ok = GlobalAlign(SA, SB, AP, AH, HF, HSPFractId, Path);
			const float Seeded = (Ok ? float(GetFractIdPath(SA.Seq, SB.Seq,
			  Path.Start, Alpha.Nucleo, nullptr)) : -1.0f);
			if (Ok && !(float(Id) > Seeded))
				continue;
			++T.FalseRejects;
			ADD_FAILURE() << (Alpha.Nucleo ? "nucleotide" : "protein") << " iddef "
			  << opt_iddef << " id " << Id << " full " << FullId << " seeded " << Seeded
			  << " chain " << HSPFractId << "\nA " << Members[i] << "\nB " << Members[j];
		}
	}
}

// The parameters and the finder of the default road, set up from the options of the
// current limit.
struct Aligners
{
	AlnParams AP;
	AlnHeuristics AH;
	HSPFinder HF;

	Aligners(const Alphabet &Alpha, float **SubstMx)
	{
		AP.InitFromCmdLine(Alpha.Nucleo);
		AP.SubstMx = SubstMx;
		AH.InitFromCmdLine(AP);
		HF.Init(Alpha.Nucleo, &AH, SubstMx);
	}
};

// Every ordered pair of every family at the limit Id.
void RunFamilies(const Alphabet &Alpha, float **SubstMx, double Id, unsigned Seed,
  unsigned FamilyCount, Tally &T)
{
	const LimitScope Limit(Id);
	Aligners Road(Alpha, SubstMx);

	std::mt19937 R(Seed);
	const FamilyShape Shape = { 100, 80, 5, 0.6, 6 };
	for (unsigned Family = 0; Family < FamilyCount; ++Family)
	{
		const std::vector<std::string> Members = MakeFamily(R, Alpha, Id, Shape);
		JudgeFamily(Alpha, Road.AP, Road.AH, Road.HF, Members, Id, false, T);
	}
}

// Families of shapes the random families above draw seldom or never, each member a
// copy of the template (kept as the first member):
// - IndelEvery: a single-letter insertion or deletion every 10 to 24 letters, so that
//   no run between two indels holds a seed of the usual length;
// - ShortIndels: 20 to 64 letters with 2 or 3 single indels;
// - RunShift: a template whose middle is a stretch of letters each doubled or tripled,
//   and a compensating pair (one letter deleted, one inserted) 40 to 80 columns apart
//   inside it, so that the letters between are shifted by one;
// each with a few substitutions (up to 0.4 of 1 - Id a letter).
enum class ShapeKind { IndelEvery, ShortIndels, RunShift };

std::string ShapedMember(std::mt19937 &R, const Alphabet &Alpha, const std::string &T,
  ShapeKind Kind, unsigned RunLo, unsigned RunHi, double Sub)
{
	std::string s = T;
	if (Kind == ShapeKind::IndelEvery)
	{
		std::string t;
		unsigned Next = 10 + R() % 15;
		for (size_t k = 0; k < s.size(); ++k)
		{
			if (k == Next)
			{
				Next += 10 + R() % 15;
				if (R() % 2 == 0)
					continue;
				t += Alpha.Letters[R() % Alpha.Size()];
			}
			t += s[k];
		}
		s = t;
	}
	else if (Kind == ShapeKind::ShortIndels)
	{
		const unsigned Count = 2 + R() % 2;
		for (unsigned k = 0; k < Count; ++k)
		{
			const size_t Pos = 1 + R() % (s.size() - 2);
			if (R() % 2 == 0)
				s.erase(Pos, 1);
			else
				s.insert(Pos, 1, Alpha.Letters[R() % Alpha.Size()]);
		}
	}
	else
	{
		const unsigned Gap = 40 + R() % 41;
		const unsigned Del = RunLo + R() % (RunHi - RunLo - Gap);
		s.erase(Del, 1);
		// Half the time the inserted letter lengthens the run it joins.
		const char c = (R() % 2 == 0 ? s[Del + Gap - 1] :
		  Alpha.Letters[R() % Alpha.Size()]);
		s.insert(Del + Gap, 1, c);
	}
	std::uniform_real_distribution<double> U(0, 1);
	for (char &c : s)
		if (U(R) < Sub)
			c = OtherLetter(R, Alpha, c);
	return s;
}

std::vector<std::string> MakeShapedFamily(std::mt19937 &R, const Alphabet &Alpha,
  double Id, ShapeKind Kind)
{
	std::string Tmpl;
	unsigned RunLo = 0;
	unsigned RunHi = 0;
	if (Kind == ShapeKind::ShortIndels)
	{
		const unsigned L = 20 + R() % 45;
		for (unsigned k = 0; k < L; ++k)
			Tmpl += Alpha.Letters[R() % Alpha.Size()];
	}
	else if (Kind == ShapeKind::IndelEvery)
	{
		const unsigned L = (Alpha.Nucleo ? 100 + R() % 300 : 80 + R() % 200);
		for (unsigned k = 0; k < L; ++k)
			Tmpl += Alpha.Letters[R() % Alpha.Size()];
	}
	else
	{
		const unsigned Flank1 = 20 + R() % 100;
		const unsigned Flank2 = 20 + R() % 100;
		const unsigned Repeat = 2 + R() % 2;
		const unsigned RunLetters = (100 + R() % 100)/Repeat;
		for (unsigned k = 0; k < Flank1; ++k)
			Tmpl += Alpha.Letters[R() % Alpha.Size()];
		RunLo = unsigned(Tmpl.size());
		char Last = 0;
		for (unsigned k = 0; k < RunLetters; ++k)
		{
			const char c = (Last == 0 ? Alpha.Letters[R() % Alpha.Size()] :
			  OtherLetter(R, Alpha, Last));
			Tmpl.append(Repeat, c);
			Last = c;
		}
		RunHi = unsigned(Tmpl.size());
		for (unsigned k = 0; k < Flank2; ++k)
			Tmpl += Alpha.Letters[R() % Alpha.Size()];
	}
	std::uniform_real_distribution<double> U(0, 0.4*(1.0 - Id));
	std::vector<std::string> Members = { Tmpl };
	for (unsigned m = 0; m < 3; ++m)
	{
		const double Sub = U(R);
		Members.push_back(ShapedMember(R, Alpha, Tmpl, Kind, RunLo, RunHi, Sub));
	}
	return Members;
}

void RunShapedFamilies(const Alphabet &Alpha, float **SubstMx, double Id, ShapeKind Kind,
  unsigned Seed, unsigned FamilyCount, Tally &T)
{
	const LimitScope Limit(Id);
	Aligners Road(Alpha, SubstMx);

	std::mt19937 R(Seed);
	for (unsigned Family = 0; Family < FamilyCount; ++Family)
	{
		const std::vector<std::string> Members = MakeShapedFamily(R, Alpha, Id, Kind);
		JudgeFamily(Alpha, Road.AP, Road.AH, Road.HF, Members, Id, true, T);
	}
}

struct BandTally
{
	unsigned FullAccepts = 0;
	unsigned BandRejects = 0;
};

// The realignment of near misses rejects on the banded path alone: every pair whose
// full path reaches the limit must have that path inside the band of
// GetGlobalReachDiags and get it, bit for bit, from the banded engine, so that a
// banded path that falls short never hides a full one that reaches.
void RunBandFamilies(const Alphabet &Alpha, float **SubstMx, double Id, unsigned Seed,
  unsigned FamilyCount, BandTally &T)
{
	const LimitScope Limit(Id);
	AlnParams AP;
	AP.InitFromCmdLine(Alpha.Nucleo);
	AP.SubstMx = SubstMx;

	std::mt19937 R(Seed);
	const FamilyShape Shape = { 60, 60, 4, 0.8, 4 };
	for (unsigned Family = 0; Family < FamilyCount; ++Family)
	{
		const std::vector<std::string> Members = MakeFamily(R, Alpha, Id, Shape);
		for (unsigned i = 0; i < Members.size(); ++i)
			for (unsigned j = 0; j < Members.size(); ++j)
			{
				if (j == i)
					continue;
				const std::string &A = Members[i];
				const std::string &B = Members[j];
				const unsigned LA = unsigned(A.size());
				const unsigned LB = unsigned(B.size());
				const byte *a = (const byte *) A.data();
				const byte *b = (const byte *) B.data();
				unsigned DiagLo, DiagHi;
				if (!GetGlobalReachDiags(opt_iddef, LA, LB, float(Id), DiagLo, DiagHi))
					continue;
				// Narrowed by the letters on every other pair, the band as it is on the rest.
				const bool Narrow = ((i + j) % 2 == 0);
				if (Narrow && !NarrowGlobalReachDiags(a, LA, b, LB, Alpha.Nucleo, opt_iddef,
				  float(Id), DiagLo, DiagHi))
				{
					// No path reaches the limit: the full one must not either.
					PathData Full;
					ViterbiFast(a, LA, b, LB, AP, Full);
					ASSERT_TRUE(float(Id) > float(GetFractIdPath(a, b, Full.Start, Alpha.Nucleo,
					  nullptr)));
					continue;
				}
				PathData Full;
				const float FullScore = ViterbiFast(a, LA, b, LB, AP, Full);
				const bool FullReaches = !(float(Id) > float(GetFractIdPath(a, b, Full.Start,
				  Alpha.Nucleo, nullptr)));
				for (DPKernel K : dptest::RunnableKernels())
				{
					dptest::KernelScope KS(K);
					PathData Band;
					const float BandScore = ViterbiWaveBand(a, LA, b, LB, DiagLo, DiagHi, AP, Band);
					const bool BandReaches = !(float(Id) > float(GetFractIdPath(a, b,
					  Band.Start, Alpha.Nucleo, nullptr)));
					if (!FullReaches)
					{
						T.BandRejects += !BandReaches;
						continue;
					}
					ASSERT_TRUE(PathInBand(Full.Start, LA, LB, DiagLo, DiagHi))
					  << Full.Start << "\nA " << A << "\nB " << B;
					ASSERT_EQ(std::string(Band.Start), std::string(Full.Start))
					  << DPKernelName(K) << "\nA " << A << "\nB " << B;
					ASSERT_TRUE(dptest::SameFloat(BandScore, FullScore));
				}
				T.FullAccepts += FullReaches;
			}
	}
}

class FalseRejectTest : public testing::Test
{
protected:
	dptest::FreshMatrixScope FreshMx;
	vxtest::Restorer Rs;
	dptest::TestMatrix Nuc;
	dptest::TestMatrix Amino;

	void SetUp() override
	{
		Rs.Save(opt_fastalign);
		Rs.Save(opt_band);
		Rs.Save(opt_minhsp);
		Rs.Save(opt_xdrop_nw);
		Rs.Save(opt_match);
		Rs.Save(opt_mismatch);
		Rs.Save(opt_twohit);
		Rs.Save(optset_k);
		Rs.Save(opt_iddef);
		opt_fastalign = true;
		opt_band = 16;
		opt_minhsp = 32;
		opt_xdrop_nw = 16.0;
		opt_match = 1.0;
		opt_mismatch = -2.0;
		opt_twohit = false;
		optset_k = false;
		Nuc.SetNucleo(1, -2);
		Amino.SetBLOSUM62Copy();
	}
};

TEST_F(FalseRejectTest, NoPairThatFullAlignmentAcceptsIsRejected)
{
	const Alphabet Nucleo = { true, NUC_LETTERS, NUC_WILDS };
	const Alphabet Amino_ = { false, AMINO_LETTERS, AMINO_WILDS };
	unsigned Seed = 1;
	for (unsigned IdDef : { 0u, 1u, 2u, 4u })
	{
		opt_iddef = IdDef;
		for (double Id : { 0.8, 0.9, 0.97, 0.99 })
		{
			Tally N, P;
			RunFamilies(Nucleo, Nuc.Rows, Id, Seed++, 40, N);
			RunFamilies(Amino_, Amino.Rows, Id, Seed++, 30, P);
			SCOPED_TRACE("iddef " + std::to_string(IdDef) + " id " + std::to_string(Id));
			EXPECT_EQ(N.FalseRejects, 0u);
			EXPECT_EQ(P.FalseRejects, 0u);
			// The families must put pairs on both sides of the limit and close to it.
			EXPECT_GT(N.FullAccepts, N.Pairs/5);
			EXPECT_LT(N.FullAccepts, N.Pairs);
			EXPECT_GT(N.NearLimit, N.Pairs/20);
			EXPECT_GT(P.FullAccepts, P.Pairs/5);
			EXPECT_GT(P.NearLimit, P.Pairs/20);
		}
	}
}

struct ShapeCase
{
	const char *Name;
	ShapeKind Kind;
	unsigned NucleoFamilies;
	unsigned AminoFamilies;
};

const ShapeCase SHAPE_CASES[] = {
	{ "an indel every 10-24 letters", ShapeKind::IndelEvery, 30, 20 },
	{ "20-64 letters with 2-3 indels", ShapeKind::ShortIndels, 60, 40 },
	{ "compensating pair 40-80 apart in letter runs", ShapeKind::RunShift, 30, 20 },
};

// Where the accept limit has an exact gate (--iddef 0, 1 and 4), the gate alone gives
// a pair up. Without one (--iddef 2) the margins on the chain's identity stay, and these
// shapes get past them: judging every such pair on the full alignment would cost a
// full alignment of most rejected candidates.
TEST_F(FalseRejectTest, NoPairOfTheHardShapesThatFullAlignmentAcceptsIsRejected)
{
	const Alphabet Nucleo = { true, NUC_LETTERS, NUC_WILDS };
	const Alphabet Amino_ = { false, AMINO_LETTERS, AMINO_WILDS };
	unsigned Seed = 500;
	for (const ShapeCase &Case : SHAPE_CASES)
		for (unsigned IdDef : { 0u, 1u, 4u })
		{
			opt_iddef = IdDef;
			Tally N, P;
			for (double Id : { 0.8, 0.9, 0.97, 0.99 })
			{
				RunShapedFamilies(Nucleo, Nuc.Rows, Id, Case.Kind, Seed++,
				  Case.NucleoFamilies, N);
				RunShapedFamilies(Amino_, Amino.Rows, Id, Case.Kind, Seed++,
				  Case.AminoFamilies, P);
			}
			SCOPED_TRACE(std::string(Case.Name) + ", iddef " + std::to_string(IdDef));
			EXPECT_EQ(N.FalseRejects, 0u);
			EXPECT_EQ(P.FalseRejects, 0u);
			// Accepted pairs, many of them close to the limit.
			EXPECT_GT(N.FullAccepts, N.Pairs/5);
			EXPECT_GT(N.NearLimit, N.Pairs/40);
			EXPECT_GT(P.FullAccepts, P.Pairs/5);
			EXPECT_GT(P.NearLimit, P.Pairs/40);
		}
}

// Reads cut from long genes, as a search of reads against a library judges them: the
// bounds before the alignment (words, then the common subsequence, which a greedy walk
// shows at once for most reads of a gene several times their length), then the seeded
// road, whose exact gate gives pairs up by the score bound with its pruned pass.
void JudgeReadsOfGenes(const Alphabet &Alpha, float **SubstMx, double Id, unsigned Seed,
  unsigned GeneCount, Tally &T, unsigned &FarRejected, unsigned &Far)
{
	const LimitScope Limit(Id);
	Aligners Road(Alpha, SubstMx);
	std::mt19937 R(Seed);
	const unsigned LRead = (Alpha.Nucleo ? 250 : 100);
	for (unsigned g = 0; g < GeneCount; ++g)
	{
		const unsigned LGene = (Alpha.Nucleo ? 1200 + R() % 400 : 450 + R() % 150);
		std::string Gene(LGene, 'A');
		for (char &c : Gene)
			c = (R() % 300 == 0 ? Alpha.Wilds[0] : Alpha.Letters[R() % Alpha.Size()]);
		SeqData SG;
		SetView(SG, Gene, 0, Alpha.Nucleo);
		for (unsigned r = 0; r < 8; ++r)
		{
			std::uniform_real_distribution<double> U(0, 1.6*(1.0 - Id));
			const double SubRate = U(R);
			const double IndelRate = U(R)/6;
			const unsigned Start = unsigned(R() % (LGene - LRead));
			const std::string Read = MakeMember(R, Alpha, Gene.substr(Start, LRead), SubRate,
			  IndelRate);
			SeqData SR;
			SetView(SR, Read, 1 + r, Alpha.Nucleo);
			++T.Pairs;
			PathData Full;
			ViterbiFast(SR.Seq, SR.L, SG.Seq, SG.L, Road.AP, Full);
			const float FullId = float(GetFractIdPath(SR.Seq, SG.Seq, Full.Start,
			  Alpha.Nucleo, nullptr));

			Road.HF.SetA(SR);
			Road.HF.SetB(SG);
			const PairReach Reach = PairReachBeforeAlignment(SR.Seq, SR.L, SG.Seq, SG.L,
			  Alpha.Nucleo, opt_iddef, float(Id), r == 0);
			PathData Path;
			float HSPFractId = -1;
			const bool Ok = (Reach != PairReach::No && GlobalAlign(SR, SG, Road.AP, Road.AH,
			  Road.HF, HSPFractId, Path, Reach == PairReach::Yes));
			const float Seeded = (Ok ? float(GetFractIdPath(SR.Seq, SG.Seq, Path.Start,
			  Alpha.Nucleo, nullptr)) : -1.0f);
			const bool Accepted = (Ok && !(float(Id) > Seeded));
			if (float(Id) > FullId)
			{
				if (FullId < float(Id) - 0.05f)
				{
					++Far;
					FarRejected += !Accepted;
				}
				continue;
			}
			++T.FullAccepts;
			if (FullId < float(Id) + 0.02f)
				++T.NearLimit;
			if (Accepted)
				continue;
			++T.FalseRejects;
			ADD_FAILURE() << (Alpha.Nucleo ? "nucleotide" : "protein") << " id " << Id
			  << " full " << FullId << " seeded " << Seeded << " chain " << HSPFractId
			  << "\nread " << Read << "\ngene " << Gene;
		}
	}
}

TEST_F(FalseRejectTest, NoReadOfALongGeneThatFullAlignmentAcceptsIsRejected)
{
	const Alphabet Nucleo = { true, NUC_LETTERS, NUC_WILDS };
	const Alphabet Amino_ = { false, AMINO_LETTERS, AMINO_WILDS };
	opt_iddef = 0;
	unsigned Seed = 900;
	for (double Id : { 0.9, 0.97, 0.99 })
	{
		Tally N, P;
		unsigned FarRejected = 0, Far = 0;
		JudgeReadsOfGenes(Nucleo, Nuc.Rows, Id, Seed++, 25, N, FarRejected, Far);
		JudgeReadsOfGenes(Amino_, Amino.Rows, Id, Seed++, 15, P, FarRejected, Far);
		SCOPED_TRACE("id " + std::to_string(Id));
		EXPECT_EQ(N.FalseRejects, 0u);
		EXPECT_EQ(P.FalseRejects, 0u);
		EXPECT_GT(N.FullAccepts, N.Pairs/5);
		EXPECT_GT(N.NearLimit, N.Pairs/40);
		EXPECT_GT(P.FullAccepts, P.Pairs/5);
		EXPECT_EQ(FarRejected, Far);
	}
}

TEST_F(FalseRejectTest, BandedPathRejectsOnlyWhatFullAlignmentRejects)
{
	const Alphabet Nucleo = { true, NUC_LETTERS, NUC_WILDS };
	const Alphabet Amino_ = { false, AMINO_LETTERS, AMINO_WILDS };
	unsigned Seed = 100;
	for (unsigned IdDef : { 0u, 1u, 4u })
	{
		opt_iddef = IdDef;
		for (double Id : { 0.75, 0.9, 0.97 })
		{
			BandTally N, P;
			RunBandFamilies(Nucleo, Nuc.Rows, Id, Seed++, 25, N);
			RunBandFamilies(Amino_, Amino.Rows, Id, Seed++, 15, P);
			SCOPED_TRACE("iddef " + std::to_string(IdDef) + " id " + std::to_string(Id));
			// Pairs on both sides of the limit, and banded paths that reject.
			EXPECT_GT(N.FullAccepts, 20u);
			EXPECT_GT(N.BandRejects, 20u);
			EXPECT_GT(P.FullAccepts, 10u);
			EXPECT_GT(P.BandRejects, 10u);
		}
	}
}

} // namespace
