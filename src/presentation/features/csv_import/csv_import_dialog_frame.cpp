/*
 * Gives a dialog one common layout: the content, scrolled or not, above a right-aligned button
 * row, both wrapped in an AdaptiveDialogContent that receives the width and the optional height
 * limit.
 */
#include "presentation/features/csv_import/csv_import_dialog_frame.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

void layOutCsvImportDialog(QDialog* dialog, QWidget* content, const QList<QPushButton*>& buttons, int width,
                           std::optional<int> heightLimit, bool scroll) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) {
        // Position decides emphasis: the last button is filled and becomes the default, so callers
        // pass the confirming action last. For {Cancel, Import} only Import is the default.
        const bool last = button == buttons.last();
        button->setProperty("buttonStyle", last ? QStringLiteral("filled") : QStringLiteral("text"));
        button->setDefault(last);
        // Never narrower than the label: the Russian texts are long.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    if (scroll) {
        auto* area = new QScrollArea;
        // Without this the content would keep its own size instead of following the width of the
        // area.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(content);
        layout->addWidget(area, 1);
    } else {
        layout->addWidget(content, 1);
    }
    layout->addSpacing(16);
    layout->addLayout(row);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(width, heightLimit, body, dialog));
}
