#pragma once

#include <QString>

// The rule for technical field names, which become column names of the
// user's tables. The builder's dialogs and BuilderRepo both ask it before
// any SQL is written.
class FieldNamePolicy {
public:
    // True when the name has at least one character, every character (code
    // point) is a Unicode letter, a Unicode number or "_" (a leading digit is
    // fine), and its UTF-8 form is at most kMaxUtf8Bytes long. SQL keywords
    // are not refused: names always reach SQL quoted.
    static bool isValid(const QString& name);

    static constexpr qsizetype kMaxUtf8Bytes = 63;
};
