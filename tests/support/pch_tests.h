#pragma once
#include "core/pch_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include "gtest_printers.h"
