#include "frontend/loader_settings.h"

LoaderSettings loaderSettings;
