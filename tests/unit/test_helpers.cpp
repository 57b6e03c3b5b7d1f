#include "test_helpers.h"

#include "runtime/myutils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The out-of-memory tests ask the heap for impossible sizes and expect a null result,
// as the system allocator gives, rather than a sanitizer report.
extern "C" const char *__asan_default_options()
{
	return "allocator_may_return_null=1";
}
#endif

namespace
{

// Death tests fork the test process. The library starts threads only inside a
// command and waits for them, so none holds a lock at the fork; re-executing the
// binary for each death test costs a whole program start instead (a third of a second
// in the sanitizer build).
class ForkingDeathTests : public testing::Environment
{
public:
	void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

testing::Environment *const g_DeathTestEnv =
  testing::AddGlobalTestEnvironment(new ForkingDeathTests);

const char *const SCRATCH_ENV = "VEXOR_UNIT_SCRATCH";

struct ScratchDir
{
	std::string Path;
	// Death tests run in forked copies of this process: only the process that made
	// the directory removes it when it exits.
	pid_t Owner = 0;

	ScratchDir()
	{
		const char *Env = getenv(SCRATCH_ENV);
		if (Env != nullptr && *Env != 0)
		{
			Path = Env;
			return;
		}
		std::string Template = testing::TempDir();
		if (Template.empty() || Template.back() != '/')
			Template += '/';
		Template += "vexor_unit_XXXXXX";
		if (mkdtemp(&Template[0]) == nullptr)
		{
			perror("mkdtemp");
			abort();
		}
		Path = Template;
		Owner = getpid();
		setenv(SCRATCH_ENV, Path.c_str(), 1);
	}

	~ScratchDir()
	{
		if (Owner != 0 && Owner == getpid())
		{
			std::error_code ec;
			std::filesystem::remove_all(Path, ec);
		}
	}
};

class PredMatcher : public testing::MatcherInterface<const std::string &>
{
public:
	PredMatcher(std::function<bool(const std::string &)> Pred, std::string Desc)
	  : m_Pred(std::move(Pred)), m_Desc(std::move(Desc)) {}

	bool MatchAndExplain(const std::string &s, testing::MatchResultListener *) const override
	{
		return m_Pred(s);
	}
	void DescribeTo(std::ostream *os) const override { *os << m_Desc; }

private:
	std::function<bool(const std::string &)> m_Pred;
	std::string m_Desc;
};

} // namespace

namespace vxtest
{

FreshProcessDeathTests::FreshProcessDeathTests() : m_Style(GTEST_FLAG_GET(death_test_style))
{
	// The child re-runs the test from its start, so it finds the scratch directory
	// only if this process has named it (and so exported it) before.
	ScratchPath("");
	GTEST_FLAG_SET(death_test_style, "threadsafe");
}

FreshProcessDeathTests::~FreshProcessDeathTests()
{
	GTEST_FLAG_SET(death_test_style, m_Style);
}

std::string ScratchPath(const std::string &Name)
{
	static ScratchDir Dir;
	return Dir.Path + "/" + Name;
}

std::string FreshDir(const std::string &Name)
{
	const std::string Dir = ScratchPath(Name);
	const std::string Cmd = "rm -rf '" + Dir + "'";
	EXPECT_EQ(system(Cmd.c_str()), 0);
	EXPECT_EQ(mkdir(Dir.c_str(), 0777), 0);
	return Dir;
}

std::vector<std::string> DirEntries(const std::string &Dir)
{
	std::vector<std::string> Names;
	DIR *d = opendir(Dir.c_str());
	if (d == nullptr)
		return Names;
	while (dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			Names.push_back(e->d_name);
	closedir(d);
	std::sort(Names.begin(), Names.end());
	return Names;
}

std::string ReadFileText(const std::string &Path)
{
	std::ifstream In(Path, std::ios::binary);
	std::stringstream ss;
	ss << In.rdbuf();
	return ss.str();
}

void WriteFileText(const std::string &Path, const std::string &Text)
{
	std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
	Out.write(Text.data(), std::streamsize(Text.size()));
}

testing::Matcher<const std::string &> Satisfies(std::function<bool(const std::string &)> Pred,
  const std::string &Description)
{
	return testing::MakeMatcher(new PredMatcher(std::move(Pred), Description));
}

testing::Matcher<const std::string &> HasSubstr(const std::string &Sub)
{
	return Satisfies([Sub](const std::string &s) { return s.find(Sub) != std::string::npos; },
	  "contains \"" + Sub + "\"");
}

testing::Matcher<const std::string &> EndsWith(const std::string &Suffix)
{
	return Satisfies([Suffix](const std::string &s)
	  {
		return s.size() >= Suffix.size() &&
		  s.compare(s.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
	  }, "ends with \"" + Suffix + "\"");
}

testing::Matcher<const std::string &> FatalMessage(const std::string &Msg)
{
	return EndsWith("\n---Fatal error---\n" + Msg + "\n");
}

unsigned CountOccurrences(const std::string &Text, const std::string &Sub)
{
	unsigned n = 0;
	for (size_t Pos = Text.find(Sub); Pos != std::string::npos; Pos = Text.find(Sub, Pos + Sub.size()))
		++n;
	return n;
}

std::vector<std::string> SplitLines(const std::string &Text)
{
	std::vector<std::string> Lines;
	std::string Line;
	for (char c : Text)
	{
		if (c == '\n')
		{
			Lines.push_back(Line);
			Line.clear();
		}
		else
			Line += c;
	}
	if (!Line.empty())
		Lines.push_back(Line);
	return Lines;
}

void LogToStderr()
{
	FILE *f = fdopen(dup(STDERR_FILENO), "w");
	setvbuf(f, nullptr, _IOFBF, 32000);
	g_fLog = f;
}

LogCapture::LogCapture(const std::string &Name) : m_Path(ScratchPath(Name))
{
	SetLogFileName(m_Path);
	m_Open = true;
}

LogCapture::~LogCapture()
{
	if (m_Open)
		SetLogFileName("");
}

std::string LogCapture::Finish()
{
	if (m_Open)
	{
		SetLogFileName("");
		m_Open = false;
	}
	std::string Text = ReadFileText(m_Path);
	remove(m_Path.c_str());
	return Text;
}

std::string RepeatText(const std::string &Text, unsigned n)
{
	std::string Out;
	Out.reserve(Text.size()*n);
	for (unsigned i = 0; i < n; ++i)
		Out += Text;
	return Out;
}

std::string MutateText(std::mt19937 &Rng, const std::string &Good, const std::string &Alphabet)
{
	std::string Text = Good;
	const unsigned Edits = 1 + Rng() % 6;
	for (unsigned e = 0; e < Edits && !Text.empty(); ++e)
	{
		const size_t Pos = Rng() % Text.size();
		const char c = Alphabet[Rng() % Alphabet.size()];
		switch (Rng() % 4)
		{
		case 0: Text[Pos] = c; break;
		case 1: Text.insert(Text.begin() + long(Pos), c); break;
		case 2: Text.erase(Pos, 1 + Rng() % 20); break;
		default: Text.resize(Pos); break;
		}
	}
	return Text;
}

} // namespace vxtest
