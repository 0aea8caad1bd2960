#pragma once
// Precompiled for every source of the presentation and app libraries.
#include "core/pch_core.h"

#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
