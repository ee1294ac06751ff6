#include "frontend/loading_run.h"

#include "platform/process_exit.h"

// Being built: the port and the protocol stages follow once they exist.
void CarryOutLoadingRun(const LoaderProfile&, LoadingRun&, LoaderSettings&) { EndProcess(0); }
