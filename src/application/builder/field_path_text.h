#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace builder {

// What joins the labels of a label path ("Customer → Name").
inline constexpr QStringView kLabelPathSeparator = u" \u2192 ";

// The parts joined with one allocation (field-path trees write tens of
// thousands of these texts).
inline QString concatText(std::initializer_list<QStringView> parts) {
    qsizetype size = 0;
    for (QStringView part : parts) size += part.size();
    QString out;
    out.reserve(size);
    for (QStringView part : parts) out.append(part);
    return out;
}

}  // namespace builder
