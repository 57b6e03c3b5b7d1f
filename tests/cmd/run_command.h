#pragma once

// Shared by the command-level test programs: whole-file reads and writes, and one run
// of a built program in a directory of its own with its standard output and error
// caught in files (so standard error is not a terminal).

#include <algorithm>
#include <cstdio>
#include <dirent.h>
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

// The names in Dir that hold ".tmp" (named temporary and scratch files), sorted.
inline std::vector<std::string> TempNames(const std::string &Dir)
{
	std::vector<std::string> Names;
	DIR *d = opendir(Dir.c_str());
	if (d == nullptr)
		return Names;
	while (dirent *e = readdir(d))
		if (std::string(e->d_name).find(".tmp") != std::string::npos)
			Names.push_back(e->d_name);
	closedir(d);
	std::sort(Names.begin(), Names.end());
	return Names;
}

// The files process Pid has open, as its descriptors show them (a deleted file as
// "PATH (deleted)", an unnamed one as "DIR/#INODE (deleted)").
inline std::vector<std::string> OpenFileNames(pid_t Pid)
{
	std::vector<std::string> Names;
	const std::string FdDir = "/proc/" + std::to_string(Pid) + "/fd";
	DIR *d = opendir(FdDir.c_str());
	if (d == nullptr)
		return Names;
	while (dirent *e = readdir(d))
	{
		char Target[4096];
		const ssize_t n = readlink((FdDir + "/" + e->d_name).c_str(), Target, sizeof(Target) - 1);
		if (n > 0)
			Names.emplace_back(Target, size_t(n));
	}
	closedir(d);
	return Names;
}

// Whether process Pid has a temporary output file of Dir open: an unnamed one (shown
// as "Dir/#INODE (deleted)") or a hidden ".NAME.tmp-XXXXXX". Lets a test wait for a
// run to reach the point where its outputs are open, whichever form they take.
inline bool HasTempOutputOpen(pid_t Pid, const std::string &Dir)
{
	for (const std::string &t : OpenFileNames(Pid))
		if (t.compare(0, Dir.size() + 1, Dir + "/") == 0 &&
		  (t.find("/#") != std::string::npos || t.find(".tmp-") != std::string::npos))
			return true;
	return false;
}

} // namespace cmdtest
