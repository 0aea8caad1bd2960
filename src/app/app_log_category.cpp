/*
 * Defines the logging category that the router's warnings go through.
 */
#include "app/app_log_category.h"

Q_LOGGING_CATEGORY(lcApp, "brelloquin.app")
