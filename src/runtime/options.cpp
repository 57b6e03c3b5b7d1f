/*
 * Turns each entry of optlist.h into a value global and a given flag, and then into an OptInfo
 * registered under its long name with pointers to those two globals. ParseArgs writes through
 * those pointers while it walks g_Argv, so DefineAllOpts must run first. ParseArgs also appends
 * the words of "file:" argument files and refuses one that includes itself. ParseCmdLine then
 * answers --help or --compilerinfo, and StartLog opens the log only after parsing.
 */
#include "runtime/myutils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

// First expansion of the option list, which declares storage only; the defaults are assigned later
// by the Define*Opt calls in DefineAllOpts.
#define OPT_FLAG(n, h)                bool opt_##n; bool optset_##n;
#define OPT_SWITCH(n, d, h)           bool opt_##n; bool optset_##n;
#define OPT_UINT(n, d, mn, mx, h)     unsigned opt_##n; bool optset_##n;
#define OPT_FLOAT(n, d, mn, mx, h)    double opt_##n; bool optset_##n;
#define OPT_STR(n, d, h)              std::string opt_##n; bool optset_##n;
#include "runtime/optlist.h"
#undef OPT_FLAG
#undef OPT_SWITCH
#undef OPT_UINT
#undef OPT_FLOAT
#undef OPT_STR

std::vector<std::string> g_Argv;
std::vector<std::string> g_ArgFileNames;

// Because the map is keyed by long name, LogOpts prints the options in name order.
static std::map<std::string, OptInfo> g_Opts;

const std::map<std::string, OptInfo> &GetOptSet() { return g_Opts; }
unsigned GetOptCount() { return unsigned(g_Opts.size()); }

// Searches linearly rather than by key, because a switch must also match its "no" form: switch
// "foo" is found for "nofoo".
const OptInfo *FindOpt(const std::string &Name, bool ErrorIfNotFound)
{
	for (const auto &p : g_Opts)
	{
		const OptInfo &Opt = p.second;
		if (Opt.LongName == Name)
			return &Opt;
		if (Opt.Type == OTYPE_Switch && "no" + Opt.LongName == Name)
			return &Opt;
	}
	if (ErrorIfNotFound)
		CmdLineErr("Option --%s is invalid", Name.c_str());
	return nullptr;
}

// Refuses a new name that an option already has, and also a new name that an earlier switch's "no"
// form takes.
static void AddOpt(OptInfo &Opt)
{
	if (FindOpt(Opt.LongName, false) != nullptr)
		Die("Option --%s defined twice", Opt.LongName.c_str());
	std::string Name = Opt.LongName;
	// The key is copied first, so the map never reads LongName after the move.
	g_Opts[Name] = std::move(Opt);
}

// A flag starts false and becomes true only when it appears on the command line.
void DefineFlagOpt(const std::string &Name, const std::string &Help, bool *Value, bool *OptSet)
{
	*Value = false;
	OptInfo Opt;
	Opt.Value = Value;
	Opt.OptSet = OptSet;
	Opt.LongName = Name;
	Opt.Type = OTYPE_Flag;
	Opt.Help = Help;
	AddOpt(Opt);
}

void DefineSwitchOpt(const std::string &Name, bool Default, const std::string &Help,
  bool *Value, bool *OptSet)
{
	*Value = Default;
	OptInfo Opt;
	Opt.Value = Value;
	Opt.OptSet = OptSet;
	Opt.LongName = Name;
	Opt.Type = OTYPE_Switch;
	Opt.bDefault = Default;
	Opt.Help = Help;
	AddOpt(Opt);
}

void DefineUintOpt(const std::string &Name, unsigned Default, unsigned Min, unsigned Max,
  const std::string &Help, unsigned *Value, bool *OptSet)
{
	*Value = Default;
	OptInfo Opt;
	Opt.Value = Value;
	Opt.OptSet = OptSet;
	Opt.LongName = Name;
	Opt.Type = OTYPE_Uns;
	Opt.uDefault = Default;
	Opt.uMin = Min;
	Opt.uMax = Max;
	Opt.Help = Help;
	AddOpt(Opt);
}

void DefineFloatOpt(const std::string &Name, const std::string &Help, double *Value,
  double Default, double Min, double Max, bool *OptSet)
{
	*Value = Default;
	OptInfo Opt;
	Opt.Value = Value;
	Opt.OptSet = OptSet;
	Opt.LongName = Name;
	Opt.Type = OTYPE_Float;
	Opt.dDefault = Default;
	Opt.dMin = Min;
	Opt.dMax = Max;
	Opt.Help = Help;
	AddOpt(Opt);
}

// A null default is stored as the empty string, in both the value and strDefault.
void DefineStrOpt(const std::string &Name, const char *Default, const std::string &Help,
  std::string *Value, bool *OptSet)
{
	*Value = (Default == nullptr ? "" : Default);
	OptInfo Opt;
	Opt.Value = Value;
	Opt.OptSet = OptSet;
	Opt.LongName = Name;
	Opt.Type = OTYPE_Str;
	Opt.strDefault = *Value;
	Opt.Help = Help;
	AddOpt(Opt);
}

// Second expansion of the option list, with the name stringized: OPT_FLOAT passes its arguments in
// DefineFloatOpt's own order, which differs from the macro's.
static void DefineAllOpts()
{
#define OPT_FLAG(n, h)              DefineFlagOpt(#n, h, &opt_##n, &optset_##n);
#define OPT_SWITCH(n, d, h)         DefineSwitchOpt(#n, d, h, &opt_##n, &optset_##n);
#define OPT_UINT(n, d, mn, mx, h)   DefineUintOpt(#n, d, mn, mx, h, &opt_##n, &optset_##n);
#define OPT_FLOAT(n, d, mn, mx, h)  DefineFloatOpt(#n, h, &opt_##n, d, mn, mx, &optset_##n);
#define OPT_STR(n, d, h)            DefineStrOpt(#n, d, h, &opt_##n, &optset_##n);
#include "runtime/optlist.h"
#undef OPT_FLAG
#undef OPT_SWITCH
#undef OPT_UINT
#undef OPT_FLOAT
#undef OPT_STR
}

// The words of an argument file: everything from "#" to the end of a line is a
// comment, and words are split at white space.
static void ReadArgFile(const std::string &FileName, std::vector<std::string> &Words)
{
	FILE *f = OpenStdioFile(FileName);
	std::string Line;
	std::vector<std::string> LineWords;
	while (ReadLineStdioFile(f, Line))
	{
		// Any "#" starts a comment, even inside a word, and nothing quotes it: "a#b" reads as "a".
		size_t Hash = Line.find('#');
		if (Hash != std::string::npos)
			Line.erase(Hash);
		Split(Line, LineWords, 0);
		Words.insert(Words.end(), LineWords.begin(), LineWords.end());
	}
	CloseStdioFile(f);
}

// Resolves symlinks and "..", so one file reached by two names is seen as the same. Where realpath
// fails, the name as given is compared instead.
static std::string CanonicalPath(const std::string &FileName)
{
	char *Path = realpath(FileName.c_str(), nullptr);
	if (Path == nullptr)
		return FileName;
	std::string s = Path;
	free(Path);
	return s;
}

// For example, " +42" gives 42 and "4x" gives 4. "-1" fails, and so does "4294967296", which
// exceeds UINT_MAX.
bool ParseUnsOptValue(const std::string &Value, unsigned &u)
{
	u = 0;
	const char *s = Value.c_str();
	while (isspace((unsigned char) *s))
		++s;
	// strtoull would negate a minus sign into a huge value.
	if (*s == '-')
		return false;
	if (*s == '+')
		++s;
	if (!isdigit((unsigned char) *s))
		return false;
	errno = 0;
	char *End = nullptr;
	unsigned long long v = strtoull(s, &End, 10);
	if (errno == ERANGE || v > UINT_MAX)
		return false;
	// Text after the digits is ignored ("4x" is 4).
	u = unsigned(v);
	return true;
}

// For example, "1.5" gives 1.5, while "1.5x", "" and "inf" all fail. Leading blanks are skipped by
// strtod.
bool ParseFloatOptValue(const std::string &Value, double &d)
{
	d = 0;
	const char *s = Value.c_str();
	char *End = nullptr;
	double v = strtod(s, &End);
	if (End == s || *End != 0 || !std::isfinite(v))
		return false;
	d = v;
	return true;
}

static void ParseArgs()
{
	// An argument file's words are appended to g_Argv; each word remembers the
	// expansion that produced it (-1 for the command line), so that a file which is
	// already being expanded, directly or through another file, can be refused.
	struct Expansion
	{
		std::string Path;
		int Parent;
	};
	std::vector<Expansion> Expansions;
	// Runs parallel to g_Argv. Every original word, including the program name, has no expansion.
	std::vector<int> Origin(g_Argv.size(), -1);

	// Starts at 1 to skip the program name.
	size_t i = 1;
	while (i < g_Argv.size())
	{
		// Copied rather than referenced, because a push_back below can reallocate g_Argv.
		const std::string Word = g_Argv[i];
		if (Word == "file:" && i + 1 < g_Argv.size())
		{
			const std::string FileName = g_Argv[i+1];
			std::string Path = CanonicalPath(FileName);
			// Follows only the chain of parents. A on the command line, A naming B, and B naming A
			// again dies. The same file named twice on one level is read twice.
			for (int e = Origin[i]; e >= 0; e = Expansions[size_t(e)].Parent)
				if (Expansions[size_t(e)].Path == Path)
					Die("Argument file %s includes itself", FileName.c_str());
			std::vector<std::string> Words;
			ReadArgFile(FileName, Words);
			g_ArgFileNames.push_back(FileName);
			Expansions.push_back(Expansion{Path, Origin[i]});
			int e = int(Expansions.size()) - 1;
			for (const std::string &w : Words)
			{
				g_Argv.push_back(w);
				Origin.push_back(e);
			}
			// A file's words are parsed after every word still left, not at the place where
			// "file:" stood.
			i += 2;
			continue;
		}

		if (Word.size() < 2 || Word[0] != '-')
			CmdLineErr("Expected -option_name or --option_name, got '%s'", Word.c_str());
		std::string Name;
		if (Word.size() > 2 && Word[1] == '-')
			Name = Word.substr(2);
		else
			Name = Word.substr(1);

		const OptInfo *Opt = FindOpt(Name, true);
		*Opt->OptSet = true;
		if (Opt->Type == OTYPE_Flag)
		{
			*(bool *) Opt->Value = true;
			++i;
			continue;
		}
		if (Opt->Type == OTYPE_Switch)
		{
			*(bool *) Opt->Value = (Name != "no" + Opt->LongName);
			++i;
			continue;
		}

		// The next word is always taken as the value, even one such as "-x".
		if (i + 1 >= g_Argv.size())
			CmdLineErr("Missing value for option --%s", Opt->LongName.c_str());
		const std::string &Value = g_Argv[i+1];
		switch (Opt->Type)
		{
		case OTYPE_Uns:
			{
			unsigned u;
			if (!ParseUnsOptValue(Value, u))
				CmdLineErr("Invalid value '%s' for --%s", Value.c_str(), Opt->LongName.c_str());
			*(unsigned *) Opt->Value = u;
			break;
			}
		case OTYPE_Float:
			{
			double d;
			if (!ParseFloatOptValue(Value, d))
				CmdLineErr("Invalid value '%s' for --%s", Value.c_str(), Opt->LongName.c_str());
			*(double *) Opt->Value = d;
			break;
			}
		case OTYPE_Str:
			*(std::string *) Opt->Value = Value;
			break;
		// Reached only for a type that no Define*Opt function here produces.
		default:
			Die("Option --%s has an unsupported type", Opt->LongName.c_str());
		}
		i += 2;
	}
}

void Help()
{
	printf("\n");
	printf("\n");
	printf("VEXOR 5.2.%s\n", VEXOR_BUILD);
	// A failed write of the usage text is recorded instead of ending the run, so CloseStdout still
	// runs before exit(0).
	if (fputs(g_UsageText, stdout) == EOF)
		NoteStdioWriteError(stdout, errno);
	CloseStdout();
	exit(0);
}

void CompilerInfo()
{
	printf("%u bits\n", unsigned(sizeof(void *)*8));
#ifdef __GNUC__
	printf("__GNUC__\n");
#endif
	printf("sizeof(int) = %d\n", int(sizeof(int)));
	printf("sizeof(long) = %d\n", int(sizeof(long)));
	printf("sizeof(float) = %d\n", int(sizeof(float)));
	printf("sizeof(double) = %d\n", int(sizeof(double)));
	printf("sizeof(void *) = %d\n", int(sizeof(void *)));
	printf("sizeof(off_t) = %d\n", int(sizeof(off_t)));
	printf("pack(%u)\n", 1u);
#ifdef _FILE_OFFSET_BITS
	printf("_FILE_OFFSET_BITS=%d\n", _FILE_OFFSET_BITS);
#endif
	CloseStdout();
	exit(0);
}

void ParseCmdLine(int argc, char **argv)
{
	// Unbuffered, so a message reaches stderr at once even when the run ends right after it.
	setvbuf(stderr, nullptr, _IONBF, 0);
	DefineAllOpts();
	for (int i = 0; i < argc; ++i)
		g_Argv.push_back(argv[i]);
	ParseArgs();

	// Checked only after every argument is read, so an invalid option is still reported before the
	// help is shown.
	if (opt_help)
		Help();
	if (opt_compilerinfo)
		CompilerInfo();
}

void MyCmdLine(int argc, char **argv)
{
	// Parsing comes first, because StartLog reads opt_log and opt_logopts.
	ParseCmdLine(argc, argv);
	StartLog();
}

void StartLog()
{
	if (!opt_log.empty())
	{
		SetLogFileName(opt_log);
		std::string CmdLine;
		GetCmdLine(CmdLine);
		Log("%s\n", CmdLine.c_str());
		time_t Now = time(nullptr);
		char Buffer[64];
		// ctime_r writes at most 26 bytes, newline included, so "Started %s" needs no "\n" of its
		// own.
		if (ctime_r(&Now, Buffer) == nullptr)
			strcpy(Buffer, "?\n");
		Log("Started %s", Buffer);
		Log("Version 5.2.%s\n", VEXOR_BUILD);
		Log("%s RAM\n", MemBytesToStr(GetPhysMemBytes()));
		Log("\n");
	}

	if (opt_logopts)
		LogOpts();
}

void LogOpts()
{
	for (const auto &p : g_Opts)
	{
		const OptInfo &Opt = p.second;
		Log("%s = ", Opt.LongName.c_str());
		switch (Opt.Type)
		{
		case OTYPE_Flag:
			Log("%s", *(bool *) Opt.Value ? "yes" : "no");
			break;
		case OTYPE_Switch:
			Log("%s", *(bool *) Opt.Value ? "on" : "off");
			break;
		case OTYPE_Uns:
			Log("%u", *(unsigned *) Opt.Value);
			break;
		case OTYPE_Str:
			Log("%s", ((std::string *) Opt.Value)->c_str());
			break;
		case OTYPE_Float:
			{
			double d = *(double *) Opt.Value;
			// A float option holding FLT_MAX is shown as "*".
			if (d == FLT_MAX)
				Log("*");
			else
				Log("%g", d);
			break;
			}
		default:
			Log("%d", 0);
			break;
		}
		Log("\n");
	}
}
