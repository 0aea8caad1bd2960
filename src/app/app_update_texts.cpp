/*
 * Looks up each failure text through tr() at the moment it is asked for, so a text requested after
 * a language switch comes in the new language.
 */
#include "app/app_update_texts.h"

QString AppUpdateTexts::noFeedUrl() const { return tr("No appcast URL configured"); }
QString AppUpdateTexts::httpStatus(int status) const { return tr("Appcast HTTP %1").arg(status); }
QString AppUpdateTexts::notJsonObject() const { return tr("Appcast must be a JSON object"); }
QString AppUpdateTexts::invalidJson() const { return tr("Appcast is not valid JSON"); }
QString AppUpdateTexts::invalidUtf8() const { return tr("Appcast is not valid UTF-8"); }
QString AppUpdateTexts::timedOut() const { return tr("Appcast request timed out"); }
