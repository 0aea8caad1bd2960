#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

// Starts an operation that nobody waits for, so that its failure still
// reaches the user: the error's message is written to the app log and
// handed to `report`. Every coroutine started from a widget goes through
// here; none is dropped.
void startReported(QCoro::Task<> task, std::function<void(const QString& message)> report);
// The same, the message shown in a logged snack bar above `context`, or
// above its window once `context` has gone.
void startReported(QWidget* context, QCoro::Task<> task);
