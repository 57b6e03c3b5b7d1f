// The option set: its size and kinds, lookups by name, and a few defaults.
//
// MyCmdLine defines the options and may run only once in a process, and other tests
// fork this process and parse command lines of their own, so the options are never
// defined in the test process itself: a child process defines them (with a bare
// argument vector), writes what the parent checks to a scratch file, and exits.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;

namespace
{

// Tests the option catalogue by forking a child with EXPECT_EXIT, in which DefineOptions runs
// MyCmdLine with the bare program name, the state is written to a scratch file, and the child ends
// with _exit(0). DumpOptionSet writes one 12-field tab-separated line per option plus "count" and
// "argv" lines. LoadOptionDump forks it once, parses the file into a function-static OptionDump,
// and every OptionSetTest reads that copy. DumpFindOpt does the same for name lookups. The death
// tests call DefineOptions inside their own child and check the exit message.
void DefineOptions()
{
	char Prog[] = "vexor";
	// MyCmdLine gets a mutable argv ending in nullptr as a C argv does; with argc 1 no option is
	// given, so every Given flag stays false.
	char *Argv[] = {Prog, nullptr};
	MyCmdLine(1, Argv);
}

// One option as the child saw it.
struct OptRecord
{
	std::string Name;
	int Type = -1;
	std::string Value;   // the value global, "%.17g" for floats, 0/1 for booleans
	std::string Default; // the recorded default, same form
	bool Given = false;
	// True only when the record's Value points at the named global; DumpOptionSet checks this just
	// for rev, maxletters, tmpdir and threads.
	bool PointsAtValue = false;
	unsigned uMin = 0, uMax = 0;
	double dMin = 0, dMax = 0;
	std::string Help;
};

std::string ValueText(const OptInfo &Opt, const void *Value)
{
	char Buffer[64];
	switch (Opt.Type)
	{
	case OTYPE_Flag:
	case OTYPE_Switch:
		return *(const bool *) Value ? "1" : "0";
	case OTYPE_Uns:
		snprintf(Buffer, sizeof(Buffer), "%u", *(const unsigned *) Value);
		return Buffer;
	case OTYPE_Float:
		snprintf(Buffer, sizeof(Buffer), "%.17g", *(const double *) Value);
		return Buffer;
	case OTYPE_Str:
		return *(const std::string *) Value;
	default:
		return "?";
	}
}

std::string DefaultText(const OptInfo &Opt)
{
	switch (Opt.Type)
	{
	// A flag records no default, so false is taken as its default; a switch has its own bDefault.
	case OTYPE_Flag: { bool b = false; return ValueText(Opt, &b); }
	case OTYPE_Switch: return ValueText(Opt, &Opt.bDefault);
	case OTYPE_Uns: return ValueText(Opt, &Opt.uDefault);
	case OTYPE_Float: return ValueText(Opt, &Opt.dDefault);
	case OTYPE_Str: return ValueText(Opt, &Opt.strDefault);
	default: return "?";
	}
}

// In the child: defines the options and writes one tab-separated line per option.
[[noreturn]] void DumpOptionSet(const std::string &Path)
{
	DefineOptions();
	std::ostringstream os;
	for (const auto &p : GetOptSet())
	{
		const OptInfo &Opt = p.second;
		const void *Global = Opt.Value;
		bool PointsAtValue = false;
		// For tmpdir the record's OptSet must also be optset_tmpdir, the Given flag that goes with
		// the value.
		if (Opt.LongName == "rev") PointsAtValue = (Global == &opt_rev);
		else if (Opt.LongName == "maxletters") PointsAtValue = (Global == &opt_maxletters);
		else if (Opt.LongName == "tmpdir") PointsAtValue = (Global == &opt_tmpdir && Opt.OptSet == &optset_tmpdir);
		else if (Opt.LongName == "threads") PointsAtValue = (Global == &opt_threads);
		// Field order is key, LongName, type, value, default, given, points-at-value, uMin, uMax,
		// dMin, dMax, help; LoadOptionDump indexes f[0] to f[11] in this order, so both must
		// change together.
		os << p.first << '\t' << Opt.LongName << '\t' << int(Opt.Type) << '\t'
		  << ValueText(Opt, Opt.Value) << '\t' << DefaultText(Opt) << '\t' << int(*Opt.OptSet) << '\t'
		  << int(PointsAtValue) << '\t' << Opt.uMin << '\t' << Opt.uMax << '\t';
		char Buffer[64];
		snprintf(Buffer, sizeof(Buffer), "%.17g\t%.17g", Opt.dMin, Opt.dMax);
		os << Buffer << '\t' << Opt.Help << '\n';
	}
	// GetOptCount is reported apart from the lines so the test can compare it with the number of
	// records parsed.
	os << "count\t" << GetOptCount() << '\n';
	os << "argv";
	for (const std::string &w : g_Argv)
		os << '\t' << w;
	os << '\n';
	vxtest::WriteFileText(Path, os.str());
	// _exit runs no atexit handlers and no stdio flush, so streams are flushed by hand first.
	fflush(nullptr);
	_exit(0);
}

// The option set as a child process defined it, loaded once per test process.
struct OptionDump
{
	bool Loaded = false;
	std::map<std::string, OptRecord> Opts;
	std::vector<std::string> Keys;   // in the set's order
	std::string Count;
	std::string Argv;
};

std::vector<std::string> SplitTabs(const std::string &Line)
{
	// Starts with one empty field, so n tabs give n+1 fields and empty fields, such as an empty
	// default, keep their place.
	std::vector<std::string> f(1);
	for (char c : Line)
		if (c == '\t')
			f.emplace_back();
		else
			f.back() += c;
	return f;
}

const OptionDump &LoadOptionDump()
{
	static OptionDump d;
	if (d.Loaded)
		return d;
	// Loaded is set before the child runs, so a failed dump is not retried; later tests then see
	// an empty set and fail on their counts.
	d.Loaded = true;
	const std::string Path = vxtest::ScratchPath("option_set.txt");
	remove(Path.c_str());
	// The child must write nothing to standard error.
	EXPECT_EXIT(DumpOptionSet(Path), ExitedWithCode(0),
	  testing::Matcher<const std::string &>(testing::Eq("")));
	for (const std::string &Line : vxtest::SplitLines(vxtest::ReadFileText(Path)))
	{
		const std::vector<std::string> f = SplitTabs(Line);
		if (f[0] == "count")
			d.Count = f[1];
		else if (f[0] == "argv")
			d.Argv = Line.substr(5);
		else if (f.size() != 12)
			ADD_FAILURE() << "bad line " << Line;
		else
		{
			// Field 0 is the set's key and field 1 the LongName; the record is stored under the
			// LongName.
			EXPECT_EQ(f[0], f[1]) << "set key and LongName differ";
			OptRecord r;
			r.Name = f[1];
			r.Type = std::stoi(f[2]);
			r.Value = f[3];
			r.Default = f[4];
			r.Given = f[5] == "1";
			r.PointsAtValue = f[6] == "1";
			r.uMin = unsigned(std::stoul(f[7]));
			r.uMax = unsigned(std::stoul(f[8]));
			r.dMin = std::stod(f[9]);
			r.dMax = std::stod(f[10]);
			r.Help = f[11];
			d.Keys.push_back(r.Name);
			d.Opts[r.Name] = r;
		}
	}
	return d;
}

TEST(OptionSetTest, CatalogueSizeByKind)
{
	const OptionDump &d = LoadOptionDump();
	const auto &Set = d.Opts;
	std::map<int, unsigned> Counts;
	for (const auto &p : Set)
		++Counts[p.second.Type];
	// The five kinds add up to the total: 19 + 39 + 49 + 44 + 96 = 247.
	EXPECT_EQ(d.Count, "247");
	EXPECT_EQ(Set.size(), 247u);
	EXPECT_EQ(Counts[OTYPE_Flag], 19u);
	EXPECT_EQ(Counts[OTYPE_Switch], 39u);
	EXPECT_EQ(Counts[OTYPE_Uns], 49u);
	EXPECT_EQ(Counts[OTYPE_Float], 44u);
	EXPECT_EQ(Counts[OTYPE_Str], 96u);
	EXPECT_EQ(Counts[OTYPE_Int], 0u);
	EXPECT_EQ(Counts[OTYPE_Enum], 0u);
	// Keys is in the order of the dump's lines, so this checks that iterating the set gives names
	// in sorted order.
	EXPECT_TRUE(std::is_sorted(d.Keys.begin(), d.Keys.end())) << "set not in name order";
	EXPECT_EQ(d.Argv, "vexor");
}

TEST(OptionSetTest, DefaultsAndRecordedRanges)
{
	struct Case
	{
		const char *Name;
		OptType Type;
		const char *Value;
		double Min, Max;    // recorded range of a numeric option
	};
	// Only rows of numeric options have their ranges compared, so NA is never checked.
	const double NA = 0;
	const Case Cases[] =
	{
		{"quiet", OTYPE_Flag, "0", NA, NA},
		{"rev", OTYPE_Switch, "0", NA, NA},
		{"ksort", OTYPE_Switch, "1", NA, NA},
		{"validate", OTYPE_Switch, "0", NA, NA},
		{"minlen", OTYPE_Uns, "32", 1, 4294967295.0},
		{"w", OTYPE_Uns, "0", 1, 4294967295.0},
		{"bump", OTYPE_Uns, "50", 0, 100},
		{"threads", OTYPE_Uns, "1", 0, 4294967295.0},
		{"minqual", OTYPE_Uns, "10", 0, 256},
		{"mismatch", OTYPE_Float, "-2", 0.0, FLT_MAX},
		{"split", OTYPE_Float, "1000", 1.0, FLT_MAX},
		{"minh", OTYPE_Float, "0.28000000000000003", 0.0, FLT_MAX},
		{"maxletters", OTYPE_Float, "2000000000", 0.0, 99e9},
		{"id", OTYPE_Float, "0", 0.0, 1.0},
		{"tmpdir", OTYPE_Str, ".", NA, NA},
		{"ids", OTYPE_Str, "99,98,95,90,85,80,70,50,35", NA, NA},
		{"diffchar", OTYPE_Str, " ", NA, NA},
		{"idchar", OTYPE_Str, "|", NA, NA},
		{"log", OTYPE_Str, "", NA, NA},
	};
	const auto &Set = LoadOptionDump().Opts;
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		auto it = Set.find(c.Name);
		ASSERT_NE(it, Set.end());
		const OptRecord &r = it->second;
		EXPECT_EQ(r.Type, int(c.Type));
		EXPECT_EQ(r.Value, c.Value);
		EXPECT_FALSE(r.Given);
		if (c.Type == OTYPE_Uns)
		{
			EXPECT_EQ(r.uMin, unsigned(c.Min));
			// unsigned(4294967295.0) is UINT_MAX, the widest range an unsigned option can record.
			EXPECT_EQ(r.uMax, unsigned(c.Max));
		}
		if (c.Type == OTYPE_Float)
		{
			EXPECT_DOUBLE_EQ(r.dMin, c.Min);
			EXPECT_DOUBLE_EQ(r.dMax, c.Max);
		}
	}
	for (const char *Name : {"rev", "maxletters", "tmpdir", "threads"})
		EXPECT_TRUE(Set.at(Name).PointsAtValue) << Name << " record does not point at its globals";
}

TEST(OptionSetTest, EveryValueStartsAtItsRecordedDefault)
{
	for (const auto &p : LoadOptionDump().Opts)
	{
		// No argument words were given, so each value must still equal its recorded default.
		EXPECT_EQ(p.second.Value, p.second.Default) << p.first;
		EXPECT_FALSE(p.second.Given) << p.first;
	}
}

TEST(OptionSetTest, HelpTexts)
{
	const std::map<std::string, std::string> Own =
	{
		{"compilerinfo", "Write info about compiler types and #defines to stdout."},
		{"quiet", "Turn off progress messages."},
		{"version", "Show version and exit."},
		{"logopts", "Log options."},
		{"help", "Display command-line options."},
		{"log", "Log file name."},
	};
	// Every other option says in a few words what it does.
	for (const auto &p : LoadOptionDump().Opts)
	{
		auto it = Own.find(p.first);
		if (it != Own.end())
		{
			EXPECT_EQ(p.second.Help, it->second) << p.first;
			continue;
		}
		// Apart from those six, no option may have the bare help text "help"; each needs at least
		// 7 characters ending in a period.
		EXPECT_NE(p.second.Help, "help") << p.first;
		EXPECT_GE(p.second.Help.size(), 7u) << p.first;
		EXPECT_EQ(p.second.Help.back(), '.') << p.first;
	}
}

// In the child: defines the options and writes "name -> found" for each name.
[[noreturn]] void DumpFindOpt(const std::string &Path, const std::vector<std::string> &Names)
{
	DefineOptions();
	std::string Out;
	for (const std::string &Name : Names)
	{
		// With false, FindOpt returns nullptr for an unknown name; the death test below passes
		// true and the process ends with the command-line error.
		const OptInfo *Opt = FindOpt(Name, false);
		Out += Name + " -> " + (Opt == nullptr ? "(none)" : Opt->LongName) + "\n";
	}
	vxtest::WriteFileText(Path, Out);
	fflush(nullptr);
	_exit(0);
}

TEST(FindOptTest, ExactNameOrNoBeforeASwitch)
{
	struct Case { const char *Name; const char *Found; };
	// The "no" prefix resolves only for switches (rev, ksort), never for a flag, float or string
	// option; names are case-sensitive and taken without a leading dash.
	const Case Cases[] =
	{
		{"rev", "rev"},
		{"norev", "rev"},
		{"ksort", "ksort"},
		{"noksort", "ksort"},
		{"quiet", "quiet"},
		{"noquiet", "(none)"},
		{"id", "id"},
		{"noid", "(none)"},
		{"notmpdir", "(none)"},
		{"-quiet", "(none)"},
		{"Quiet", "(none)"},
		{"", "(none)"},
		{"nosuchoption", "(none)"},
	};
	std::vector<std::string> Names;
	std::string Expected;
	for (const Case &c : Cases)
	{
		Names.push_back(c.Name);
		Expected += std::string(c.Name) + " -> " + c.Found + "\n";
	}
	const std::string Path = vxtest::ScratchPath("find_opt.txt");
	remove(Path.c_str());
	// All names are looked up in one child, and its output must match Expected line for line in
	// the same order.
	EXPECT_EXIT(DumpFindOpt(Path, Names), ExitedWithCode(0), "");
	EXPECT_EQ(vxtest::ReadFileText(Path), Expected);
}

TEST(FindOptDeathTest, UnknownNameIsACommandLineError)
{
	EXPECT_EXIT(([] { DefineOptions(); FindOpt("noquiet", true); })(), ExitedWithCode(1),
	  testing::Matcher<const std::string &>(testing::Eq("\nInvalid command line\n"
	  "Option --noquiet is invalid\nFor list of command-line options use --help.\n\n")));
}

TEST(DefineOptDeathTest, DefiningANameTwiceIsFatal)
{
	EXPECT_EXIT(
	  ([] {
		DefineOptions();
		bool Value, Given;
		// DefineOptions has already defined rev as a switch, so defining it again, here as a flag,
		// must be fatal.
		DefineFlagOpt("rev", "help", &Value, &Given);
	  })(),
	  ExitedWithCode(1), vxtest::FatalMessage("Option --rev defined twice"));
}

} // namespace
