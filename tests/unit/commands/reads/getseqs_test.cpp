// --getseqs: the hashed label set against the ordered one on random files read in
// small chunks (records across chunk edges), and the round trip with every label.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "commands/reads/getseqs.h"
#include "runtime/myutils.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

namespace
{

using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

// Records of 0 to 250 letters in lines of 80 (so that writing reproduces them), labels
// from a small pool with repeats, some with a blank and more words.
std::string RandomFasta(std::mt19937 &Rng, std::vector<std::string> &Labels, unsigned n)
{
	std::string Text;
	for (unsigned i = 0; i < n; ++i)
	{
		std::string Label = "r" + std::to_string(Rng()%(n/2 + 1));
		if (Rng()%4 == 0)
			Label += " extra words";
		Labels.push_back(Label);
		Text += ">" + Label + "\n";
		const unsigned L = Rng()%251;
		std::string Seq;
		for (unsigned k = 0; k < L; ++k)
			Seq.push_back("ACGT"[Rng()%4]);
		for (unsigned Pos = 0; Pos < L; Pos += 80)
			Text += Seq.substr(Pos, 80) + "\n";
	}
	return Text;
}

class GetSeqsForms : public ::testing::Test
{
protected:
	vxtest::Restorer m_R;

	void SetUp() override
	{
		m_R.Save(opt_minlen);
		m_R.Save(optset_minlen);
		m_R.Save(opt_trunclabels);
		m_R.Save(opt_quiet);
		opt_minlen = 0;
		opt_quiet = true;
	}

	void TearDown() override
	{
		SFasta::SetBufferSizeForTest(16777216);
	}
};

TEST_F(GetSeqsForms, HashedSetMatchesOrderedSet)
{
	std::mt19937 Rng(7);
	unsigned DroppedReports = 0;
	for (unsigned Trial = 0; Trial < 60; ++Trial)
	{
		std::vector<std::string> Labels;
		const std::string In = ScratchPath("getseqs_in.fa");
		WriteFileText(In, RandomFasta(Rng, Labels, 1 + Rng()%40));
		std::string List;
		const unsigned k = Rng()%10;
		for (unsigned i = 0; i < k; ++i)
			List += (Rng()%3 == 0 ? "absent" + std::to_string(i) : Labels[Rng()%Labels.size()]) +
			  (Rng()%5 == 0 ? "\r\n" : "\n");
		if (Rng()%3 == 0)
			List += "r1";
		const std::string ListFile = ScratchPath("getseqs_list.txt");
		WriteFileText(ListFile, List);
		opt_trunclabels = (Rng()%2 == 0);
		SFasta::SetBufferSizeForTest(400 + Rng()%600);
		// Now and then a --minlen that drops some listed records.
		optset_minlen = (Rng()%3 == 0);
		opt_minlen = optset_minlen ? Rng()%200 : 0;

		const std::string OutPlain = ScratchPath("getseqs_plain.fa");
		const std::string OutFast = ScratchPath("getseqs_fast.fa");
		// The reports of labels not found and of labels dropped by --minlen too: the
		// same counts and the same first labels.
		testing::internal::CaptureStderr();
		GetSeqsRun(In, ListFile, OutPlain, true);
		const std::string ErrPlain = testing::internal::GetCapturedStderr();
		testing::internal::CaptureStderr();
		GetSeqsRun(In, ListFile, OutFast, false);
		const std::string ErrFast = testing::internal::GetCapturedStderr();
		ASSERT_EQ(ReadFileText(OutFast), ReadFileText(OutPlain)) << List;
		ASSERT_EQ(ErrFast, ErrPlain) << List;
		if (ErrFast.find("outside the length limits") != std::string::npos)
			++DroppedReports;
	}
	EXPECT_GT(DroppedReports, 3u);
}

TEST_F(GetSeqsForms, EveryLabelReproducesInput)
{
	std::mt19937 Rng(8);
	for (unsigned Trial = 0; Trial < 20; ++Trial)
	{
		std::vector<std::string> Labels;
		const std::string Text = RandomFasta(Rng, Labels, 1 + Rng()%50);
		const std::string In = ScratchPath("getseqs_all.fa");
		WriteFileText(In, Text);
		std::string List;
		for (const std::string &L : Labels)
			List += L + "\n";
		const std::string ListFile = ScratchPath("getseqs_all.txt");
		WriteFileText(ListFile, List);
		opt_trunclabels = false;
		SFasta::SetBufferSizeForTest(300 + Rng()%300);
		const std::string Out = ScratchPath("getseqs_all_out.fa");
		GetSeqsRun(In, ListFile, Out, false);
		ASSERT_EQ(ReadFileText(Out), Text);
	}
}

} // namespace
