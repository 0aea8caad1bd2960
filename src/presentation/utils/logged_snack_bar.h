#pragma once

#include "presentation/utils/snack_bar.h"

class QWidget;
class SnackBarMessenger;
class SnackBarView;

// Every transient message of the app goes through these two: the bar's
// plain text is appended to the message log (when logging is on), then the
// bar is shown as the caller built it.

// Shows the bar on the messenger of the context's window. Null (and nothing
// shown or logged) when no window up the chain has a messenger.
SnackBarView* showLoggedSnackBar(const QWidget* context, const SnackBar& bar);

// The same on a messenger captured earlier (for callers that waited in
// between and may no longer have a live context).
SnackBarView* showLoggedSnackBarOnMessenger(SnackBarMessenger& messenger, const SnackBar& bar);
