#include "runtime/myutils.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

unsigned GetElapsedSecs()
{
	return unsigned(time(nullptr) - g_StartTime);
}

static std::atomic<double> g_PeakMemUseBytes(0);

// Reads at most Bytes - 1 bytes of a small /proc file; "" when it cannot be read.
static std::string ReadProcFile(const char *FileName, size_t Bytes)
{
	int fd = open(FileName, O_RDONLY);
	if (fd < 0)
		return "";
	std::string Text(Bytes, 0);
	ssize_t n = read(fd, &Text[0], Bytes - 1);
	close(fd);
	if (n <= 0)
		return "";
	Text.resize(size_t(n));
	return Text;
}

double GetMemUseBytes()
{
	static long PageSize = sysconf(_SC_PAGESIZE);
	static std::string FileName = "/proc/" + std::to_string(getpid()) + "/statm";
	std::string Text = ReadProcFile(FileName.c_str(), 64);
	if (Text.empty())
		return 0;
	double Bytes = double(strtoull(Text.c_str(), nullptr, 10))*double(PageSize);
	double Peak = g_PeakMemUseBytes.load();
	while (Bytes > Peak && !g_PeakMemUseBytes.compare_exchange_weak(Peak, Bytes))
		;
	return Bytes;
}

double GetPeakMemUseBytes()
{
	return g_PeakMemUseBytes.load();
}

// The kB figure of a "Name: n kB" line of /proc/meminfo, times 1000; 0 when absent.
static double MemInfoField(const std::string &Text, const char *Name)
{
	size_t Pos = 0;
	size_t NameLen = strlen(Name);
	while (Pos < Text.size())
	{
		if (Text.compare(Pos, NameLen, Name) == 0)
		{
			unsigned long long kB = 0;
			if (sscanf(Text.c_str() + Pos + NameLen, " %llu", &kB) == 1)
				return double(kB)*1000;
			return 0;
		}
		size_t Eol = Text.find('\n', Pos);
		if (Eol == std::string::npos)
			break;
		Pos = Eol + 1;
	}
	return 0;
}

double GetPhysMemBytes()
{
	std::string Text = ReadProcFile("/proc/meminfo", 4096);
	if (Text.compare(0, 9, "MemTotal:") != 0)
		return 0;
	return MemInfoField(Text, "MemTotal:");
}

double GetUsableMemBytes()
{
	std::string Text = ReadProcFile("/proc/meminfo", 4096);
	double Avail = MemInfoField(Text, "MemAvailable:");
	if (Avail > 0)
		return Avail;
	return GetPhysMemBytes();
}
