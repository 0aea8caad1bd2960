/*
 * Defines the logging category whose name Qt's filter rules match.
 */
#include "presentation/presentation_log_category.h"

Q_LOGGING_CATEGORY(lcPresentation, "brelloquin.presentation")
