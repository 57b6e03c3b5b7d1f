/*
 * Converts a protein identity fraction to a corrected distance. For an observed distance D below
 * 0.75 it uses the closed form −ln(1 − D − D²/5). For D from 0.75 to 0.93 it looks the value up in
 * g_KimuraPAMs, and past that it returns 10.
 */
#include "commands/trees/kimura.h"

#include <cmath>

#include "runtime/myutils.h"

const int32_t g_KimuraPAMs[KIMURA_TABLE_ENTRIES] =
{
	195, 196, 197, 198, 199, 200, 200, 201, 202, 203, //   0
	204, 205, 206, 207, 208, 209, 209, 210, 211, 212, //  10
	213, 214, 215, 216, 217, 218, 219, 220, 221, 222, //  20
	223, 224, 226, 227, 228, 229, 230, 231, 232, 233, //  30
	234, 236, 237, 238, 239, 240, 241, 243, 244, 245, //  40
	246, 248, 249, 250, 252, 253, 254, 255, 257, 258, //  50
	260, 261, 262, 264, 265, 267, 268, 270, 271, 273, //  60
	274, 276, 277, 279, 281, 282, 284, 285, 287, 289, //  70
	291, 292, 294, 296, 298, 299, 301, 303, 305, 307, //  80
	309, 311, 313, 315, 317, 319, 321, 323, 325, 328, //  90
	330, 332, 335, 337, 339, 342, 344, 347, 349, 352, // 100
	354, 357, 360, 362, 365, 368, 371, 374, 377, 380, // 110
	383, 386, 389, 393, 396, 399, 403, 407, 410, 414, // 120
	418, 422, 426, 430, 434, 438, 442, 447, 451, 456, // 130
	461, 466, 471, 476, 482, 487, 493, 498, 504, 511, // 140
	517, 524, 531, 538, 545, 553, 560, 569, 577, 586, // 150
	595, 605, 615, 626, 637, 649, 661, 675, 688, 703, // 160
	719, 736, 754, 775, 796, 819, 845, 874, 907, 945, // 170
	988,                                              // 180
};

double IdentityToCorrectedDist(double Identity)
{
	// NaN fails both comparisons; outside 0..1 no branch below means anything.
	if (!(Identity >= 0.0 && Identity <= 1.0))
		Die("IdentityToCorrectedDist(%g), identity must be in range 0.0 to 1.0", Identity);

	// Extended precision throughout, so the table boundaries fall where they always
	// have (D = 0.93 exactly is the last table entry).
	const long double D = 1.0L - (long double) Identity;
	// Example: identity 0.9 gives D = 0.1, and −ln(0.9 − 0.002) ≈ 0.108.
	if (D < 0.75f)
		return (double) -logl((1.0L - D) + D*D/(-5.0L));
	if (D <= 0.93)
	{
		// Rounds to the nearest thousandth. D = 0.80 gives x = 50.5, entry 50, and 246/100 = 2.46;
		// D = 0.93 gives entry 180, which is 9.88.
		const long double x = (D - 0.75f)*1000.0L + 0.5L;
		const int iTableIndex = (int) x;
		const int iTableEntries = int(KIMURA_TABLE_ENTRIES);
		asserta(iTableIndex >= 0 && iTableIndex < iTableEntries);
		return (double) (g_KimuraPAMs[iTableIndex]/100.0L);
	}
	return 10.0;
}
