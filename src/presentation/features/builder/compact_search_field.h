#pragma once

#include <QLineEdit>

// A dense search box of the builder, 42 px high, with a search icon in front
// and a hint; every change reports the whole text through textChanged.
class CompactSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit CompactSearchField(const QString& hint, QWidget* parent = nullptr);
};
