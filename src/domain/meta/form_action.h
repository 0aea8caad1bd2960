#pragma once

#include <QString>

#include <optional>

// A visible button of the record form; it runs the entity's action of that id.
struct FormAction {
    QString actionId;
    QString label;
    // Its place among the form's items.
    qint64 sortOrder = 0;
    // Its width as a share of a form row.
    std::optional<double> formWidth;

    bool operator==(const FormAction&) const = default;
};
