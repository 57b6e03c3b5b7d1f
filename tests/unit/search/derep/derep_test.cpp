// Dereplication parts: the sequence hash (pinned values, the fast form against the
// plain loop), the case-folded comparison, the fast index against the plain index and
// a map on random inputs (also with a hash that makes every record collide), the table
// limit, the seed store and the seed writer against the FASTA writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/myutils.h"
#include "search/derep/derep.h"
#include "search/derep/derephash.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::ReadFileText;
using vxtest::ScratchPath;

namespace
{

const char *const TABLE_FULL = "Loop in linked list, probably --slots < nr unique sequences";

const byte *Bytes(const std::string &s)
{
	return (const byte *) s.data();
}

std::string Upper(std::string s)
{
	for (char &c : s)
		c = char(toupper((unsigned char) c));
	return s;
}

TEST(DerepHash, PinnedValues)
{
	struct Row { const char *Seq; uint64_t Hash; };
	const Row Rows[] =
	{
		{ "", 0 },
		{ "a", 65 },
		{ "ACGT", 16788906685821700747ull },
		{ "acgt", 16788906685821700747ull },
		{ "AcGt", 16788906685821700747ull },
		// 65 * (63689 * 378551 modulo 2^32) + 67; with a 64-bit multiplier the value
		// would be 1567119751602.
		{ "AC", 171255380402ull },
	};
	DerepHasher Hasher;
	for (const Row &r : Rows)
	{
		const std::string s = r.Seq;
		EXPECT_EQ(DerepHashPlain(Bytes(s), unsigned(s.size())), r.Hash) << s;
		EXPECT_EQ(Hasher.Hash(Bytes(s), unsigned(s.size())), r.Hash) << s;
	}
	// Slot in the default exact table and bit in the default bit-hash table.
	EXPECT_EQ(DerepSlotIndex(16788906685821700747ull, 1000003), 742991u);
	EXPECT_EQ(DerepBitIndex(16788906685821700747ull, 1000000007), 299354771u);
	// 8 x slots above 2^32 is computed in 64 bits.
	EXPECT_EQ(DerepBitIndex(UINT64_MAX, 4294967295u), UINT64_MAX%(8*uint64_t(4294967295u)));
}

TEST(DerepHash, InverseOfOdd)
{
	std::mt19937_64 Rng(5);
	for (int i = 0; i < 1000; ++i)
	{
		const uint64_t x = Rng() | 1;
		EXPECT_EQ(x*DerepInverse64(x), 1u) << x;
	}
}

// The dot-product form against the plain loop: every byte value and mixed-case
// letters, lengths 0 to 300 in random order (so the tables grow between calls), with
// tables capped at 100 letters (longer sequences take the plain loop) and uncapped.
TEST(DerepHash, FastMatchesPlain)
{
	if (!DerepHaveAvx2())
		std::cout << "note: no AVX2 here, the hasher is the plain loop\n";
	std::mt19937 Rng(11);
	for (unsigned Cap : { 100u, 65536u })
	{
		DerepHasher Hasher(Cap);
		for (int Trial = 0; Trial < 3000; ++Trial)
		{
			const unsigned L = Rng()%301;
			std::string s(L, ' ');
			const bool AnyByte = (Trial%2 == 0);
			for (char &c : s)
				c = AnyByte ? char(Rng()%256) : "ACGTacgtNnRy"[Rng()%12];
			EXPECT_EQ(Hasher.Hash(Bytes(s), L), DerepHashPlain(Bytes(s), L))
			  << "cap " << Cap << " length " << L;
		}
	}
	// Long sequences, where the vector sums are widened every 2048 letters, with the
	// largest letter values (0xFF, and 'z' upper-cased) that make the sums largest.
	DerepHasher Hasher;
	for (unsigned L : { 2047u, 2048u, 2049u, 4111u, 20000u })
		for (char Fill : { char(0xFF), 'z', 'N' })
		{
			std::string s(L, Fill);
			s[L/2] = 'a';
			EXPECT_EQ(Hasher.Hash(Bytes(s), L), DerepHashPlain(Bytes(s), L)) << L << " " << Fill;
		}
	// The worst case for the sums of the first two digits: the largest letter value
	// wherever the digit is positive, the smallest elsewhere, so each sum only grows.
	if (Hasher.m_UseAvx2)
		for (unsigned Digit : { 0u, 1u })
		{
			const unsigned L = 20000;
			std::string s(L, 'A');
			Hasher.Hash(Bytes(s), L);
			for (unsigned k = 0; k < L; ++k)
				s[k] = (Hasher.m_Digits[Digit][k] > 0) ? char(0xFF) : char(0x01);
			EXPECT_EQ(Hasher.Hash(Bytes(s), L), DerepHashPlain(Bytes(s), L)) << "digit " << Digit;
		}
}

TEST(DerepHash, Digits16)
{
	std::mt19937_64 Rng(17);
	for (int i = 0; i < 1000; ++i)
	{
		const uint64_t x = (i < 4) ? (i < 2 ? uint64_t(i) : UINT64_MAX - uint64_t(i)) : Rng();
		int16_t d[4];
		DerepDigits16(x, d);
		uint64_t Back = 0;
		for (unsigned j = 0; j < 4; ++j)
			Back += uint64_t(int64_t(d[j])) << (16*j);
		EXPECT_EQ(Back, x);
	}
}

TEST(DerepSameLetters, Cases)
{
	struct Row { std::string a, b; bool Same; };
	const std::string Long = "ACGTACGTACGTACGTACGTAC";
	std::string LongDiff = Long;
	LongDiff[17] = 'T';
	const Row Rows[] =
	{
		{ "", "", true },
		{ "ACGT", "acgt", true },
		{ "ACGT", "ACGA", false },
		{ Long, Upper(Long), true },
		{ Long, LongDiff, false },
		{ "acgtacgtacgt", "ACGTACGTACGT", true },
		// Bytes that differ by 0x20 but are not one letter in two cases: '@' and '`',
		// '[' and '{', in the eight-byte steps and in the tail.
		{ "AAAAAAA@", "AAAAAAA`", false },
		{ "AAAAAAAAA[", "AAAAAAAAA{", false },
		{ "zzzzzzzzZ", "ZZZZZZZZz", true },
	};
	for (const Row &r : Rows)
	{
		ASSERT_EQ(r.a.size(), r.b.size());
		EXPECT_EQ(DerepSameLetters(Bytes(r.a), Bytes(r.b), unsigned(r.a.size())), r.Same)
		  << r.a << " / " << r.b;
		EXPECT_EQ(DerepSameLetters(Bytes(r.b), Bytes(r.a), unsigned(r.a.size())), r.Same)
		  << r.b << " / " << r.a;
	}
}

// Records over a small alphabet (many repeats, many near misses), each in upper case,
// lower case or mixed cases (so seeds are stored packed and as read), a few with an N.
std::vector<std::string> RandomRecords(unsigned Seed, unsigned Count, unsigned MaxLength)
{
	std::mt19937 Rng(Seed);
	std::vector<std::string> Recs;
	for (unsigned i = 0; i < Count; ++i)
	{
		std::string s(Rng()%(MaxLength + 1), ' ');
		for (char &c : s)
			c = "ACGT"[Rng()%4];
		if (!s.empty() && Rng()%10 == 0)
			s[Rng()%s.size()] = 'N';
		const unsigned Case = Rng()%3;
		for (char &c : s)
			if (Case == 1 || (Case == 2 && Rng()%2 == 0))
				c = char(tolower((unsigned char) c));
		Recs.push_back(s);
	}
	return Recs;
}

typedef uint64_t (*HashFn)(const std::string &s);

uint64_t RealHash(const std::string &s)
{
	return DerepHashPlain(Bytes(s), unsigned(s.size()));
}

// The hash exact mode uses: from the packed letters where the record has them.
uint64_t ExactHash(const std::string &s)
{
	static DerepHasher Hasher;
	DerepRecord Rec;
	Rec.Set("", Bytes(s), unsigned(s.size()), 0);
	return DerepExactHash(Hasher, Rec);
}

// Every record collides: only the letters tell seeds apart.
uint64_t ConstantHash(const std::string &)
{
	return 42;
}

uint64_t LengthHash(const std::string &s)
{
	return s.size()%3;
}

// The fast and the plain index give each record the cluster that a map of upper-cased
// letters gives, the same new/old answer and the same sizes, and keep the first
// letters as read; Slots at the distinct count and above.
TEST(DerepIndex, MatchesPlainIndexAndMap)
{
	struct Row { unsigned Seed, Count, MaxLength; HashFn Hash; unsigned ExtraSlots; };
	const Row Rows[] =
	{
		// Over 32768 distinct sequences, so the fast table doubles several times.
		{ 1, 120000, 12, RealHash, 0 },
		{ 5, 120000, 40, ExactHash, 0 },
		{ 2, 20000, 9, RealHash, 1000 },
		{ 3, 3000, 6, ConstantHash, 0 },
		{ 4, 3000, 8, LengthHash, 7 },
	};
	for (const Row &r : Rows)
	{
		const std::vector<std::string> Recs = RandomRecords(r.Seed, r.Count, r.MaxLength);
		std::map<std::string, unsigned> Distinct;
		for (const std::string &s : Recs)
			Distinct.emplace(Upper(s), unsigned(Distinct.size()));
		const unsigned Slots = unsigned(Distinct.size()) + r.ExtraSlots;

		DerepSeeds FastSeeds(true);
		DerepSeeds PlainSeeds(true);
		DerepIndex Fast(Slots);
		DerepIndexPlain Plain(Slots);
		std::map<std::string, unsigned> ClusterOf;
		std::vector<uint64_t> Sizes;
		std::vector<std::string> FirstSeqs;
		unsigned Mismatches = 0;
		for (unsigned i = 0; i < Recs.size() && Mismatches < 5; ++i)
		{
			const std::string &s = Recs[i];
			const std::string Label = "r" + std::to_string(i);
			const uint64_t h = r.Hash(s);
			auto It = ClusterOf.find(Upper(s));
			const bool WantNew = (It == ClusterOf.end());
			const unsigned Want = WantNew ? unsigned(Sizes.size()) : It->second;
			if (WantNew)
			{
				ClusterOf[Upper(s)] = Want;
				Sizes.push_back(1);
				FirstSeqs.push_back(s);
			}
			else
				++Sizes[Want];

			bool FastNew = false;
			bool PlainNew = false;
			DerepRecord Rec;
			Rec.Set(Label.c_str(), Bytes(s), unsigned(s.size()), h);
			const byte *f = Fast.FindOrAdd(FastSeeds, Rec, FastNew);
			const byte *p = Plain.FindOrAdd(PlainSeeds, Rec, PlainNew);
			if (DerepSeeds::IndexOf(f) != Want || FastNew != WantNew || DerepSeeds::IndexOf(p) != Want ||
			  PlainNew != WantNew)
			{
				++Mismatches;
				ADD_FAILURE() << "record " << i << " " << s << ": want " << Want << (WantNew ? " new" : "")
				  << ", fast " << DerepSeeds::IndexOf(f) << (FastNew ? " new" : "")
				  << ", plain " << DerepSeeds::IndexOf(p) << (PlainNew ? " new" : "");
			}
		}
		ASSERT_EQ(Mismatches, 0u);
		ASSERT_EQ(FastSeeds.GetCount(), Sizes.size());
		ASSERT_EQ(PlainSeeds.GetCount(), Sizes.size());
		for (unsigned c = 0; c < Sizes.size(); ++c)
		{
			std::string Got(FastSeeds.GetLength(c), ' ');
			FastSeeds.GetLetters(c, (byte *) &Got[0]);
			EXPECT_EQ(Got, FirstSeqs[c]) << c;
			EXPECT_EQ(FastSeeds.GetSize(c), Sizes[c]) << c;
			EXPECT_EQ(PlainSeeds.GetSize(c), Sizes[c]) << c;
			EXPECT_STREQ(FastSeeds.GetLabel(c), PlainSeeds.GetLabel(c));
		}
	}
}

// The hash of exact mode gives equal letters in any case the same hash, whether they
// pack (all ACGT) or not, and takes the packed form exactly for the records that pack:
// lengths that pack to the same bytes still differ, and so do records one letter apart.
TEST(DerepExactHash, CaseBlindAndLengthAware)
{
	struct Row { const char *a, *b; bool Equal; };
	const Row Rows[] =
	{
		{ "ACGTTGCA", "acgttgca", true },
		{ "ACGTTGCA", "AcGtTgCa", true },
		{ "ACGTNGCA", "acgtngca", true },
		{ "ACGTNGCA", "ACGTNGCa", true },
		{ "", "", true },
		{ "A", "AA", false },
		{ "AAAA", "AAAAA", false },
		{ "A", "", false },
		{ "ACGTTGCAACGTTGCAA", "ACGTTGCAACGTTGCAC", false },
		{ "ACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAT", "TCGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAT", false },
	};
	for (const Row &r : Rows)
	{
		EXPECT_EQ(ExactHash(r.a) == ExactHash(r.b), r.Equal) << r.a << " " << r.b;
		DerepRecord Rec;
		Rec.Set("", Bytes(r.a), unsigned(strlen(r.a)), 0);
		if (Rec.m_Packable)
			EXPECT_EQ(ExactHash(r.a), DerepHashPacked(Rec.m_Packed, Rec.m_L)) << r.a;
		else
			EXPECT_EQ(ExactHash(r.a), DerepHashPlain(Bytes(r.a), unsigned(strlen(r.a)))) << r.a;
	}

	// Random records of up to 300 letters: the same letters recased hash alike.
	std::mt19937 Rng(7);
	for (const std::string &s : RandomRecords(11, 2000, 300))
	{
		std::string t = s;
		for (char &c : t)
			if (Rng()%2 == 0)
				c = char(isupper((unsigned char) c) ? tolower((unsigned char) c) :
				  toupper((unsigned char) c));
		ASSERT_EQ(ExactHash(s), ExactHash(t)) << s << " " << t;
	}
}

class DerepDeathTest : public testing::Test
{
};

// With Slots seeds in place, a record equal to one of them is still found, and the
// next new sequence ends the run, in both indexes and whatever the hash.
// Ten letters spelling i in base 4.
std::string Numbered(unsigned i)
{
	std::string s(10, 'A');
	for (unsigned k = 0; k < 10; ++k, i /= 4)
		s[k] = "ACGT"[i%4];
	return s;
}

template<class Index> bool Lookup(Index &Ix, DerepSeeds &Seeds, HashFn Hash, const std::string &s)
{
	DerepRecord Rec;
	Rec.Set("", Bytes(s), unsigned(s.size()), Hash(s));
	bool IsNew = false;
	Ix.FindOrAdd(Seeds, Rec, IsNew);
	return IsNew;
}

template<class Index> void FillThenAdd(HashFn Hash, unsigned Slots, bool AddNew)
{
	DerepSeeds Seeds(false);
	Index Ix(Slots);
	for (unsigned i = 0; i < Slots; ++i)
		if (!Lookup(Ix, Seeds, Hash, Numbered(i)))
			exit(2);
	if (Lookup(Ix, Seeds, Hash, "aaaaaaaaaa"))
		exit(3);
	if (AddNew)
		Lookup(Ix, Seeds, Hash, "ACGT");
	exit(0);
}

TEST_F(DerepDeathTest, FullTable)
{
	for (HashFn Hash : { RealHash, ConstantHash })
	{
		for (unsigned Slots : { 1u, 3u, 70000u })
		{
			if (Slots == 70000 && Hash == ConstantHash)
				continue;
			EXPECT_EXIT(FillThenAdd<DerepIndex>(Hash, Slots, false), ExitedWithCode(0), "");
			EXPECT_EXIT(FillThenAdd<DerepIndexPlain>(Hash, Slots, false), ExitedWithCode(0), "");
			EXPECT_EXIT(FillThenAdd<DerepIndex>(Hash, Slots, true), ExitedWithCode(1), FatalMessage(TABLE_FULL));
			EXPECT_EXIT(FillThenAdd<DerepIndexPlain>(Hash, Slots, true), ExitedWithCode(1),
			  FatalMessage(TABLE_FULL));
		}
	}
}

// Refusals that the command line cannot reach (main refuses --rev first, and an empty
// command value does not select the command), each before any output exists.
TEST_F(DerepDeathTest, RefusedBeforeOutputs)
{
	const std::string Seeds = ScratchPath("derep_refused_seeds.fa");
	remove(Seeds.c_str());
	EXPECT_EXIT({ opt_seedsout = Seeds; DerepFull(""); }, ExitedWithCode(1),
	  FatalMessage("Missing filename"));
	EXPECT_EXIT({ opt_seedsout = Seeds; opt_rev = true; DerepFull("x.fa"); }, ExitedWithCode(1),
	  FatalMessage("--rev not supported with --derep_fullseq"));
	EXPECT_NE(access(Seeds.c_str(), F_OK), 0);
}

// Runs the whole command in a child on Path with the reader's chunks set as given,
// writing seeds and cluster records (the child ends with status 0, or dies).
void RunDerepFull(const std::string &Path, const std::string &Out, unsigned Buffer,
  unsigned Read, unsigned Slots)
{
	opt_quiet = true;
	opt_seedsout = Out + ".fa";
	opt_px = Out + ".px";
	opt_sizeout = true;
	opt_minlen = 10;
	opt_maxlen = 400;
	optset_slots = (Slots != 0);
	opt_slots = Slots;
	SFasta::SetBufferSizeForTest(Buffer);
	SFasta::SetReadSizeForTest(Read);
	DerepFull(Path);
	exit(0);
}

// Records are clustered in place in the reader's chunks, a few ahead of the one being
// done: chunks of every size give the seeds and cluster records of the one-chunk run,
// and a table that fills up ends the run at the same record.
TEST_F(DerepDeathTest, ChunkSizesGiveTheSameOutputs)
{
	std::mt19937 Rng(31);
	const std::vector<std::string> Pool = RandomRecords(5, 400, 300);
	std::string Text;
	for (unsigned i = 0; i < 3000; ++i)
	{
		std::string s = Pool[Rng()%Pool.size()];
		if (Rng()%4 == 0)
			for (char &c : s)
				c = char(Rng()%2 ? toupper((unsigned char) c) : tolower((unsigned char) c));
		Text += ">read" + std::to_string(i) + (i%2 ? "\n" : "\r\n");
		for (size_t Pos = 0; Pos < s.size(); Pos += 60)
			Text += s.substr(Pos, 60) + "\n";
	}
	const std::string Path = ScratchPath("derep_chunks.fa");
	vxtest::WriteFileText(Path, Text);
	const std::string Whole = ScratchPath("derep_chunks_whole");
	EXPECT_EXIT(RunDerepFull(Path, Whole, 16777216, 1u << 20, 0), ExitedWithCode(0), "");
	const std::string Seeds = ReadFileText(Whole + ".fa");
	const std::string PX = ReadFileText(Whole + ".px");
	const size_t SeedCount = std::count(Seeds.begin(), Seeds.end(), '>');
	ASSERT_GT(SeedCount, 100u);
	ASSERT_LT(SeedCount, 400u);
	ASSERT_NE(PX.find("\nH\t"), std::string::npos);

	const std::string Part = ScratchPath("derep_chunks_part");
	const struct { unsigned Buffer, Read; } Cases[] = { { 4096, 4096 }, { 1000, 1000 },
	  { 1000, 7 }, { 100000, 2000 } };
	for (const auto &c : Cases)
	{
		EXPECT_EXIT(RunDerepFull(Path, Part, c.Buffer, c.Read, 0), ExitedWithCode(0), "");
		EXPECT_EQ(ReadFileText(Part + ".fa"), Seeds) << "buffer " << c.Buffer << ", read " << c.Read;
		EXPECT_EQ(ReadFileText(Part + ".px"), PX) << "buffer " << c.Buffer << ", read " << c.Read;
	}

	// One slot short: every run dies at the same record, with the same records written.
	const unsigned Slots = unsigned(SeedCount) - 1;
	EXPECT_EXIT(RunDerepFull(Path, Whole, 16777216, 1u << 20, Slots), ExitedWithCode(1),
	  FatalMessage(TABLE_FULL));
	const std::string FullPX = ReadFileText(Whole + ".px");
	ASSERT_NE(FullPX.find("\nS\t" + std::to_string(Slots - 1) + "\t"), std::string::npos);
	for (const auto &c : Cases)
	{
		EXPECT_EXIT(RunDerepFull(Path, Part, c.Buffer, c.Read, Slots), ExitedWithCode(1),
		  FatalMessage(TABLE_FULL));
		EXPECT_EQ(ReadFileText(Part + ".px"), FullPX) << "buffer " << c.Buffer << ", read " << c.Read;
	}
}

// Seeds never move once stored, whatever is added after them: many small ones across
// blocks (packed upper, packed lower, and as read: mixed cases, other letters), and
// one large enough for a block of its own in the middle. Each gives back its letters.
TEST(DerepSeeds, StoreKeepsEverySeed)
{
	for (bool KeepLabels : { false, true })
	{
		DerepSeeds Seeds(KeepLabels);
		std::vector<std::string> Seqs;
		std::vector<const byte *> Handles;
		std::vector<unsigned> Forms;
		std::mt19937 Rng(3);
		const char *Alphabets[] = { "ACGT", "acgt", "ACGTacgt", "ACGTN" };
		const unsigned WantForms[] = { DerepSeeds::FORM_UPPER, DerepSeeds::FORM_LOWER,
		  DerepSeeds::FORM_RAW, DerepSeeds::FORM_RAW };
		for (unsigned i = 0; i < 40000; ++i)
		{
			const unsigned Kind = i%4;
			const unsigned L = (i == 20000) ? (3u << 20) : 2 + Rng()%500;
			std::string s(L, ' ');
			for (char &c : s)
				c = Alphabets[Kind][Rng()%strlen(Alphabets[Kind])];
			// The first two letters make sure of the kind.
			s[0] = "AaAN"[Kind];
			s[1] = "Aaag"[Kind];
			const std::string Label = "seed " + std::to_string(i);
			DerepRecord Rec;
			Rec.Set(Label.c_str(), Bytes(s), L, 0);
			Handles.push_back(Seeds.Add(Rec));
			Seqs.push_back(s);
			Forms.push_back(WantForms[Kind]);
		}
		DerepSeeds::AddToSize(Handles[7]);
		DerepSeeds::AddToSize(Handles[7]);
		ASSERT_EQ(Seeds.GetCount(), Seqs.size());
		std::string Got;
		for (unsigned i = 0; i < Seqs.size(); ++i)
		{
			ASSERT_EQ(Seeds.GetHandle(i), Handles[i]);
			ASSERT_EQ(DerepSeeds::IndexOf(Handles[i]), i);
			ASSERT_EQ(DerepSeeds::FormOf(Handles[i]), Forms[i]) << i << " " << Seqs[i];
			ASSERT_EQ(Seeds.GetLength(i), Seqs[i].size());
			Got.assign(Seeds.GetLength(i), ' ');
			Seeds.GetLetters(i, (byte *) &Got[0]);
			ASSERT_EQ(Got, Seqs[i]) << i;
			ASSERT_EQ(Seeds.GetSize(i), i == 7 ? 3u : 1u);
			ASSERT_EQ(std::string(Seeds.GetLabel(i)), KeepLabels ? "seed " + std::to_string(i) : "");
		}
	}
}

// The 32-letter packer against the plain one: lengths about the step, every case mix,
// a foreign byte anywhere (also one that is a letter once its case bit is set).
TEST(DerepPack, FastMatchesPlain)
{
	std::mt19937 Rng(13);
	const char Foreign[] = { 'N', 'n', '@', '`', '!', 0, char(0xC1), 'U', 'B', '\r', '\n', 'q', 'Q' };
	for (int Trial = 0; Trial < 20000; ++Trial)
	{
		const unsigned L = (Trial < 200) ? unsigned(Trial) : Rng()%300;
		std::string s(L, ' ');
		const unsigned Case = Rng()%3;
		for (char &c : s)
		{
			c = "ACGT"[Rng()%4];
			if (Case == 1 || (Case == 2 && Rng()%2 == 0))
				c = char(tolower((unsigned char) c));
		}
		if (L > 0 && Rng()%3 == 0)
			s[Rng()%L] = Foreign[Rng()%sizeof(Foreign)];
		std::vector<byte> Want((L + 3)/4 + 1, 0xEE);
		std::vector<byte> Got((L + 3)/4 + 1, 0xEE);
		bool WantUpper = false, WantLower = false, GotUpper = true, GotLower = true;
		const bool WantOk = DerepPackPlain(Bytes(s), L, Want.data(), WantUpper, WantLower);
		const bool GotOk = DerepPack(Bytes(s), L, Got.data(), GotUpper, GotLower);
		ASSERT_EQ(GotOk, WantOk) << s;
		if (!WantOk)
			continue;
		ASSERT_EQ(Got, Want) << s;
		ASSERT_EQ(GotUpper, WantUpper) << s;
		ASSERT_EQ(GotLower, WantLower) << s;
	}
	// Every byte value in a full step and in the last partial one, at either end and
	// in the middle of each, among letters of either case.
	for (const unsigned L : { 32u, 64u, 45u })
		for (const unsigned Pos : { 0u, 17u, 31u, L - 1 })
			for (unsigned b = 0; b < 256; ++b)
			{
				std::string s(L, ' ');
				for (unsigned k = 0; k < L; ++k)
					s[k] = "ACGTacgt"[(k*5 + b)%8];
				s[Pos] = char(b);
				std::vector<byte> Want((L + 3)/4 + 1, 0xEE);
				std::vector<byte> Got((L + 3)/4 + 1, 0xEE);
				bool WantUpper = false, WantLower = false, GotUpper = true, GotLower = true;
				const bool WantOk = DerepPackPlain(Bytes(s), L, Want.data(), WantUpper, WantLower);
				ASSERT_EQ(DerepPack(Bytes(s), L, Got.data(), GotUpper, GotLower), WantOk) << L << " " << Pos << " " << b;
				ASSERT_EQ(WantOk, strchr("ACGTacgt", int(b)) != nullptr && b != 0) << b;
				if (!WantOk)
					continue;
				ASSERT_EQ(Got, Want) << L << " " << Pos << " " << b;
				ASSERT_EQ(GotUpper, WantUpper);
				ASSERT_EQ(GotLower, WantLower);
			}

	// The plain packer as defined: letter 4i+j in bits 2j of byte i, A C G T = 0 1 2 3.
	byte Out[2] = { 0xFF, 0xFF };
	bool Upper = false, Lower = false;
	ASSERT_TRUE(DerepPackPlain(Bytes("CGTaT"), 5, Out, Upper, Lower));
	EXPECT_EQ(Out[0], 1 | (2 << 2) | (3 << 4) | (0 << 6));
	EXPECT_EQ(Out[1], 3);
	EXPECT_TRUE(Upper);
	EXPECT_TRUE(Lower);
}

// The seed writer gives the bytes of the FASTA writer: lines of 80, lengths about the
// line width, an empty sequence, and more than its buffer holds at once.
TEST(DerepFastaOut, SameBytesAsFastaWriter)
{
	std::mt19937 Rng(9);
	std::vector<std::pair<std::string, std::string>> Recs;
	for (unsigned L : { 0u, 1u, 79u, 80u, 81u, 159u, 160u, 161u, 3000000u, 250u })
	{
		std::string s(L, ' ');
		for (char &c : s)
			c = "ACGTacgtN"[Rng()%9];
		Recs.push_back({ "Cluster" + std::to_string(Recs.size()) + ";size=" + std::to_string(L), s });
	}
	for (unsigned i = 0; i < 20000; ++i)
		Recs.push_back({ "Cluster" + std::to_string(i), std::string(Rng()%200, 'G') });

	const std::string Want = ScratchPath("derep_fasta_want.fa");
	const std::string Got = ScratchPath("derep_fasta_got.fa");
	FILE *f = CreateStdioFile(Want);
	for (const auto &r : Recs)
		SeqToFasta(f, Bytes(r.second), unsigned(r.second.size()), r.first.c_str());
	CloseStdioFile(f);
	f = CreateStdioFile(Got);
	{
		DerepFastaOut Out(f);
		for (const auto &r : Recs)
			Out.Write(r.first.c_str(), Bytes(r.second), unsigned(r.second.size()));
		Out.Flush();
	}
	CloseStdioFile(f);
	EXPECT_TRUE(ReadFileText(Want) == ReadFileText(Got));

	DerepFastaOut None(nullptr);
	None.Write("x", Bytes("ACGT"), 4);
	None.Flush();
}

// Seed labels are the bytes printf gives, at the ends of both fields' ranges.
TEST(DerepClusterLabel, SameAsPrintf)
{
	const unsigned Indexes[] = { 0, 1, 9, 10, 99, 100, 276271, 4294967294u, UINT_MAX };
	const uint64_t Sizes[] = { 1, 9, 10, 12345, 4294967296ull, UINT64_MAX };
	for (unsigned i : Indexes)
		for (uint64_t Size : Sizes)
		{
			char Want[DEREP_LABEL_BYTES];
			char Got[DEREP_LABEL_BYTES];
			snprintf(Want, sizeof(Want), "Cluster%u;size=%llu", i, (unsigned long long) Size);
			DerepClusterLabel(Got, i, Size, true);
			ASSERT_STREQ(Got, Want);
			snprintf(Want, sizeof(Want), "Cluster%u", i);
			DerepClusterLabel(Got, i, Size, false);
			ASSERT_STREQ(Got, Want);
		}
}

} // namespace
