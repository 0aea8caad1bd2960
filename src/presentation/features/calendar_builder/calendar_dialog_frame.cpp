#include "presentation/features/calendar_builder/calendar_dialog_frame.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CalendarDialogFrame::CalendarDialogFrame(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 16);
    m_layout->setSpacing(16);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("calendarDialogTitle"));
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    m_layout->addWidget(heading);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addStretch();
    m_layout->addLayout(m_buttons);
}

void CalendarDialogFrame::setBody(QWidget* body, int width) {
    m_frame = new AdaptiveDialogContent(width, std::nullopt, body, this);
    m_bodyWidth = width;
    m_layout->insertWidget(1, m_frame, 1);
}

void CalendarDialogFrame::showEvent(QShowEvent* event) {
    if (m_frame)
        m_frame->setMinimumWidth(
            AdaptiveDialogContent::limitsFor(m_frame->windowSize(), m_bodyWidth, std::nullopt).width());
    QDialog::showEvent(event);
}

QPushButton* CalendarDialogFrame::addCancelButton() {
    auto* button = new QPushButton(tr("Cancel"), this);
    button->setObjectName(QStringLiteral("cancelButton"));
    button->setProperty("buttonStyle", QStringLiteral("text"));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);
    m_buttons->addWidget(button);
    return button;
}

QPushButton* CalendarDialogFrame::addAcceptButton(const QString& text, bool isDefault) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("acceptButton"));
    button->setProperty("buttonStyle", QStringLiteral("filled"));
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    m_buttons->addWidget(button);
    return button;
}

bool CalendarDialogFrame::confirmDeleteView(QWidget* parent, const QString& viewName) {
    CalendarDialogFrame dialog(tr("Delete calendar"), parent);
    dialog.setObjectName(QStringLiteral("calendarDeleteDialog"));
    auto* text = new QLabel(tr("Calendar \"%1\" will be deleted.").arg(viewName), &dialog);
    text->setObjectName(QStringLiteral("calendarDeleteText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    dialog.setBody(text, 400);
    dialog.addCancelButton();
    connect(dialog.addAcceptButton(tr("Delete")), &QPushButton::clicked, &dialog, &QDialog::accept);
    return dialog.exec() == QDialog::Accepted;
}
