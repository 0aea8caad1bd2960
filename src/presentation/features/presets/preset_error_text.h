#pragma once

#include <QString>

#include <exception>

// What the preset screens show in place of a list the store could not read:
// the message of the store's error as it stands ("Preset tables are missing
// in DB. ..."), any other failure in its text form (failureText).
QString presetListErrorText(std::exception_ptr error);
