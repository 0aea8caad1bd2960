#pragma once

#include <QCoro/QCoroTask>

class BulkUpdateTarget;
class QWidget;

// Opens the bulk update dialog over `context` for the browser's active table
// and completes when it closes (an update still running then goes on to its
// end). Without an active table the failure's text shows as a snack bar and
// nothing opens.
QCoro::Task<> showBulkUpdateDialog(QWidget* context, BulkUpdateTarget& controller);
