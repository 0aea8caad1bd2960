/*
 * Takes the message from DataExportTexts, translated at the moment of the call.
 */
#include "presentation/features/data_export/localized_data_export_messages.h"

#include "presentation/features/data_export/data_export_texts.h"

QString LocalizedDataExportMessages::zipBuildFailed() const { return DataExportTexts::zipBuildFailed(); }
