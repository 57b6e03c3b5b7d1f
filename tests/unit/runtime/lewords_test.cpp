// Little-endian words of the index files: the writer that sends words as they lie
// gives the bytes of the plain byte-by-byte encoder, whatever the count.

#include <gtest/gtest.h>

#include "runtime/lewords.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <vector>

using vxtest::ReadFileText;
using vxtest::ScratchPath;

namespace
{

std::string Written(void (*Write)(FILE *, const uint32_t *, size_t), const std::string &Name,
  const std::vector<uint32_t> &v)
{
	const std::string Path = ScratchPath(Name);
	FILE *f = CreateStdioFile(Path);
	Write(f, v.data(), v.size());
	CloseStdioFile(f);
	return ReadFileText(Path);
}

} // namespace

TEST(LeWordsTest, WriteU32sMatchesEncoder)
{
	std::mt19937 Rng(29);
	// Around the encoder's 4096-word buffer, and the empty write.
	for (size_t n : { size_t(0), size_t(1), size_t(3), size_t(4095), size_t(4096), size_t(4097),
	  size_t(10000) })
	{
		SCOPED_TRACE(n);
		std::vector<uint32_t> v(n);
		for (uint32_t &x : v)
			x = uint32_t(Rng());
		if (n > 0)
			v[0] = 0x5A444233;
		const std::string Fast = Written(WriteU32s, "le_fast.bin", v);
		const std::string Plain = Written(WriteU32sEncoded, "le_plain.bin", v);
		ASSERT_EQ(Fast.size(), 4*n);
		EXPECT_TRUE(Fast == Plain);
		// "ZDB3" is 33 42 44 5A in the file.
		if (n > 0)
		{
			EXPECT_EQ(Fast.substr(0, 4), std::string("3BDZ"));
		}
	}
}
