/*
 * Gives a bar's text without markup or outer white space, as logged.
 */
#include "presentation/utils/snack_bar.h"

#include <QTextDocumentFragment>

QString snackBarText(const SnackBar& bar) {
    if (bar.format == Qt::RichText) return QTextDocumentFragment::fromHtml(bar.text).toPlainText().trimmed();
    return bar.text.trimmed();
}
