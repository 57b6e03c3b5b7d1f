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

// The n of a "Name: n kB" line of a /proc file (meminfo, status); 0 when absent.
static double KBField(const std::string &Text, const char *Name)
{
	size_t Pos = 0;
	size_t NameLen = strlen(Name);
	while (Pos < Text.size())
	{
		if (Text.compare(Pos, NameLen, Name) == 0)
		{
			unsigned long long kB = 0;
			if (sscanf(Text.c_str() + Pos + NameLen, " %llu", &kB) == 1)
				return double(kB);
			return 0;
		}
		size_t Eol = Text.find('\n', Pos);
		if (Eol == std::string::npos)
			break;
		Pos = Eol + 1;
	}
	return 0;
}

// GetMemUseBytes samples only when something asks for the memory in use (a progress
// line), which a quiet run never does; the kernel keeps the peak of the same figure
// (VmPeak is the most statm's first field has been) whatever the run shows.
double GetPeakMemUseBytes()
{
	const double Sampled = g_PeakMemUseBytes.load();
	const double Kept = KBField(ReadProcFile("/proc/self/status", 4096), "VmPeak:")*1024;
	return Kept > Sampled ? Kept : Sampled;
}

double GetPhysMemBytes()
{
	std::string Text = ReadProcFile("/proc/meminfo", 4096);
	if (Text.compare(0, 9, "MemTotal:") != 0)
		return 0;
	return KBField(Text, "MemTotal:")*1000;
}

double GetUsableMemBytes()
{
	std::string Text = ReadProcFile("/proc/meminfo", 4096);
	double Avail = KBField(Text, "MemAvailable:")*1000;
	if (Avail > 0)
		return Avail;
	return GetPhysMemBytes();
}
