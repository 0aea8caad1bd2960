#include "presentation/widgets/csv_import/csv_import_dialog_frame.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

void layOutCsvImportDialog(QDialog* dialog, QWidget* content, const QList<QPushButton*>& buttons, int width,
                           std::optional<int> heightLimit) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) {
        const bool last = button == buttons.last();
        button->setProperty("buttonStyle", last ? QStringLiteral("filled") : QStringLiteral("text"));
        button->setDefault(last);
        // Never narrower than the label: the Russian texts are long.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    // The content scrolls inside the frame; the buttons stay below it.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(width, heightLimit, content, dialog), 1);
    outer->addSpacing(16);
    outer->addLayout(row);
}
