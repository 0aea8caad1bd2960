#pragma once

#include "support/cloud/loopback_only_guard.h"

#include <gtest/gtest.h>

// Installed by every test program for its whole run: a request of any test
// to an address other than 127.0.0.1 is stopped on a dead loopback port and
// fails the run at its end.
class LoopbackOnlyEnvironment : public ::testing::Environment {
public:
    void SetUp() override { LoopbackOnlyGuard::install(); }
    void TearDown() override {
        const QStringList stopped = LoopbackOnlyGuard::install().takeViolations();
        if (!stopped.isEmpty())
            ADD_FAILURE() << "requests left for addresses other than 127.0.0.1: "
                          << stopped.join(QStringLiteral(", ")).toStdString();
    }
};
