#pragma once

// Protein identity to evolutionary distance: Kimura's correction for moderate
// distances, a PAM-based table beyond, capped at 10.

#include <cstdint>

// Entry k is 100 times the corrected distance for an observed distance of
// 0.750 + k/1000.
const unsigned KIMURA_TABLE_ENTRIES = 181;
extern const int32_t g_KimuraPAMs[KIMURA_TABLE_ENTRIES];

// Identity is the fraction of identical aligned positions, 0.0 to 1.0.
double IdentityToCorrectedDist(double Identity);
