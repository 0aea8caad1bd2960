#pragma once

#include <QObject>

#include <utility>

// The signal half of an observable app-wide value; see Observable<T>.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted after every replacement of the value.
    void changed();
};

// An app-wide observable value ("provider"): read with value(), replaced
// with set(), watched by connecting to changed(). Every replacement notifies,
// as readers react to a new object even when it compares equal.
template <typename T>
class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial)) {}

    const T& value() const { return m_value; }
    void set(T value) {
        m_value = std::move(value);
        emit changed();
    }

private:
    T m_value;
};
