#pragma once

// Shared by the command-level test programs: whole-file reads and writes, and one run
// of a built program in a directory of its own with its standard output and error
// caught in files (so standard error is not a terminal).

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cmdtest
{

inline std::string ReadFile(const std::string &Path)
{
	std::ifstream f(Path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

inline void WriteFile(const std::string &Path, const std::string &Text)
{
	std::ofstream f(Path, std::ios::binary);
	f << Text;
}

struct RunResult
{
	int Status = -1;
	std::string Out;
	std::string Err;
};

// Argv[0] is the program. Runs it in Dir; Status is the exit status, or 128 + the
// signal that ended it.
inline RunResult RunCommand(const std::vector<std::string> &Argv, const std::string &Dir)
{
	const std::string OutPath = Dir + "/.stdout";
	const std::string ErrPath = Dir + "/.stderr";
	pid_t Pid = fork();
	if (Pid == 0)
	{
		if (chdir(Dir.c_str()) != 0)
			_exit(126);
		FILE *fo = freopen(OutPath.c_str(), "wb", stdout);
		FILE *fe = freopen(ErrPath.c_str(), "wb", stderr);
		if (fo == nullptr || fe == nullptr)
			_exit(126);
		std::vector<char *> Words;
		for (const std::string &a : Argv)
			Words.push_back(const_cast<char *>(a.c_str()));
		Words.push_back(nullptr);
		execv(Words[0], Words.data());
		_exit(127);
	}
	int WStatus = 0;
	waitpid(Pid, &WStatus, 0);
	RunResult r;
	r.Status = WIFEXITED(WStatus) ? WEXITSTATUS(WStatus) : 128 + WTERMSIG(WStatus);
	r.Out = ReadFile(OutPath);
	r.Err = ReadFile(ErrPath);
	return r;
}

} // namespace cmdtest
