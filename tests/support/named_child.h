#pragma once

#include "support/utf8_text.h"

#include <QWidget>

#include <gtest/gtest.h>

// The child of `parent` of type W named `name`; a missing one fails the test
// and gives null.
template <typename W>
W* child(QWidget& parent, const char* name) {
    W* found = parent.findChild<W*>(t(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}
