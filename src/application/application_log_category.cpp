/*
 * Defines the logging category that the application floor's diagnostics go through.
 */
#include "application/application_log_category.h"

Q_LOGGING_CATEGORY(lcApplication, "brelloquin.application")
