#pragma once

// Time and memory figures of the process and the machine, read from /proc.

unsigned GetElapsedSecs();
double GetMemUseBytes();
double GetPeakMemUseBytes();
double GetPhysMemBytes();
// The memory the machine can still give (MemAvailable), or the physical memory when
// that figure cannot be read.
double GetUsableMemBytes();
