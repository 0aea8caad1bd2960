#pragma once

// The runner now lives with the other widgets.
#include "presentation/widgets/relations_refresh_job_runner.h"
