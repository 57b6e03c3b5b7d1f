// Letter codes checked against tables written out here by hand: the standard genetic
// code as codon text, the IUPAC codes with their bases and complements.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/alpha.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// Puts a backslash before each regex metacharacter, so that EXPECT_EXIT matches a fatal message
// literally even when it holds quotes, commas or '*'. For example "ACDEFGHIKLMNPQRSTVWY*" becomes
// "ACDEFGHIKLMNPQRSTVWY\*".
std::string EscapeRegex(const std::string &s)
{
	std::string r;
	for (char c : s)
	{
		// strchr also matches the terminating zero, so a zero char would be escaped as well; none
		// of the messages here hold one.
		if (strchr("\\^$.|?*+()[]{}", c) != nullptr)
			r += '\\';
		r += c;
	}
	return r;
}

// NCBI translation table 1, one codon at a time.
const char *CODON_TEXT =
  "TTT F, TTC F, TTA L, TTG L, TCT S, TCC S, TCA S, TCG S, "
  "TAT Y, TAC Y, TAA *, TAG *, TGT C, TGC C, TGA *, TGG W, "
  "CTT L, CTC L, CTA L, CTG L, CCT P, CCC P, CCA P, CCG P, "
  "CAT H, CAC H, CAA Q, CAG Q, CGT R, CGC R, CGA R, CGG R, "
  "ATT I, ATC I, ATA I, ATG M, ACT T, ACC T, ACA T, ACG T, "
  "AAT N, AAC N, AAA K, AAG K, AGT S, AGC S, AGA R, AGG R, "
  "GTT V, GTC V, GTA V, GTG V, GCT A, GCC A, GCA A, GCG A, "
  "GAT D, GAC D, GAA E, GAG E, GGT G, GGC G, GGA G, GGG G";

// Splits the table at commas, strips leading blanks and maps each three-letter codon to the letter
// after its space, so "TTT F" gives Codons["TTT"] = 'F'. A malformed item is reported but still
// stored. A repeated codon would overwrite its first entry, which the test's size check of 64
// would then catch.
std::map<std::string, char> ParseCodons()
{
	std::map<std::string, char> Codons;
	std::vector<std::string> Items;
	Split(CODON_TEXT, Items, ',');
	for (std::string Item : Items)
	{
		while (!Item.empty() && Item[0] == ' ')
			Item.erase(0, 1);
		EXPECT_EQ(Item.size(), 5u) << Item;
		Codons[Item.substr(0, 3)] = Item[4];
	}
	return Codons;
}

// One ambiguity code, the plain bases it stands for, and the code expected from complementing it.
struct IUPACCode
{
	char Code;
	const char *Bases;
	char Comp;
};

// W and S are their own complements because each pairs two complementary bases. X and N cover all
// four bases, so they complement to themselves.
const IUPACCode IUPAC_CODES[] =
{
	{ 'M', "AC", 'K' }, { 'R', "AG", 'Y' }, { 'W', "AT", 'W' }, { 'S', "CG", 'S' },
	{ 'Y', "CT", 'R' }, { 'K', "GT", 'M' }, { 'V', "ACG", 'B' }, { 'H', "ACT", 'D' },
	{ 'D', "AGT", 'H' }, { 'B', "CGT", 'V' }, { 'X', "ACGT", 'X' }, { 'N', "ACGT", 'N' },
};

// One bit per base, case-insensitive, with U treated as T. Any other char gives 0, which is what
// the nucleotide mask table must hold for it.
unsigned BaseMask(char c)
{
	switch (toupper(c))
	{
	case 'A': return 1;
	case 'C': return 2;
	case 'G': return 4;
	case 'T': case 'U': return 8;
	}
	return 0;
}

// Complementing swaps A with T and C with G: bit 1 with 8, bit 2 with 4.
unsigned CompMask(unsigned m)
{
	// Example: M covers A|C = 1|2 = 3, and CompMask(3) = 8|4 = 12, the mask of K (G|T). That is
	// why M's complement is K.
	return ((m & 1) << 3) | ((m & 8) >> 3) | ((m & 2) << 1) | ((m & 4) >> 1);
}

// Wraps RevComp into a fresh string of the same size. An empty input gives an empty string.
std::string RevCompStr(const std::string &s)
{
	std::string r(s.size(), 0);
	RevComp((const byte *) s.data(), unsigned(s.size()), (byte *) &r[0]);
	return r;
}

std::string RevCompIUPACStr(const std::string &s)
{
	std::string r(s.size(), 0);
	RevCompIUPAC((const byte *) s.data(), unsigned(s.size()), (byte *) &r[0]);
	return r;
}

// The 20 amino letters in letter-code order: a letter's index in this string is its code, as the
// table tests check.
const char *AMINOS = "ACDEFGHIKLMNPQRSTVWY";

} // namespace

TEST(Alpha, GeneticCodeMatchesHandWrittenTable)
{
	std::map<std::string, char> Codons = ParseCodons();
	ASSERT_EQ(Codons.size(), 64u);
	const std::string Bases = "ACGT";
	for (const auto &p : Codons)
	{
		const std::string &c = p.first;
		char Aa = p.second;
		EXPECT_EQ(GetAminoCharFromCodon(c[0], c[1], c[2]), Aa) << c;

		std::string Lower = c;
		for (char &x : Lower)
			x = char(tolower(x) == 't' ? 'u' : tolower(x));
		EXPECT_EQ(GetAminoCharFromCodon(Lower[0], Lower[1], Lower[2]), Aa) << Lower;

		// Base-4 index with the first base most significant, e.g. "CGT" = 16*1 + 4*2 + 3 = 27.
		unsigned Index = 16*unsigned(Bases.find(c[0])) + 4*unsigned(Bases.find(c[1])) +
		  unsigned(Bases.find(c[2]));
		byte Letter = g_CodonToLetter[Index];
		// Stop codons map to letter 20, whose char must be '*', as checked two lines below.
		if (Aa == '*')
			EXPECT_EQ(Letter, 20) << c;
		else
			EXPECT_EQ(Letter, byte(strchr(AMINOS, Aa) - AMINOS)) << c;
		EXPECT_EQ(char(g_LetterToCharAmino[Letter]), Aa) << c;
	}
	EXPECT_EQ(GetAminoCharFromCodon('A', 'T', 'G'), 'M');
	EXPECT_EQ(GetAminoCharFromCodon('T', 'A', 'A'), '*');
	EXPECT_EQ(GetAminoCharFromCodon('a', 'u', 'g'), 'M');
}

TEST(Alpha, LetterCodeTables)
{
	for (unsigned c = 0; c < 256; ++c)
	{
		int u = toupper(int(c));
		// The c != 0 guard is needed because strchr finds the terminator for byte 0, which would
		// give code 4 instead of INVALID_LETTER.
		const char *pn = (c != 0 ? strchr("ACGT", u) : nullptr);
		// U gets the same code as T (3). Every byte that is not a base, in either case, gets
		// INVALID_LETTER.
		byte Nucleo = (pn != nullptr ? byte(pn - "ACGT") : (u == 'U' ? 3 : INVALID_LETTER));
		EXPECT_EQ(g_CharToLetterNucleo[c], Nucleo) << c;

		const char *pa = (c != 0 ? strchr(AMINOS, u) : nullptr);
		byte Amino = (pa != nullptr ? byte(pa - AMINOS) : INVALID_LETTER);
		EXPECT_EQ(g_CharToLetterAmino[c], Amino) << c;

		// '?' is expected for every non-base. N is its own complement, and U complements to A like
		// T.
		char Comp = '?';
		switch (u)
		{
		case 'A': Comp = 'T'; break;
		case 'C': Comp = 'G'; break;
		case 'G': Comp = 'C'; break;
		case 'T': case 'U': Comp = 'A'; break;
		case 'N': Comp = 'N'; break;
		}
		EXPECT_EQ(char(g_CharToCompChar[c]), Comp) << c;

		// The nucleotide flag covers U and N as well as the four bases.
		bool IsNucleo = (c != 0 && strchr("ACGTUN", u) != nullptr);
		EXPECT_EQ(g_IsNucleoChar[c], IsNucleo ? 1 : 0) << c;

		// The nucleotide mask must equal BaseMask, so N and every ambiguity code have mask 0 in
		// this table.
		EXPECT_EQ(unsigned(g_NucleoCharMask[c]), BaseMask(char(c))) << c;
	}
	for (unsigned i = 0; i < 4; ++i)
		EXPECT_EQ(char(g_LetterToCharNucleo[i]), "ACGT"[i]);
	for (unsigned i = 0; i < 20; ++i)
		EXPECT_EQ(char(g_LetterToCharAmino[i]), AMINOS[i]);
	EXPECT_EQ(char(g_LetterToCharAmino[20]), '*');

	// The background frequencies are checked to sum to within 1e-4 of 0.9998, not 1, and their
	// first and last entries are pinned.
	float Sum = 0;
	for (unsigned i = 0; i < 20; ++i)
		Sum += g_AminoBackgroundFreqs[i];
	EXPECT_NEAR(Sum, 0.9998, 1e-4);
	EXPECT_FLOAT_EQ(g_AminoBackgroundFreqs[0], 0.0777f);
	EXPECT_FLOAT_EQ(g_AminoBackgroundFreqs[19], 0.0339f);
}

TEST(Alpha, IUPACCodesMasksAndComplements)
{
	for (const IUPACCode &x : IUPAC_CODES)
	{
		unsigned Mask = 0;
		for (const char *p = x.Bases; *p; ++p)
			Mask |= BaseMask(*p);
		EXPECT_EQ(unsigned(g_IUPACCharMask[byte(x.Code)]), Mask) << x.Code;
		EXPECT_EQ(char(g_IUPACCompChar[byte(x.Code)]), x.Comp) << x.Code;
		// The complement code stands for the complements of the bases.
		EXPECT_EQ(unsigned(g_IUPACCharMask[byte(x.Comp)]), CompMask(Mask)) << x.Code;
		// A lower-case code stands for the same bases, its complement in lower case.
		char Lower = char(tolower(x.Code));
		EXPECT_EQ(unsigned(g_IUPACCharMask[byte(Lower)]), Mask) << Lower;
		EXPECT_EQ(char(g_IUPACCompChar[byte(Lower)]), char(tolower(x.Comp))) << Lower;

		// Reverse complement of every code, alone and through both tables.
		std::string One(1, x.Code);
		EXPECT_EQ(RevCompIUPACStr(One), std::string(1, x.Comp)) << x.Code;
		// Plain RevComp only knows ACGTUN, so it turns every ambiguity code except N into '?'.
		EXPECT_EQ(RevCompStr(One), x.Code == 'N' ? "N" : "?") << x.Code;
	}
	// Plain bases in both cases: U complements to A (or a), and the IUPAC mask equals the
	// nucleotide mask.
	const struct { char c; char Comp; } Bases[] =
	{
		{ 'A', 'T' }, { 'C', 'G' }, { 'G', 'C' }, { 'T', 'A' }, { 'U', 'A' },
		{ 'a', 't' }, { 'c', 'g' }, { 'g', 'c' }, { 't', 'a' }, { 'u', 'a' },
	};
	for (const auto &b : Bases)
	{
		EXPECT_EQ(char(g_IUPACCompChar[byte(b.c)]), b.Comp) << b.c;
		EXPECT_EQ(g_IUPACCharMask[byte(b.c)], g_NucleoCharMask[byte(b.c)]) << b.c;
	}
	// Everything else is its own complement and matches nothing.
	for (unsigned c = 0; c < 256; ++c)
	{
		// Skips every code handled above. The c != 0 check keeps byte 0 in the loop, since strchr
		// would match the terminator for it.
		if (strchr("ACGTUacgtuMRWSYKVHDBXNmrwsykvhdbxn", int(c)) != nullptr && c != 0)
			continue;
		EXPECT_EQ(g_IUPACCompChar[c], c) << c;
		EXPECT_EQ(g_IUPACCharMask[c], 0) << c;
	}
	// Reversed, "MRWSYKVHDBXN" is "NXBDHVKYSWRM". Complementing each letter then gives
	// "NXVHDBMRSWYK".
	EXPECT_EQ(RevCompIUPACStr("MRWSYKVHDBXN"), "NXVHDBMRSWYK");
	// Case is kept per letter: "Ac" at the end becomes "gT" at the front.
	EXPECT_EQ(RevCompIUPACStr("mrwsykvhdbxnAc"), "gTnxvhdbmrswyk");
}

TEST(Alpha, PrimerLettersMatchSequenceLetters)
{
	// A sequence letter matches a primer letter when they share a base.
	EXPECT_TRUE(g_NucleoCharMask[byte('a')] & g_IUPACCharMask[byte('M')]);
	EXPECT_TRUE(g_NucleoCharMask[byte('T')] & g_IUPACCharMask[byte('N')]);
	EXPECT_TRUE(g_NucleoCharMask[byte('u')] & g_IUPACCharMask[byte('Y')]);
	EXPECT_FALSE(g_NucleoCharMask[byte('G')] & g_IUPACCharMask[byte('M')]);
	// N has nucleotide mask 0, so an N in the sequence matches nothing, not even an N in the
	// primer.
	EXPECT_FALSE(g_NucleoCharMask[byte('N')] & g_IUPACCharMask[byte('N')]);
}

TEST(Alpha, ReverseComplement)
{
	const struct { const char *Seq; const char *RC; const char *RCIUPAC; } Cases[] =
	{
		{ "ACGTN", "NACGT", "NACGT" },
		{ "acgu", "ACGT", "acgt" },
		{ "ACRY", "??GT", "RYGT" },
		{ "", "", "" },
		{ "A", "T", "T" },
		{ "AAAC", "GTTT", "GTTT" },
		{ "X-.Z", "????", "Z.-X" },
	};
	for (const auto &c : Cases)
	{
		EXPECT_EQ(RevCompStr(c.Seq), c.RC) << c.Seq;
		EXPECT_EQ(RevCompIUPACStr(c.Seq), c.RCIUPAC) << c.Seq;

		std::string InPlace = c.Seq;
		RevCompInPlace((byte *) &InPlace[0], unsigned(InPlace.size()));
		EXPECT_EQ(InPlace, c.RC) << c.Seq;

		// RevCompAlloc is checked through the ALLOC_alpha2 counters: one allocation of exactly the
		// sequence length, with no room for a terminator, released again by myfree. The empty case
		// expects one allocation of zero bytes.
		AllocStats Before = GetAllocStats(ALLOC_alpha2);
		byte *RC = RevCompAlloc((const byte *) c.Seq, unsigned(strlen(c.Seq)));
		// The buffer holds only the letters, so it is compared by length rather than as a C
		// string.
		EXPECT_EQ(std::string((const char *) RC, strlen(c.Seq)), c.RC) << c.Seq;
		AllocStats During = GetAllocStats(ALLOC_alpha2);
		EXPECT_EQ(During.Allocs, Before.Allocs + 1);
		EXPECT_EQ(During.Bytes, Before.Bytes + int64_t(strlen(c.Seq)));
		myfree(RC);
		EXPECT_EQ(GetAllocStats(ALLOC_alpha2).Bytes, Before.Bytes);
	}
	// Odd lengths complement the middle letter once.
	std::string Odd = "ACG";
	// "ACG" reversed is "GCA", and its complement is "CGT".
	RevCompInPlace((byte *) &Odd[0], 3);
	EXPECT_EQ(Odd, "CGT");
}

TEST(Alpha, WordToStr)
{
	// Words are base 4 (nucleotide) or base 20 (amino), with the first letter in the most
	// significant digit.
	const struct { uint64_t Word; unsigned k; bool Nucleo; const char *Str; } Cases[] =
	{
		{ 27, 3, true, "CGT" },
		{ 21, 2, false, "CC" },
		{ 0, 4, true, "AAAA" },
		{ 0, 0, true, "" },
		{ 0xE4, 4, true, "TGCA" },
		{ 19, 1, false, "Y" },
		{ 19*20*20 + 1*20 + 0, 3, false, "YCA" },
		{ 20*20*20, 3, false, "AAA" },
		{ (uint64_t(1) << 62) - 1, 31, true, "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT" },
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(WordToStr(c.Word, c.k, c.Nucleo), c.Str) << c.Word;
	EXPECT_STREQ(WordToStrNucleo(27, 3), "CGT");
	EXPECT_STREQ(WordToStrAmino(21, 2), "CC");
	// Three letters plus a terminator fit in Buf, and the function returns Buf itself.
	char Buf[4];
	EXPECT_EQ(WordToStrAminoBuf(19*20*20 + 20, 3, Buf), Buf);
	EXPECT_STREQ(Buf, "YCA");
}

TEST(Alpha, AlphaInfoStandardAlphabets)
{
	AlphaInfo AI;
	// "ACGTU" selects the shared nucleotide table: no table of its own is allocated, U shares T's
	// code so the size is 4, and ToStr gives the input back.
	AI.FromStr("ACGTU");
	EXPECT_TRUE(AI.m_IsNucleo);
	EXPECT_EQ(AI.m_AlphaSize, 4u);
	EXPECT_EQ(AI.m_CharToLetter, g_CharToLetterNucleo);
	EXPECT_EQ(AI.m_OwnCharToLetter, nullptr);
	std::string s;
	AI.ToStr(s);
	EXPECT_EQ(s, "ACGTU");
	float Freqs[20];
	AI.GetLetterFreqs(Freqs);
	for (unsigned i = 0; i < 4; ++i)
		EXPECT_EQ(Freqs[i], 0.25f);

	AlphaInfo Amino;
	// SetAmino gives 20 one-letter groups with the background frequencies.
	Amino.SetAmino();
	EXPECT_FALSE(Amino.m_IsNucleo);
	EXPECT_EQ(Amino.m_AlphaSize, 20u);
	Amino.ToStr(s);
	EXPECT_EQ(s, "A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y");
	Amino.GetLetterFreqs(Freqs);
	for (unsigned i = 0; i < 20; ++i)
		EXPECT_EQ(Freqs[i], g_AminoBackgroundFreqs[i]);
}

TEST(Alpha, AlphaInfoReducedAlphabets)
{
	const struct { const char *Str; unsigned Size; const char *ToStr; } Cases[] =
	{
		{ "A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y", 20, "A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y" },
		{ "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST", 10, "A,KR,DENQ,C,G,H,ILMV,FWY,P,ST" },
		{ "a,kr,denq,c,g,h,ilvm,fyw,p,st", 10, "A,KR,DENQ,C,G,H,ILMV,FWY,P,ST" },
		{ "YWVTSRQPNMLKIHGFEDCA", 1, "ACDEFGHIKLMNPQRSTVWY" },
		{ "AST,C,DENQ,FWY,G,HKR,ILMV,P", 8, "AST,C,DENQ,FWY,G,HKR,ILMV,P" },
	};
	for (const auto &c : Cases)
	{
		AlphaInfo AI;
		AI.FromStr(c.Str);
		EXPECT_FALSE(AI.m_IsNucleo) << c.Str;
		EXPECT_EQ(AI.m_AlphaSize, c.Size) << c.Str;
		std::string s;
		AI.ToStr(s);
		EXPECT_EQ(s, c.ToStr);

		// Each group's code is its position in the canonical form; lower case has none.
		std::vector<std::string> Groups;
		Split(c.ToStr, Groups, ',');
		for (unsigned g = 0; g < Groups.size(); ++g)
			for (char x : Groups[g])
			{
				EXPECT_EQ(AI.m_CharToLetter[byte(x)], g) << c.Str << " " << x;
				// Lower case gets no code, even when the alphabet string itself was written in
				// lower case.
				EXPECT_EQ(AI.m_CharToLetter[byte(tolower(x))], INVALID_LETTER);
			}

		// A group's frequency is the sum of its members' background frequencies, e.g. group KR
		// gets freq(K) + freq(R).
		float Freqs[20];
		AI.GetLetterFreqs(Freqs);
		for (unsigned g = 0; g < Groups.size(); ++g)
		{
			double Expected = 0;
			for (char x : Groups[g])
				Expected += g_AminoBackgroundFreqs[strchr(AMINOS, x) - AMINOS];
			EXPECT_NEAR(Freqs[g], Expected, 1e-6) << c.Str << " group " << g;
		}
		// The record never frees its tables; its owner does.
		myfree(AI.m_OwnCharToLetter);
		myfree(AI.m_OwnLetterToChar);
	}
}

TEST(Alpha, AlphaInfoTablesAllocatedOnce)
{
	// Two FromStr calls on one record must allocate the two tables only once: 2 allocations, 512
	// bytes in all.
	AllocStats Before = GetAllocStats(ALLOC_alphainfo);
	{
		AlphaInfo AI;
		AI.FromStr("A,KR,DENQ,C,G,H,ILVM,FYW,P,ST");
		AI.FromStr("AST,C,DENQ,FWY,G,HKR,ILMV,P");
		EXPECT_EQ(AI.m_AlphaSize, 8u);
		// K sits in HKR, the sixth group of the second alphabet. Code 5 shows that the reused
		// table was rewritten.
		EXPECT_EQ(AI.m_CharToLetter[byte('K')], 5);
		EXPECT_EQ(AI.m_LetterToChar, AI.m_OwnLetterToChar);
		EXPECT_EQ(GetAllocStats(ALLOC_alphainfo).Allocs, Before.Allocs + 2);
		EXPECT_EQ(GetAllocStats(ALLOC_alphainfo).Bytes, Before.Bytes + 512);
		// The record never frees its tables; the index that owns it does.
		myfree(AI.m_OwnCharToLetter);
		myfree(AI.m_OwnLetterToChar);
	}
}

// A comma after an empty group is passed over, at the start or between groups, so
// "A,,KR" reads as "A,KR": same size, same codes, same string back.
TEST(Alpha, EmptyGroupsArePassedOver)
{
	const struct { const char *Str; const char *Same; } Cases[] =
	{
		{ "A,,KR,DENQ,C,G,H,ILVM,FYW,P,ST", "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST" },
		{ ",AST,C,DENQ,FWY,G,HKR,ILMV,P", "AST,C,DENQ,FWY,G,HKR,ILMV,P" },
		{ ",,,AST,,,C,DENQ,FWY,,G,HKR,ILMV,,,,P", "AST,C,DENQ,FWY,G,HKR,ILMV,P" },
	};
	for (const auto &c : Cases)
	{
		AlphaInfo Got, Want;
		Got.FromStr(c.Str);
		Want.FromStr(c.Same);
		EXPECT_EQ(Got.m_AlphaSize, Want.m_AlphaSize) << c.Str;
		// All 256 entries are compared. ASSERT stops at the first mismatch so that one bad
		// alphabet does not report 256 failures.
		for (unsigned ch = 0; ch < 256; ++ch)
			ASSERT_EQ(Got.m_CharToLetter[ch], Want.m_CharToLetter[ch]) << c.Str << " " << ch;
		std::string s, t;
		Got.ToStr(s);
		Want.ToStr(t);
		EXPECT_EQ(s, t);
		for (AlphaInfo *AI : { &Got, &Want })
		{
			myfree(AI->m_OwnCharToLetter);
			myfree(AI->m_OwnLetterToChar);
		}
	}
	AlphaInfo AI;
	AI.FromStr("A,,KR,DENQ,C,G,H,ILVM,FYW,P,ST");
	// The empty group gets no code, so K is 1, not 2.
	EXPECT_EQ(AI.m_AlphaSize, 10u);
	EXPECT_EQ(AI.m_CharToLetter[byte('A')], 0);
	EXPECT_EQ(AI.m_CharToLetter[byte('K')], 1);
	EXPECT_EQ(AI.m_CharToLetter[byte('R')], 1);
	EXPECT_EQ(AI.m_CharToLetter[byte('D')], 2);
	EXPECT_EQ(AI.m_CharToLetter[byte('T')], 9);
	myfree(AI.m_OwnCharToLetter);
	myfree(AI.m_OwnLetterToChar);
}

// gtest runs suites whose names end in DeathTest before the others; each case below runs in a
// child process.
class AlphaDeathTest : public ::testing::Test
{
};

TEST_F(AlphaDeathTest, BadAlphabetStrings)
{
	const std::string All = "A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y";
	const struct { std::string Str; std::string Msg; } Cases[] =
	{
		{ "", "Invalid alpha str, missing letter A, ''" },
		{ "ACDEFGHIKLMNPQRSTVW", "Invalid alpha str, missing letter Y, 'ACDEFGHIKLMNPQRSTVW'" },
		{ "AB,CDEFGHIKLMNPQRSTVWY", "Invalid alpha str, bad letter: 'AB,CDEFGHIKLMNPQRSTVWY'" },
		{ "A,C D", "Invalid alpha str, bad letter: 'A,C D'" },
		{ "ACDEFGHIKLMNPQRSTVWY*", "Invalid alpha str, bad letter: 'ACDEFGHIKLMNPQRSTVWY*'" },
		{ "A,a,C", "Invalid alpha str, dupe letter A, 'A,a,C'" },
		// A trailing comma would open a group without letters; commas alone give no
		// group at all. Both are refused.
		{ All + ",", "Invalid alpha str, empty group: '" + All + ",'" },
		{ ",", "Invalid alpha str, empty group: ','" },
		{ ",,,", "Invalid alpha str, empty group: ',,,'" },
		// An empty group between letters is passed over, not a cover for a missing letter.
		{ "A,,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W",
		  "Invalid alpha str, missing letter Y, 'A,,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W'" },
	};
	for (const auto &c : Cases)
	{
		// Each message must follow the fatal-error banner line exactly, with exit code 1.
		EXPECT_EXIT(
		  {
			  AlphaInfo AI;
			  AI.FromStr(c.Str);
		  },
		  ::testing::ExitedWithCode(1), "---Fatal error---\n" + EscapeRegex(c.Msg) + "\n")
		  << c.Str;
	}
}

TEST_F(AlphaDeathTest, CodonWithNonBaseLetterIsFatal)
{
	// A non-base letter in any codon position stops the run through an assertion.
	EXPECT_EXIT(GetAminoCharFromCodon('A', 'N', 'G'), ::testing::ExitedWithCode(1),
	  "assert failed");
}
