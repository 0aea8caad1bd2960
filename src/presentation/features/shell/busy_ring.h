#pragma once

// The ring now lives with the other widgets.
#include "presentation/widgets/busy_ring.h"
