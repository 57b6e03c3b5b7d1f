/*
 * Passes the command line to VexorMain and exits with the status it returns.
 */
#include "runtime/vexormain.h"

int main(int argc, char **argv)
{
	return VexorMain(argc, argv);
}
