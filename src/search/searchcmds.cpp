/*
 * Both commands run Search on their own input file; only the Cluster flag differs.
 */
#include "runtime/myutils.h"
#include "search/search.h"

void SearchCluster()
{
	Search(opt_cluster, true);
}

void SearchQuery()
{
	Search(opt_query, false);
}
