#pragma once

// The run-time support in one include.

#include "runtime/alloc.h"
#include "runtime/options.h"
#include "runtime/rand.h"
#include "runtime/report.h"
#include "runtime/sort.h"
#include "runtime/stdiofile.h"
#include "runtime/strutils.h"
#include "runtime/sysinfo.h"
#include "runtime/threads.h"
