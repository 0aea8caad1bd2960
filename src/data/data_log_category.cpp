/*
 * Defines the logging category that lcData names, with its default message levels.
 */
#include "data/data_log_category.h"

Q_LOGGING_CATEGORY(lcData, "brelloquin.data")
