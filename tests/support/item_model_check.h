#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

// Puts Qt's QAbstractItemModelTester over `model` for as long as the model
// lives: every answer and signal of the model while the test drives it is
// checked against the rules of item models, and a breach ends the test
// binary with the tester's message.
inline void checkItemModel(QAbstractItemModel* model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}
