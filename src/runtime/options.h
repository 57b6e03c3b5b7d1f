#pragma once

// The option system: one value global opt_<name> and one given flag optset_<name>
// per option, the ordered option set, and the command-line parser.

#include <cfloat>
#include <map>
#include <string>
#include <vector>

enum OptType
{
	OTYPE_Flag = 0,
	OTYPE_Switch = 1,
	OTYPE_Int = 2,
	OTYPE_Uns = 3,
	OTYPE_Str = 4,
	OTYPE_Float = 5,
	OTYPE_Enum = 6,
};

struct OptInfo
{
	void *Value = nullptr;
	bool *OptSet = nullptr;
	std::string LongName;
	OptType Type = OTYPE_Flag;
	int iMin = 0;
	int iMax = 0;
	unsigned uMin = 0;
	unsigned uMax = 0;
	double dMin = 0;
	double dMax = 0;
	std::map<std::string, unsigned> EnumValues;
	bool bDefault = false;
	int iDefault = 0;
	unsigned uDefault = 0;
	double dDefault = 0;
	std::string strDefault;
	std::string Help;
};

#define OPT_FLAG(n, h)                extern bool opt_##n; extern bool optset_##n;
#define OPT_SWITCH(n, d, h)           extern bool opt_##n; extern bool optset_##n;
#define OPT_UINT(n, d, mn, mx, h)     extern unsigned opt_##n; extern bool optset_##n;
#define OPT_FLOAT(n, d, mn, mx, h)    extern double opt_##n; extern bool optset_##n;
#define OPT_STR(n, d, h)              extern std::string opt_##n; extern bool optset_##n;
#include "runtime/optlist.h"
#undef OPT_FLAG
#undef OPT_SWITCH
#undef OPT_UINT
#undef OPT_FLOAT
#undef OPT_STR

extern std::vector<std::string> g_Argv;
extern const char *g_UsageText;

void DefineFlagOpt(const std::string &Name, const std::string &Help, bool *Value, bool *OptSet);
void DefineSwitchOpt(const std::string &Name, bool Default, const std::string &Help,
  bool *Value, bool *OptSet);
void DefineUintOpt(const std::string &Name, unsigned Default, unsigned Min, unsigned Max,
  const std::string &Help, unsigned *Value, bool *OptSet);
void DefineFloatOpt(const std::string &Name, const std::string &Help, double *Value,
  double Default, double Min, double Max, bool *OptSet);
void DefineStrOpt(const std::string &Name, const char *Default, const std::string &Help,
  std::string *Value, bool *OptSet);

// The option whose name (or, for a switch, "no" + name) equals Name; null when
// there is none, unless ErrorIfNotFound, which ends the run as a command-line error.
const OptInfo *FindOpt(const std::string &Name, bool ErrorIfNotFound);
const std::map<std::string, OptInfo> &GetOptSet();
unsigned GetOptCount();

// The value of an unsigned option: optional blanks and '+', then digits (text after
// them ignored), at most 4294967295; false for anything else, a minus sign included.
bool ParseUnsOptValue(const std::string &Value, unsigned &u);
// The value of a float option: the whole text one finite number.
bool ParseFloatOptValue(const std::string &Value, double &d);

// ParseCmdLine then StartLog.
void MyCmdLine(int argc, char **argv);
// Defines the options, reads the arguments and answers --help and --compilerinfo;
// creates no file.
void ParseCmdLine(int argc, char **argv);
// Creates the --log file with its opening lines, and logs the options with --logopts.
void StartLog();
// The argument files read by "file:", in the order read.
extern std::vector<std::string> g_ArgFileNames;
void LogOpts();
[[noreturn]] void Help();
[[noreturn]] void CompilerInfo();
