#pragma once

#include <cstdint>

// The run's random generator: a multiply-with-carry generator of order four, seeded
// once per run from --randseed when given, else from the time and the process id.
void ResetRand();
uint32_t randu32();
